// SPDX-License-Identifier: MIT
// The Linux pager's quoting of outside texts, its options and its reading of Unix
// text, each as a table of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/shared/line_ends.h"
#include "platform/linux/pager/options.h"
#include "platform/linux/process/quote.h"

namespace {

using lnx::QuoteStyle;

// Calls Quote twice, first with no buffer to learn the length and then into a buffer with one byte
// more for the closing NUL. Both calls must return the same length, which leaves the NUL out: "a
// b" gives 5 and is written into 6 bytes.
std::string QuoteOf(const std::string& text, QuoteStyle style = QuoteStyle::kWhenNeeded) {
  std::size_t needed = lnx::Quote(text.data(), text.size(), style, nullptr, 0);
  // The filler is not NUL, so the check of the last byte fails if Quote forgets to end the text.
  std::string out(needed + 1, '?');
  EXPECT_EQ(lnx::Quote(text.data(), text.size(), style, out.data(), out.size()), needed);
  EXPECT_EQ(out[needed], '\0');
  out.resize(needed);
  return out;
}

struct QuoteCase {
  const char* name;
  std::string text;
  QuoteStyle style;
  std::string quoted;
};

TEST(Quote, Table) {
  // Three forms are expected: the text unchanged, '...' where the shell would read a mark, and
  // $'...' with escapes once a control, an invalid UTF-8 byte or a direction override is in it.
  // Within '...' a single quote closes the string, stands escaped and opens it again, so it's
  // becomes 'it'\''s'. Literals such as "a\x9B" "1m" are split because a hex escape in C++ takes
  // in every hex digit that follows.
  const QuoteCase cases[] = {
      {"plain name", "notes.txt", QuoteStyle::kWhenNeeded, "notes.txt"},
      {"plain path with safe marks", "/tmp/a_b-c.d:e,f+g@h%i=j", QuoteStyle::kWhenNeeded, "/tmp/a_b-c.d:e,f+g@h%i=j"},
      {"always quoted", "dumb", QuoteStyle::kAlways, "'dumb'"},
      {"empty", "", QuoteStyle::kWhenNeeded, "''"},
      {"blank", "my notes.txt", QuoteStyle::kWhenNeeded, "'my notes.txt'"},
      {"shell marks", "a*b?c$d`e\"f~", QuoteStyle::kWhenNeeded, "'a*b?c$d`e\"f~'"},
      {"single quote", "it's", QuoteStyle::kWhenNeeded, "'it'\\''s'"},
      {"UTF-8 letters pass", "caf\xC3\xA9-\xE2\x82\xAC", QuoteStyle::kWhenNeeded, "caf\xC3\xA9-\xE2\x82\xAC"},
      {"four-byte UTF-8 passes", "\xF0\x9F\x98\x80", QuoteStyle::kAlways, "'\xF0\x9F\x98\x80'"},
      {"title sequence", "x\x1B]0;TITLE\a", QuoteStyle::kWhenNeeded, "$'x\\e]0;TITLE\\a'"},
      {"line ends and tab", "a\nb\rc\td", QuoteStyle::kWhenNeeded, "$'a\\nb\\rc\\td'"},
      {"other controls", std::string("\x01\x7F\b\v\f", 5) + std::string(1, '\0'), QuoteStyle::kWhenNeeded,
       "$'\\x01\\x7F\\b\\v\\f\\x00'"},
      {"quote and backslash beside a control", "a'b\\c\x1B", QuoteStyle::kWhenNeeded, "$'a\\'b\\\\c\\e'"},
      {"C1 control in UTF-8", "a\xC2\x9B" "1m", QuoteStyle::kWhenNeeded, "$'a\\xC2\\x9B1m'"},
      {"lone C1 byte", "a\x9B" "1m", QuoteStyle::kWhenNeeded, "$'a\\x9B1m'"},
      {"invalid lead and cut sequence", "\xFF\xE2\x82", QuoteStyle::kWhenNeeded, "$'\\xFF\\xE2\\x82'"},
      {"overlong slash", "\xC0\xAF", QuoteStyle::kWhenNeeded, "$'\\xC0\\xAF'"},
      {"surrogate", "\xED\xA0\x80", QuoteStyle::kWhenNeeded, "$'\\xED\\xA0\\x80'"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", QuoteStyle::kWhenNeeded, "$'\\xF4\\x90\\x80\\x80'"},
      {"right-to-left override", "abc\xE2\x80\xAEtxt.exe", QuoteStyle::kWhenNeeded, "$'abc\\xE2\\x80\\xAEtxt.exe'"},
      {"letters stay beside escapes", "\xC3\xA9\x1B", QuoteStyle::kWhenNeeded, "$'\xC3\xA9\\e'"},
      {"hex digit behind an escape", "\x01" "F", QuoteStyle::kWhenNeeded, "$'\\x01F'"},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuoteOf(c.text, c.style), c.quoted);
  }
}

// No byte of any input comes out as a control: every single byte, and every pair.
TEST(Quote, NoControlByteComesOut) {
  for (int a = 0; a < 256; ++a) {
    // Behind a first byte below 80h the second takes 16 values, 0, 17 and so on up to 255. From
    // 80h on it takes all 256, because there the second byte decides whether a UTF-8 sequence is
    // valid.
    for (int b = 0; b < 256; b += (a < 0x80 ? 17 : 1)) {
      std::string text{char(a), char(b), 'x'};
      std::string quoted = QuoteOf(text);
      // The bytes must be read as unsigned: where char is signed, a byte such as C3h would be
      // negative and count as below 20h.
      for (unsigned char c : quoted) {
        ASSERT_FALSE(c < 0x20 || c == 0x7F) << "input " << a << " " << b << " gave " << quoted;
      }
      // Bytes of 80h and above come out only as whole valid sequences copied from
      // the input, never C1 (C2 80-9F).
      ASSERT_EQ(quoted.find("\xC2\x9B"), std::string::npos);
    }
  }
}

// The seven characters and two quotes make 9, which is returned although the buffer holds 5 and
// the NUL. A caller can thus see the cut by a result not below the buffer's size; the closing
// quote is lost.
TEST(Quote, ShortBufferKeepsTheLengthAndEndsTheText) {
  char out[6];
  EXPECT_EQ(lnx::Quote("a b c d", 7, QuoteStyle::kWhenNeeded, out, sizeof out), 9u);
  EXPECT_STREQ(out, "'a b ");
}

// The results are compared after the fourth call, so a buffer shared between calls would show up
// as an earlier text overwritten. A null pointer is quoted like an empty text.
TEST(Quote, QuotedKeepsFourResults) {
  const char* a = lnx::Quoted("a b");
  const char* b = lnx::Quoted("\x1B");
  const char* c = lnx::Quoted(nullptr);
  const char* d = lnx::Quoted("dumb", QuoteStyle::kAlways);
  EXPECT_STREQ(a, "'a b'");
  EXPECT_STREQ(b, "$'\\e'");
  EXPECT_STREQ(c, "''");
  EXPECT_STREQ(d, "'dumb'");
}

struct OptionCase {
  const char* name;
  std::vector<std::string> variable;  // DOSPAGER's words
  std::vector<std::string> words;     // the command line after the program's name
  // The outcome of the last run made: the variable's if that one stopped the reading, otherwise
  // the command line's.
  lnx::OptionProblem problem;
  const char* word;  // the problem's word
  bool help, version, unixLineEnds;
  const char* file;
};

TEST(Options, Table) {
  using P = lnx::OptionProblem;
  // Options read ahead of a problem keep their effect: -uq turns unixLineEnds on and then reports
  // -q.
  const OptionCase cases[] = {
      {"a file", {}, {"a.txt"}, P::kNone, nullptr, false, false, false, "a.txt"},
      {"nothing", {}, {}, P::kNone, nullptr, false, false, false, nullptr},
      {"help", {}, {"--help"}, P::kNone, nullptr, true, false, false, nullptr},
      {"short help", {}, {"-h"}, P::kNone, nullptr, true, false, false, nullptr},
      {"version", {}, {"--version"}, P::kNone, nullptr, false, true, false, nullptr},
      {"abbreviated", {}, {"--vers"}, P::kNone, nullptr, false, true, false, nullptr},
      {"help before a bad option wins", {}, {"--help", "--bogus"}, P::kNone, nullptr, true, false, false, nullptr},
      {"help wins over two files", {}, {"a", "b", "--help"}, P::kNone, nullptr, true, false, false, "a"},
      {"unix", {}, {"-u", "a"}, P::kNone, nullptr, false, false, true, "a"},
      {"unix after the file", {}, {"a", "--unix"}, P::kNone, nullptr, false, false, true, "a"},
      {"bundle", {}, {"-uh"}, P::kNone, nullptr, true, false, true, nullptr},
      {"dash is standard input", {}, {"-"}, P::kNone, nullptr, false, false, false, "-"},
      {"end of options", {}, {"-u", "--", "--help"}, P::kNone, nullptr, false, false, true, "--help"},
      {"end of options, then dash", {}, {"--", "-"}, P::kNone, nullptr, false, false, false, "-"},
      {"unknown long", {}, {"--bogus", "a"}, P::kUnknownOption, "--bogus", false, false, false, nullptr},
      {"unknown short in a bundle", {}, {"-uq"}, P::kUnknownOption, "-q", false, false, true, nullptr},
      {"no name", {}, {"--=x"}, P::kUnknownOption, "--=x", false, false, false, nullptr},
      {"value given", {}, {"--unix=yes"}, P::kTakesNoArgument, "--unix=yes", false, false, false, nullptr},
      {"two files", {}, {"a.txt", "b.txt"}, P::kExtraOperand, "b.txt", false, false, false, "a.txt"},
      {"three files name the second", {}, {"a", "b", "c"}, P::kExtraOperand, "b", false, false, false, "a"},
      {"two after the end of options", {}, {"--", "a", "-u"}, P::kExtraOperand, "-u", false, false, false, "a"},
      {"variable's default", {"-u"}, {"a"}, P::kNone, nullptr, false, false, true, "a"},
      {"command line undoes the variable", {"--unix"}, {"--no-unix", "a"}, P::kNone, nullptr, false, false, false, "a"},
      {"variable's unknown option", {"--bogus"}, {"a"}, P::kUnknownOption, "--bogus", false, false, false, nullptr},
      {"variable's operand", {"-u", "a.txt"}, {"b"}, P::kOperandInVariable, "a.txt", false, false, true, nullptr},
      {"variable's end of options", {"--"}, {"b"}, P::kOperandInVariable, "--", false, false, false, nullptr},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both runs fill this one object, which is how --no-unix on the command line can undo --unix
    // from the variable.
    lnx::PagerOptions options;
    auto run = [&options](const std::vector<std::string>& words, bool variable) {
      // ReadOptions gets pointers to writable characters, so it works on copies. Its word and file
      // may point into them and are therefore turned into strings before the lambda returns.
      std::vector<std::string> copies = words;
      std::vector<char*> pointers;
      for (std::string& w : copies) pointers.push_back(w.data());
      lnx::OptionResult result = lnx::ReadOptions(pointers.data(), int(pointers.size()), variable, &options);
      std::string word = result.Word() ? result.Word() : "";
      std::string file = options.file ? options.file : "";
      options.file = nullptr;  // the copies go away
      return std::make_pair(result.problem, std::make_pair(word, file));
    };
    auto outcome = run(c.variable, true);
    std::string file;
    // The command line is read only if the variable's words gave no problem and asked for neither
    // help nor version. With --bogus in the variable, the operand a is never looked at.
    if (outcome.first == P::kNone && !options.help && !options.version) {
      outcome = run(c.words, false);
      file = outcome.second.second;
    }
    EXPECT_EQ(outcome.first, c.problem);
    EXPECT_EQ(outcome.second.first, c.word ? c.word : "");
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.version, c.version);
    EXPECT_EQ(options.unixLineEnds, c.unixLineEnds);
    // After the other problems the file is left unchecked, so the table's null there promises
    // nothing.
    if (c.problem == P::kNone || c.problem == P::kExtraOperand) {
      EXPECT_EQ(file, c.file ? c.file : "");
    }
  }
}

TEST(Options, SplitWords) {
  const struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"-u", {"-u"}},
      {"  -u\t--no-unix \n-h  ", {"-u", "--no-unix", "-h"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // SplitWords needs writable text, and the text must outlive the words compared below.
    std::string text = c.text;
    char* words[8];
    int count = lnx::SplitWords(text.data(), words, 8);
    // A wrong count has to end the test here, since the loop would otherwise index past the
    // expected words.
    ASSERT_EQ(count, int(c.words.size()));
    for (int i = 0; i < count; ++i) EXPECT_EQ(words[i], c.words[std::size_t(i)]);
  }
  std::string many = "a b c";
  char* two[2];
  EXPECT_EQ(lnx::SplitWords(many.data(), two, 2), 3);  // counts what does not fit
}

// The lone LFs become CRs, the same whether the text comes whole or in pieces cut
// anywhere, a CR LF split between two pieces included.
TEST(LineEnds, LoneLineFeedsInAnyPieces) {
  const struct {
    const char* name;
    std::string text, expected;
  } cases[] = {
      {"unix lines", "ab\ncd\n", "ab\rcd\r"},
      {"dos lines stay", "ab\r\ncd\r\n", "ab\r\ncd\r\n"},
      {"empty unix lines", "\n\n\na\n", "\r\r\ra\r"},
      {"LF behind CR LF", "a\r\n\nb", "a\r\n\rb"},
      {"mixed", "a\nb\r\nc\rd\n", "a\rb\r\nc\rd\r"},
      {"other bytes stay", std::string("\x1A\n\x0A\x0D\xFF", 5), std::string("\x1A\r\r\x0D\xFF", 5)},
  };
  for (const auto& c : cases) {
    // The cuts at 0 and at the full size make one piece empty, and an empty piece must hand on the
    // last byte it was given.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
      std::string bytes = c.text;
      auto* data = reinterpret_cast<unsigned char*>(bytes.data());
      // The 0 says that no CR came before, so an LF that opens the text is a lone one.
      unsigned char last = LoneLineFeedsToCR(data, cut, 0);
      // With "ab\r\ncd\r\n" cut at 3, the first piece ends in CR; passing that on keeps the LF
      // that opens the second.
      last = LoneLineFeedsToCR(data + cut, bytes.size() - cut, last);
      EXPECT_EQ(bytes, c.expected);
      // The byte returned is the one before conversion: "ab\ncd\n" gives LF though the buffer now
      // ends in CR. If the new CR were returned, "\n\n" cut at 1 would pass for a CR LF and keep
      // its second LF.
      EXPECT_EQ(last, c.text.empty() ? 0 : static_cast<unsigned char>(c.text.back()));
    }
  }
}

}  // namespace
