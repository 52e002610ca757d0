// SPDX-License-Identifier: MIT
// Looks and renditions: the PC's attributes as colours or as the monochrome
// adapter's renditions, set in the fewest bytes the terminal's description allows.
#include "platform/linux/screen_writer/looks.h"

#include <cstring>

#include "platform/shared/monochrome.h"

namespace lnx {
namespace {

// The PC's colour numbers (blue 1, green 2, red 4) in the order of ANSI terminals
// (red 1, green 2, blue 4).
constexpr short kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The way attributes are set. Where every sequence the looks need is an ANSI select
// graphic rendition (ESC [ n m), they are combined into one (ESC [ 0;5;34;47 m),
// with the parameters below; otherwise each capability is sent on its own.
struct Rendition {
  bool combined;
  char foreground[16][6];  // the parameter of each colour, "34" or "94"
  char background[16][6];
  bool tried[2][16];       // ... made already (foreground, background)
  char bold[4];
  char blink[4];
  char reverse[4];
  char underline[4];
};

const TerminalFacts* facts = nullptr;
Look looks[kLooks];
Rendition rendition = {};

// The parameters of an ANSI select graphic rendition (ESC [ params m), copied into
// `params`; false when `sequence` is anything else.
bool RenditionParameters(const char* sequence, char* params, int room) {
  char bytes[32];
  int n = CopyCapability(bytes, int(sizeof bytes), sequence);
  if (n < 3 || bytes[0] != '\033' || bytes[1] != '[' || bytes[n - 1] != 'm' || n - 3 >= room) return false;
  for (int i = 2; i < n - 1; ++i) {
    if ((bytes[i] < '0' || bytes[i] > '9') && bytes[i] != ';') return false;
  }
  std::memcpy(params, bytes + 2, size_t(n - 3));
  params[n - 3] = 0;
  return n > 3;
}

// Whether sgr0 is an ANSI reset, ESC [ m or ESC [ 0 m, with at most the choice of
// the ASCII character set around it (ESC ( B before, SI after), which the pager never
// changes.
bool IsAnsiReset(const char* sequence) {
  char bytes[32];
  int n = CopyCapability(bytes, int(sizeof bytes) - 1, sequence);
  if (n < 0) return false;
  bytes[n] = 0;
  const char* p = bytes;
  if (std::strncmp(p, "\033(B", 3) == 0) p += 3;
  if (std::strncmp(p, "\033[m", 3) == 0) {
    p += 3;
  } else if (std::strncmp(p, "\033[0m", 4) == 0) {
    p += 4;
  } else {
    return false;
  }
  return *p == 0 || std::strcmp(p, "\017") == 0;
}

// Decides whether the looks can be set with combined renditions, as far as the
// attributes go; the colours are looked at when they are first used (see
// ColourParameter), since filling in thirty-two capabilities takes long for a start.
void PrepareRendition(bool mono, int shades) {
  const TerminalFacts& f = *facts;
  Rendition& r = rendition;
  r = {};
  bool ok = IsAnsiReset(f.attributesOff);
  bool needsBold = mono || shades == 8;
  if (ok && needsBold) ok = f.bold == nullptr || RenditionParameters(f.bold, r.bold, int(sizeof r.bold));
  if (ok) ok = f.blink == nullptr || RenditionParameters(f.blink, r.blink, int(sizeof r.blink));
  if (ok && mono) ok = f.reverse == nullptr || RenditionParameters(f.reverse, r.reverse, int(sizeof r.reverse));
  if (ok && mono) ok = f.underline == nullptr || RenditionParameters(f.underline, r.underline, int(sizeof r.underline));
  r.combined = ok;
}

// The rendition parameter of a terminal colour, made on its first use; null when the
// terminal's sequence for it is no ANSI rendition, which ends the combining (the
// capabilities serve from then on).
const char* ColourParameter(bool background, int colour) {
  Rendition& r = rendition;
  char* slot = background ? r.background[colour] : r.foreground[colour];
  if (!r.tried[background][colour]) {
    r.tried[background][colour] = true;
    const char* capability = background ? facts->background : facts->foreground;
    if (!RenditionParameters(FillCapability(capability, colour), slot, int(sizeof r.foreground[0]))) slot[0] = 0;
  }
  if (slot[0] == 0) {
    r.combined = false;
    return nullptr;
  }
  return slot;
}

// The colour number the foreground or background capability takes for a PC colour.
short TerminalColour(int pcColour) {
  short base = facts->pcColourOrder ? short(pcColour & 7) : kAnsiColour[pcColour & 7];
  return short(base + (pcColour & 8));
}

// How an attribute looks on a terminal without colours: the monochrome adapter's
// rendition, with high intensity as bold.
Look MonochromeLook(u8 attribute) {
  const MonochromeRendition r = MonochromeRenditionOf(attribute);
  return Look{-1, -1, r.bright, r.blink, r.reverse, r.underline, !r.shown, false};
}

void AddParameter(char* buffer, int* length, const char* parameter) {
  if (*parameter == 0) return;  // the terminal has no such attribute
  if (*length > 2) buffer[(*length)++] = ';';
  for (const char* p = parameter; *p; ++p) buffer[(*length)++] = *p;
}

// Whether two looks are drawn alike: the same colours and attributes.
bool DrawnAlike(const Look& a, const Look& b) {
  return a.foreground == b.foreground && a.background == b.background && a.bold == b.bold && a.blink == b.blink &&
         a.reverse == b.reverse && a.underline == b.underline;
}

// Whether going from look `from` (drawn as `a`) to `b` takes a reset first: from a
// look not known, or where an attribute or a colour of `a` is to go.
bool NeedsReset(int from, const Look& a, const Look& b) {
  return from == kLookUnknown || (a.bold && !b.bold) || (a.blink && !b.blink) || (a.reverse && !b.reverse) ||
         (a.underline && !b.underline) || (a.foreground >= 0 && b.foreground < 0) ||
         (a.background >= 0 && b.background < 0);
}

// The rendition parameters of the colours that change, into `foreground` and
// `background` ("" where the colour stays). A colour whose sequence is no ANSI
// rendition ends the combining (see ColourParameter).
void ChangedColours(const Look& a, const Look& b, bool reset, const char** foreground, const char** background) {
  bool newForeground = b.foreground >= 0 && (reset || a.foreground != b.foreground);
  bool newBackground = b.background >= 0 && (reset || a.background != b.background);
  *foreground = "";
  *background = "";
  if (rendition.combined && newForeground) *foreground = ColourParameter(false, b.foreground);
  if (rendition.combined && *foreground != nullptr && newBackground) *background = ColourParameter(true, b.background);
}

// The change from `a` to look `to` (drawn as `b`) as one combined ANSI rendition,
// with the colours' parameters `foreground` and `background`, into `buffer`.
int CombinedLookBytes(const Look& a, int to, const Look& b, bool reset, const char* foreground,
                      const char* background, char* buffer) {
  int length = 0;
  buffer[length++] = '\033';
  buffer[length++] = '[';
  if (reset) {
    if (to == kLookDefault) {
      buffer[length++] = 'm';
      return length;
    }
    buffer[length++] = '0';
  }
  bool all = reset;
  if (b.bold && (all || !a.bold)) AddParameter(buffer, &length, rendition.bold);
  if (b.blink && (all || !a.blink)) AddParameter(buffer, &length, rendition.blink);
  if (b.reverse && (all || !a.reverse)) AddParameter(buffer, &length, rendition.reverse);
  if (b.underline && (all || !a.underline)) AddParameter(buffer, &length, rendition.underline);
  AddParameter(buffer, &length, foreground);
  AddParameter(buffer, &length, background);
  buffer[length++] = 'm';
  return length;
}

// The change from look `from` (drawn as `a`) to `b` with the terminal's
// capabilities, one by one, into `buffer`.
int CapabilityLookBytes(int from, const Look& a, const Look& b, bool reset, char* buffer) {
  const TerminalFacts& f = *facts;
  int length = 0;
  auto add = [&](const char* capability) {
    int n = CopyCapability(buffer + length, kLookBytesRoom / 8, capability);
    if (n > 0) length += n;
  };
  if (reset) {
    add(f.attributesOff);
    if (from == kLookUnknown || (a.foreground >= 0 && b.foreground < 0) || (a.background >= 0 && b.background < 0)) {
      add(f.coloursOff);
    }
  }
  bool all = reset;
  if (b.bold && (all || !a.bold)) add(f.bold);
  if (b.blink && (all || !a.blink)) add(f.blink);
  if (b.reverse && (all || !a.reverse)) add(f.reverse);
  if (b.underline && (all || !a.underline)) add(f.underline);
  if (b.foreground >= 0 && (all || a.foreground != b.foreground)) add(FillCapability(f.foreground, b.foreground));
  if (b.background >= 0 && (all || a.background != b.background)) add(FillCapability(f.background, b.background));
  return length;
}

}  // namespace

// With sixteen colours the bright foregrounds are the terminal's bright colours;
// with eight, bold. Every cell of the grid has its colours set, 07h too, so that it
// shows light grey on black whatever the terminal's own colours; around the grid the
// terminal keeps its own.
void PrepareLooks(const TerminalFacts& terminal, bool mono) {
  facts = &terminal;
  const TerminalFacts& f = terminal;
  bool sixteen = f.colourCount >= 16 && f.pairCount > 8 * 16;
  int shades = sixteen ? 16 : 8;
  for (int a = 0; a < 256; ++a) {
    if (mono) {
      looks[a] = MonochromeLook(u8(a));
    } else {
      int foreground = a & 15;
      int background = (a >> 4) & 7;
      looks[a] = {TerminalColour(sixteen ? foreground : foreground & 7), TerminalColour(background),
                  !sixteen && (foreground & 8) != 0, (a & 0x80) != 0, false, false, false, false};
    }
  }
  looks[kLookDefault] = {-1, -1, false, false, false, false, false, false};
  looks[kLookUnknown] = looks[kLookDefault];
  for (Look& look : looks) {
    // Erasing gives the current background (bce), or the terminal's own; never
    // reverse video or underlining.
    bool ownColours = look.foreground < 0 && look.background < 0;
    look.erasable = !look.reverse && !look.underline && (f.backColourErase || ownColours);
  }
  PrepareRendition(mono, shades);
}

const Look& LookOf(int look) { return looks[look]; }

bool CombinedRenditions() { return rendition.combined; }

int LookBytes(int from, int to, char* buffer) {
  if (from == to) return 0;
  const Look& a = looks[from];
  const Look& b = looks[to];
  if (from != kLookUnknown && DrawnAlike(a, b)) return 0;
  bool reset = NeedsReset(from, a, b);
  const char* foreground = "";
  const char* background = "";
  ChangedColours(a, b, reset, &foreground, &background);
  if (rendition.combined) return CombinedLookBytes(a, to, b, reset, foreground, background, buffer);
  return CapabilityLookBytes(from, a, b, reset, buffer);
}

}  // namespace lnx
