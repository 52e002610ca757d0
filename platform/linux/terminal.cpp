// The Linux terminal as the PC's text screen.
//
// The program writes cells into a model of text video memory (B800h and B000h) as it
// would on the PC; this file shows the visible part of that memory on the controlling
// terminal (/dev/tty, not standard output, so that `pager FILE > log` still shows the
// file). The grid of columns x 25 cells sits at the top left; cell bytes become the
// Unicode glyphs of code page 437 (in UTF-8) and attributes the PC's sixteen colours.
// The screen is brought up to date when the program waits for input, and whenever
// the last cell of the grid is written, which every copy of the shadow screen ends
// with.
//
// The bytes come from a writer of this file's own, built on the capabilities of the
// terminal's description (terminfo, see terminfo.cpp): it keeps what the terminal
// shows, cell by cell, with the cursor's place and the attributes set, and sends
// only what differs, in the fewest bytes it finds: the rows that moved as a whole by
// deleting and inserting lines, unchanged cells passed over with a cursor motion or
// written again where that is shorter, colours and attributes in one sequence, runs
// of one character repeated, blanks at the end of a row erased. Everything an update
// needs goes out in one write.
//
// The terminal is opened lazily: the first display call opens /dev/tty and decides
// the display kind without writing anything, and only the first showing of the screen
// takes the terminal over (alternate screen, keyboard modes, alternate scroll for the
// mouse wheel). So a program that ends before it shows anything (a file that is not
// found) leaves the terminal untouched. At every end, by EndProgram or by a signal,
// the terminal is given back exactly as it was found.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display.h"
#include "platform/linux/cp437.h"
#include "platform/linux/process.h"
#include "platform/linux/quote.h"
#include "platform/linux/terminal.h"

namespace lnx {
namespace {

using u64 = std::uint64_t;

// ---- Sizes and constants -------------------------------------------------------

constexpr u16 kColourSegment = 0xB800;
constexpr u16 kMonoSegment = 0xB000;
constexpr int kColourCells = 16384 / 2;  // 16 KiB of colour text memory
constexpr int kMonoCells = 4096 / 2;     // 4 KiB of monochrome text memory
constexpr int kGridRows = 25;
constexpr int kWideColumns = 80;
constexpr int kNarrowColumns = 40;
constexpr int kGridCells = kWideColumns * kGridRows;
static_assert(kGridCells <= kMonoCells, "page 0 fits in either video memory");

constexpr u16 kBlankCell = 0x0720;        // blank, light grey on black
constexpr u16 kModeCursorShape = 0x0607;  // the shape a mode set gives the cursor

// Bits 4-5 of the equipment word: the display kind.
constexpr u16 kEquipmentColour40 = 0x10;
constexpr u16 kEquipmentColour80 = 0x20;
constexpr u16 kEquipmentMono = 0x30;

// The smallest terminal the grid can be shown on; a 40-column grid needs 40 columns.
constexpr int kMinimumRows = kGridRows;
constexpr int kMinimumColumns = kNarrowColumns;

// xterm's alternate scroll mode: in the alternate screen the mouse wheel arrives as
// the cursor keys Up and Down, without mouse reporting.
constexpr char kAlternateScrollOn[] = "\033[?1007h";
constexpr char kAlternateScrollOff[] = "\033[?1007l";

// The PC's colour numbers (blue 1, green 2, red 4) in the order of ANSI terminals
// (red 1, green 2, blue 4).
constexpr short kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The output of one update: a whole repaint with a change of attributes at every
// cell takes about 2,000 x 20 bytes, so one buffer nearly always holds it; the
// writer sends what it holds early when a step could overfill it.
constexpr int kOutputSize = 65536;
constexpr int kOutputSlack = 512;  // more than any one step appends
static_assert(kOutputSize > 2 * kOutputSlack);

// Looks: the 256 attribute bytes, the terminal's own colours without attributes
// (what the screen shows around the grid), and a look not known (after a suspension).
constexpr int kLookDefault = 256;
constexpr int kLookUnknown = 257;
constexpr int kLooks = 258;

// A cursor position that is not known, as after writing in the terminal's last
// column, where terminals differ in what they do.
constexpr int kUnknown = -1;

// Capability strings filled in with small parameters, kept once made: a cursor
// motion is asked for many times in every update. Longer results are not kept.
constexpr int kCachedLength = 15;
constexpr int kMaximumCount = 128;  // counts of cells or rows an update can ask for
static_assert(kMaximumCount > kWideColumns && kMaximumCount > kGridRows);

enum class DisplayKind : u8 { kColour80, kColour40, kMono };

// ---- State ---------------------------------------------------------------------

// The terminal device and what was decided about it.
struct Terminal {
  bool probed;
  bool entered;                // taken over: to be given back at the end
  int fd;                      // /dev/tty
  DisplayKind kind;            // fixed from the probe on
  u16 equipment;               // the equipment word that the kind gives
  TerminalFacts facts;         // the description's capabilities
  KeyTable keys;
  int rows;                    // the terminal's size now
  int columns;
  termios original;            // modes as found, given back at the end
  termios program;             // modes while the pager runs
  // Bytes that give the terminal back (alternate scroll off, keypad off, attributes
  // off, cursor visible at the bottom left, normal screen), those that set the modes
  // (keypad on, alternate scroll on) and those that take the terminal over again
  // after a suspension. Built ahead, so that a signal handler can write them with
  // write() alone.
  char leave[256];
  int leaveLength;
  char modesOn[64];
  int modesOnLength;
  char reenter[128];
  int reenterLength;
  char hideCursor[32];
  int hideCursorLength;
  bool cursorHidden;           // what the terminal was last told
  int wake[2];                 // self-pipe: signal handlers wake the input wait
  volatile sig_atomic_t repaint;  // a resize or a return from suspension happened
};
Terminal tty = {};

// Text video memory as the program wrote it, and the display hardware's state.
struct Video {
  u16 colour[kColourCells];
  u16 mono[kMonoCells];
  u16 selected;         // the segment WriteVideoCell writes
  u16* target;          // ... its memory and size in cells
  int targetCells;
  int showAt;           // the cell whose writing shows the screen, -1 if none
  bool targetVisible;   // the segment is the one on display
  u16 differences;      // the bits in which the cells written since the last look
                        // differ from what they replaced (see NoteWrites)
  int columns;          // 80, or 40 after mode 1
  u16 cursorShape;      // start scan line << 8 | end scan line
  u8 cursorRow;
  u8 cursorColumn;
  bool retrace;         // toggles at every status read
};
Video video = {};

// What the terminal shows, as far as the writer knows: each grid cell (row-major,
// 80 to a row whatever the grid's width) as kShownValid | the cell of video memory
// that it shows, or 0 where it is not known or not a grid cell (the terminal's own
// blank); the cursor; the look set; the cursor's visibility. Cells that look alike
// but differ in video memory (00h and 20h, or characters that an attribute hides)
// count as different: the writer then writes one blank again, which is rare.
constexpr u32 kShownValid = 0x10000;
struct Shown {
  u32 cells[kGridCells];
  int row;                // the cursor, or kUnknown
  int column;
  int look;               // 0-255 an attribute's look, kLookDefault, kLookUnknown
  bool cursorVisible;
  bool clearPending;      // the next update starts by clearing the screen
};
Shown shown = {};

// What the writer decided about the terminal when it took it over or its size
// changed.
struct Writer {
  // The bytes of each motion for the parameter 0 (see MoveBytes), -1 where the
  // terminal lacks it, and of the shortest motion to the right.
  struct {
    int moveTo, rowTo, columnTo, right, left, up, down;
  } floors;
  int stepFloor;
  int cornerRow;      // the cell that is left alone (see ScrollingCorner), or -1
  int cornerColumn;
  bool changed;       // video memory or the cursor changed since the last update
  const u16* memory;  // the video memory shown, and its cells to a row
  int stride;
};
Writer writer = {};

// How each look is drawn. Colours are the terminal's numbers, -1 for its own.
struct Look {
  short foreground;
  short background;
  bool bold;
  bool blink;
  bool reverse;
  bool underline;
  bool invisible;  // the character is not shown (monochrome 00h and the like)
  bool erasable;   // a cell erased while this look is set shows as its blank
};
Look looks[kLooks];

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
Rendition rendition = {};

// The UTF-8 bytes of each character byte's glyph, and whether it shows as a blank.
// The four bytes are copied as one; the output keeps room for that.
struct GlyphBytes {
  char bytes[3];
  u8 length;
};
static_assert(sizeof(GlyphBytes) == 4);
GlyphBytes glyphs[256];
bool blankGlyph[256];

// Filled-in capabilities. `length` 0: not made yet; kNotKept: too long to keep.
struct Filled {
  u8 length;
  char bytes[kCachedLength];
};
constexpr u8 kNotKept = 0xFF;
struct FilledCache {
  Filled moveTo[kGridRows][kWideColumns];
  Filled rowTo[kGridRows];
  Filled columnTo[kWideColumns];
  Filled right[kMaximumCount];
  Filled left[kMaximumCount];
  Filled up[kMaximumCount];
  Filled down[kMaximumCount];
  Filled repeatBlank[kMaximumCount];
};
FilledCache filled = {};

// The bytes of the update being built.
struct Output {
  char bytes[kOutputSize];
  int length;
};
Output out = {};

// ---- Signals -------------------------------------------------------------------

// Signals that end the program: Ctrl-C, Ctrl-\, kill and hangup.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Signals whose handlers write to the terminal; held back while an update is made
// and written, so that their bytes never land inside one of its escape sequences.
void GuardedSignals(sigset_t* set) {
  sigemptyset(set);
  for (int s : kEndingSignals) sigaddset(set, s);
  sigaddset(set, SIGTSTP);
}

// Holds the guarded signals back for its lifetime.
struct SignalGuard {
  sigset_t before;
  SignalGuard() {
    sigset_t set;
    GuardedSignals(&set);
    sigprocmask(SIG_BLOCK, &set, &before);
  }
  ~SignalGuard() { sigprocmask(SIG_SETMASK, &before, nullptr); }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
};

// Writes all bytes, retrying interruptions; gives up on any other error (a terminal
// that hung up takes nothing). Safe in a signal handler.
void WriteAll(int fd, const char* bytes, int length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, size_t(length));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= int(n);
  }
}

// Gives the terminal back as it was found: the prepared bytes, then the original
// modes. Uses only calls that are safe in a signal handler. Runs at most once per
// taking over.
void GiveBackTerminal() {
  if (!tty.entered) return;
  tty.entered = false;
  WriteAll(tty.fd, tty.leave, tty.leaveLength);
  tcsetattr(tty.fd, TCSADRAIN, &tty.original);
}

void Wake() {
  int saved = errno;
  char byte = 0;
  if (write(tty.wake[1], &byte, 1) < 0) {
    // The pipe is full: a wake-up is pending already.
  }
  errno = saved;
}

// Ctrl-C, Ctrl-\, SIGTERM, SIGHUP: the end of the program, without its own exit
// steps (as a break ends a DOS program), but with the terminal given back; the exit
// status is 128 + the signal, as a shell reports a program that a signal ended.
void EndOnSignal(int signal) {
  GiveBackTerminal();
  _exit(128 + signal);
}

// Ctrl-Z: gives the terminal back, stops, and takes it over again when continued; the
// screen is repainted at the next showing.
void Suspend(int) {
  int saved = errno;
  bool wasEntered = tty.entered;
  GiveBackTerminal();
  struct sigaction stop = {};
  stop.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &stop, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Continued.
  struct sigaction again = {};
  again.sa_handler = Suspend;
  sigaction(SIGTSTP, &again, nullptr);
  if (wasEntered) {
    tcsetattr(tty.fd, TCSADRAIN, &tty.program);
    WriteAll(tty.fd, tty.reenter, tty.reenterLength);
    if (tty.cursorHidden) WriteAll(tty.fd, tty.hideCursor, tty.hideCursorLength);
    tty.entered = true;
    tty.repaint = 1;
    Wake();
  }
  errno = saved;
}

void NoteResize(int) {
  tty.repaint = 1;
  Wake();
}

void InstallSignalHandlers() {
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  for (int s : kEndingSignals) {
    action.sa_handler = EndOnSignal;
    sigaction(s, &action, nullptr);
  }
  action.sa_handler = Suspend;
  sigaction(SIGTSTP, &action, nullptr);
  action.sa_handler = NoteResize;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

// ---- Probing -------------------------------------------------------------------

// The terminal's size from the device, or from its description when the device
// does not know.
void TerminalSize(int* rows, int* columns) {
  winsize size = {};
  if (ioctl(tty.fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    *rows = size.ws_row;
    *columns = size.ws_col;
  } else {
    *rows = tty.facts.rowCount;
    *columns = tty.facts.columnCount;
  }
}

// The UTF-8 form of every glyph (all lie below U+10000).
void PrepareGlyphs() {
  for (int b = 0; b < 256; ++b) {
    char32_t g = kCp437Glyphs[b];
    GlyphBytes& bytes = glyphs[b];
    if (g < 0x80) {
      bytes = {{char(g), 0, 0}, 1};
    } else if (g < 0x800) {
      bytes = {{char(0xC0 | (g >> 6)), char(0x80 | (g & 0x3F)), 0}, 2};
    } else {
      bytes = {{char(0xE0 | (g >> 12)), char(0x80 | ((g >> 6) & 0x3F)), char(0x80 | (g & 0x3F))}, 3};
    }
    blankGlyph[b] = g == U' ';
  }
}

// ---- Capabilities ----------------------------------------------------------------

// Copies a capability into `buffer` without its padding ($<...>), which only matters
// to terminals on slow serial lines. Returns the count of bytes, or -1 when the
// capability is missing or does not fit.
int CopyCapability(char* buffer, int room, const char* capability) {
  if (capability == nullptr) return -1;
  int length = 0;
  for (const char* p = capability; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    if (length == room) return -1;
    buffer[length++] = *p;
  }
  return length;
}

// Appends a capability to a byte buffer, without its padding.
void AppendCapability(char* buffer, int size, int* length, const char* capability) {
  int n = CopyCapability(buffer + *length, size - 1 - *length, capability);
  if (n > 0) *length += n;
}

// A capability with its parameters, from `cache` where it was made before, into
// `buffer` of `room` bytes. Returns the count of bytes, or -1 when the terminal lacks
// the capability or the bytes do not fit.
int FillInto(char* buffer, int room, Filled* cache, const char* capability, int first, int second = 0) {
  if (capability == nullptr) return -1;
  if (cache != nullptr && cache->length != 0 && cache->length != kNotKept) {
    if (cache->length > room) return -1;
    std::memcpy(buffer, cache->bytes, cache->length);
    return cache->length;
  }
  int n = CopyCapability(buffer, room, FillCapability(capability, first, second));
  if (cache != nullptr && n > 0) {
    cache->length = n <= kCachedLength ? u8(n) : kNotKept;
    if (n <= kCachedLength) std::memcpy(cache->bytes, buffer, size_t(n));
  }
  return n;
}

Filled* CountSlot(Filled* table, int count) { return count >= 0 && count < kMaximumCount ? &table[count] : nullptr; }

// ---- Output --------------------------------------------------------------------

void Flush() {
  WriteAll(tty.fd, out.bytes, out.length);
  out.length = 0;
}

// Room for one more step's bytes.
char* Room() {
  if (out.length > kOutputSize - kOutputSlack) Flush();
  return out.bytes + out.length;
}

void Put(const char* bytes, int length) {
  if (length <= 0) return;
  std::memcpy(Room(), bytes, size_t(length));
  out.length += length;
}

void PutCapability(const char* capability) {
  int n = CopyCapability(Room(), kOutputSlack, capability);
  if (n > 0) out.length += n;
}

// ---- Looks -----------------------------------------------------------------------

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
  const TerminalFacts& f = tty.facts;
  Rendition& r = rendition;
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
    const char* capability = background ? tty.facts.background : tty.facts.foreground;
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
  short base = tty.facts.pcColourOrder ? short(pcColour & 7) : kAnsiColour[pcColour & 7];
  return short(base + (pcColour & 8));
}

// How an attribute looks on a terminal without colours, after the monochrome
// adapter: a light background as reverse video, foreground 1 on black underlined,
// intensity as bold, bit 7 as blink, and black on black not shown.
Look MonochromeLook(u8 attribute) {
  int foreground = attribute & 7;
  int background = (attribute >> 4) & 7;
  Look look = {-1, -1, (attribute & 0x08) != 0, (attribute & 0x80) != 0, false, false,
               foreground == 0 && background == 0, false};
  if (background == 7) {
    look.reverse = true;
  } else if (foreground == 1) {
    look.underline = true;
  }
  return look;
}

// The looks of the 256 attributes. With sixteen colours the bright foregrounds are
// the terminal's bright colours; with eight, bold. Every cell of the grid has its
// colours set, 07h too, so that it shows light grey on black whatever the
// terminal's own colours; around the grid the terminal keeps its own.
void PrepareLooks() {
  const TerminalFacts& f = tty.facts;
  bool sixteen = f.colourCount >= 16 && f.pairCount > 8 * 16;
  int shades = sixteen ? 16 : 8;
  for (int a = 0; a < 256; ++a) {
    if (tty.kind == DisplayKind::kMono) {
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
  PrepareRendition(tty.kind == DisplayKind::kMono, shades);
}

void AddParameter(char* buffer, int* length, const char* parameter) {
  if (*parameter == 0) return;  // the terminal has no such attribute
  if (*length > 2) buffer[(*length)++] = ';';
  for (const char* p = parameter; *p; ++p) buffer[(*length)++] = *p;
}

// The bytes that change the terminal from look `from` to look `to`, into `buffer`
// (room for kOutputSlack); returns their count.
int LookBytes(int from, int to, char* buffer) {
  if (from == to) return 0;
  const Look& a = looks[from];
  const Look& b = looks[to];
  if (from != kLookUnknown && a.foreground == b.foreground && a.background == b.background && a.bold == b.bold &&
      a.blink == b.blink && a.reverse == b.reverse && a.underline == b.underline) {
    return 0;
  }
  bool reset = from == kLookUnknown || (a.bold && !b.bold) || (a.blink && !b.blink) || (a.reverse && !b.reverse) ||
               (a.underline && !b.underline) || (a.foreground >= 0 && b.foreground < 0) ||
               (a.background >= 0 && b.background < 0);
  const TerminalFacts& f = tty.facts;
  int length = 0;
  bool newForeground = b.foreground >= 0 && (reset || a.foreground != b.foreground);
  bool newBackground = b.background >= 0 && (reset || a.background != b.background);
  const char* foreground = "";
  const char* background = "";
  if (rendition.combined && newForeground) foreground = ColourParameter(false, b.foreground);
  if (rendition.combined && foreground != nullptr && newBackground) background = ColourParameter(true, b.background);
  if (rendition.combined) {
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
  auto add = [&](const char* capability) {
    int n = CopyCapability(buffer + length, kOutputSlack / 4, capability);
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

void SetLook(int look) {
  if (shown.look == look) return;
  out.length += LookBytes(shown.look, look, Room());
  shown.look = look;
}

int LookCost(int from, int to) {
  if (from == to) return 0;
  char scratch[kOutputSlack];
  return LookBytes(from, to, scratch);
}

// ---- Cells -----------------------------------------------------------------------

// The glyph a cell shows: its character's, or a blank where its attribute hides it.
const GlyphBytes& GlyphOf(u16 cell) { return glyphs[looks[cell >> 8].invisible ? 0x20 : cell & 0xFF]; }

// Whether a cell shows no character (00h, 20h, FFh, or one its attribute hides).
bool IsBlank(u16 cell) { return blankGlyph[cell & 0xFF] || looks[cell >> 8].invisible; }

// The bottom right corner of a terminal that scrolls when it is written (automatic
// margins without the delayed wrap of xterm and the VT100) is left alone.
bool ScrollingCorner(int row, int column) { return row == writer.cornerRow && column == writer.cornerColumn; }

// After the last column the cursor's place depends on the terminal: not known.
void AdvanceCursor(int cells) {
  shown.column += cells;
  if (shown.column >= tty.columns) shown.row = shown.column = kUnknown;
}

// ---- Cursor motion -------------------------------------------------------------

// The bytes of the cheapest way from the cursor's place to (row, column), into
// `buffer`; returns their count. Where the place is known, the cheapest way to the
// row (a vertical motion keeps the column) and the cheapest way to the column are
// put together; absolute addressing always works. Filling in a capability takes long
// the first time, so a capability with parameters is tried only where it can beat
// the best way found before it: in the encodings terminals use, no result is
// shorter than that for the parameter 0 (the floors of Writer).
int MoveBytes(int row, int column, char* buffer) {
  const TerminalFacts& f = tty.facts;
  char vertical[32];
  char horizontal[32];
  char trial[32];
  int verticalLength = -1;
  int horizontalLength = -1;
  auto keep = [&](char* best, int* bestLength, const char* bytes, int n) {
    if (n >= 0 && (*bestLength < 0 || n < *bestLength)) {
      std::memcpy(best, bytes, size_t(n));
      *bestLength = n;
    }
  };
  auto worth = [](int bestLength, int floor) { return floor >= 0 && (bestLength < 0 || bestLength > floor); };
  if (shown.row != kUnknown) {
    int rows = row - shown.row;
    if (rows == 0) {
      verticalLength = 0;
    } else {
      if (rows > 0 && rows <= 3) {
        int one = CopyCapability(trial, 8, f.down1);
        if (one > 0) {
          for (int i = 1; i < rows; ++i) std::memcpy(trial + i * one, trial, size_t(one));
          keep(vertical, &verticalLength, trial, one * rows);
        }
      }
      if (worth(verticalLength, writer.floors.rowTo)) {
        keep(vertical, &verticalLength, trial, FillInto(trial, 32, &filled.rowTo[row], f.rowTo, row));
      }
      if (rows > 0 && worth(verticalLength, writer.floors.down)) {
        keep(vertical, &verticalLength, trial, FillInto(trial, 32, CountSlot(filled.down, rows), f.down, rows));
      }
      if (rows < 0 && worth(verticalLength, writer.floors.up)) {
        keep(vertical, &verticalLength, trial, FillInto(trial, 32, CountSlot(filled.up, -rows), f.up, -rows));
      }
    }
    if (shown.column == column) {
      horizontalLength = 0;
    } else {
      int cr = CopyCapability(trial, 8, f.carriageReturn);
      if (cr > 0 && column == 0) keep(horizontal, &horizontalLength, trial, cr);
      int known = shown.column;
      if (known != kUnknown && column > known && worth(horizontalLength, writer.floors.right)) {
        keep(horizontal, &horizontalLength, trial,
             FillInto(trial, 32, CountSlot(filled.right, column - known), f.right, column - known));
      }
      if (known != kUnknown && column < known && worth(horizontalLength, writer.floors.left)) {
        keep(horizontal, &horizontalLength, trial,
             FillInto(trial, 32, CountSlot(filled.left, known - column), f.left, known - column));
      }
      if (worth(horizontalLength, writer.floors.columnTo)) {
        keep(horizontal, &horizontalLength, trial, FillInto(trial, 32, &filled.columnTo[column], f.columnTo, column));
      }
      if (cr > 0 && column > 0 && worth(horizontalLength, cr + writer.floors.right)) {
        int more = FillInto(trial + cr, 32 - cr, CountSlot(filled.right, column), f.right, column);
        if (more > 0) keep(horizontal, &horizontalLength, trial, cr + more);
      }
    }
  }
  char best[64];
  int bestLength = -1;
  if (verticalLength >= 0 && horizontalLength >= 0) {
    std::memcpy(best, vertical, size_t(verticalLength));
    std::memcpy(best + verticalLength, horizontal, size_t(horizontalLength));
    bestLength = verticalLength + horizontalLength;
  }
  if (row == 0 && column == 0) keep(best, &bestLength, trial, CopyCapability(trial, 32, f.home));
  if (worth(bestLength, writer.floors.moveTo)) {
    keep(best, &bestLength, trial, FillInto(trial, 32, &filled.moveTo[row][column], f.moveTo, row, column));
  }
  if (bestLength < 0) return 0;  // only a broken description gets here
  std::memcpy(buffer, best, size_t(bestLength));
  return bestLength;
}

void MoveTo(int row, int column) {
  if (shown.row == row && shown.column == column) return;
  out.length += MoveBytes(row, column, Room());
  shown.row = row;
  shown.column = column;
}

int MoveCost(int row, int column) {
  if (shown.row == row && shown.column == column) return 0;
  char scratch[64];
  return MoveBytes(row, column, scratch);
}

// ---- Painting rows ---------------------------------------------------------------

// The row of video memory that is to be shown on row `row`.
const u16* WantedRow(int row) { return writer.memory + row * writer.stride; }

void PutCell(int row, int column, u16 cell) {
  if (shown.look != cell >> 8) SetLook(cell >> 8);
  const GlyphBytes& g = GlyphOf(cell);
  std::memcpy(Room(), &g, sizeof g);
  out.length += g.length;
  shown.cells[row * kWideColumns + column] = kShownValid | cell;
  AdvanceCursor(1);
}

// The bytes that writing cells [from, to) of a row would take, from the look set now.
int WriteCost(const u16* line, int from, int to) {
  int cost = 0;
  int look = shown.look;
  for (int c = from; c < to; ++c) {
    int next = line[c] >> 8;
    cost += LookCost(look, next) + GlyphOf(line[c]).length;
    look = next;
  }
  return cost;
}

// Writes `count` copies of a cell from the cursor on: with the terminal's repeat
// where that is shorter (for characters of one byte), else one by one. A repeat
// takes the character and a control sequence of three bytes at least, so short runs
// are not tried.
constexpr int kShortestRepeat = 5;
void PutRun(int row, int column, u16 cell, int count) {
  char scratch[kOutputSlack];
  const GlyphBytes& g = GlyphOf(cell);
  int repeat = -1;
  if (count >= kShortestRepeat && g.length == 1 && tty.facts.repeatLast != nullptr) {
    repeat = FillInto(scratch, 64, g.bytes[0] == ' ' ? CountSlot(filled.repeatBlank, count) : nullptr,
                      tty.facts.repeatLast, u8(g.bytes[0]), count);
  }
  if (repeat < 0 || repeat >= count) {
    for (int i = 0; i < count; ++i) PutCell(row, column + i, cell);
    return;
  }
  SetLook(cell >> 8);
  Put(scratch, repeat);
  for (int i = 0; i < count; ++i) shown.cells[row * kWideColumns + column + i] = kShownValid | cell;
  AdvanceCursor(count);
}

// Blanks cells [column, columns) of the row, which are all `cell`, by erasing to
// the row's end where the grid reaches the terminal's last column and that is
// shorter than writing those up to `last`, the last that changed. True when it
// erased. (Erasing a count of cells elsewhere would save a byte over a repeat at
// most, and tmux could not show such cells back to the tests.)
bool EraseTail(int row, int column, int last, int columns, u16 cell) {
  const TerminalFacts& f = tty.facts;
  int look = cell >> 8;
  if (!looks[look].erasable || columns != tty.columns || f.eraseToEnd == nullptr) return false;
  char scratch[64];
  int erase = CopyCapability(scratch, int(sizeof scratch), f.eraseToEnd);
  if (erase <= 0) return false;
  int write = last - column + 1;
  if (f.repeatLast != nullptr && write >= kShortestRepeat) {
    char other[64];
    int n = FillInto(other, 64, CountSlot(filled.repeatBlank, write), f.repeatLast, ' ', write);
    if (n > 0 && n < write) write = n;
  }
  if (erase >= write) return false;
  MoveTo(row, column);
  SetLook(look);
  Put(scratch, erase);
  for (int c = column; c < columns; ++c) shown.cells[row * kWideColumns + c] = kShownValid | cell;
  return true;
}

// Brings one row of the grid up to date.
void PaintRow(int row, int columns) {
  const u16* line = WantedRow(row);
  const u32* seen = &shown.cells[row * kWideColumns];
  auto changed = [&](int c) { return seen[c] != (kShownValid | line[c]) && !ScrollingCorner(row, c); };
  int first = 0;
  while (first < columns && !changed(first)) ++first;
  if (first == columns) return;
  int last = columns - 1;
  while (!changed(last)) --last;
  // The blanks of one look that end the row, which may be erased.
  int tail = columns;
  if (IsBlank(line[columns - 1])) {
    while (tail > 0 && line[tail - 1] == line[columns - 1]) --tail;
  }

  // Start at the first change, or at the row's start if writing the cells before
  // it again is shorter than the way there.
  int c = first;
  if (first > 0 && WriteCost(line, 0, first) + MoveCost(row, 0) < MoveCost(row, first)) c = 0;
  MoveTo(row, c);
  for (; c < first; ++c) PutCell(row, c, line[c]);
  for (;;) {
    if (c >= tail && EraseTail(row, c, last, columns, line[c])) return;
    int run = 1;
    while (c + run <= last && line[c + run] == line[c] && !ScrollingCorner(row, c + run)) ++run;
    if (ScrollingCorner(row, c)) {
      ++c;
    } else {
      PutRun(row, c, line[c], run);
      c += run;
    }
    if (c > last) return;
    int next = c;
    while (next <= last && !changed(next)) ++next;
    if (next > c) {
      // Over unchanged cells: write them again or move past them, whichever is
      // shorter.
      int again = shown.row == kUnknown ? 0 : WriteCost(line, c, next);
      if (shown.row == kUnknown || (again > writer.stepFloor && again > MoveCost(row, next))) {
        MoveTo(row, next);
      } else {
        for (int i = c; i < next; ++i) PutCell(row, i, line[i]);
      }
      c = next;
    }
  }
}

// ---- Moving rows -----------------------------------------------------------------

// A sample of each row as wanted and as shown (four of its cells), so that rows
// that moved are found quickly; rows with equal samples are checked cell by cell. A
// shown row with one of those cells unknown gets a sample no wanted row has.
u64 WantedSample(const u16* cells, int columns) {
  return u64(cells[0]) | u64(cells[1]) << 16 | u64(cells[columns / 2]) << 32 | u64(cells[columns - 1]) << 48;
}

u64 ShownSample(const u32* cells, int columns) {
  u32 a = cells[0];
  u32 b = cells[1];
  u32 m = cells[columns / 2];
  u32 z = cells[columns - 1];
  if ((a & b & m & z & kShownValid) == 0) return ~u64(0);
  return u64(u16(a)) | u64(u16(b)) << 16 | u64(u16(m)) << 32 | u64(u16(z)) << 48;
}

bool RowMoved(int wantedRow, int shownRow, int columns) {
  const u16* line = WantedRow(wantedRow);
  const u32* seen = &shown.cells[shownRow * kWideColumns];
  for (int c = 0; c < columns; ++c) {
    if (seen[c] != (kShownValid | line[c])) return false;
  }
  return true;
}

int ChangedCells(int row, int columns) {
  int count = 0;
  const u16* line = WantedRow(row);
  for (int c = 0; c < columns; ++c) count += shown.cells[row * kWideColumns + c] != (kShownValid | line[c]);
  return count;
}

// The bytes that delete or insert `count` lines at the cursor, or -1.
int LinesBytes(const char* one, const char* many, int count, char* buffer) {
  if (count == 1 && one != nullptr) return CopyCapability(buffer, 32, one);
  return FillInto(buffer, 32, nullptr, many, count);
}

// The look that lines inserted by a move get: on a terminal that erases with the
// background colour, when the grid spans the terminal's width, the blank look that
// ends the first new row (so that row's blanks come for free); else the terminal's
// own colours, which the area beside the grid must keep.
int FillLook(int firstNewRow, int columns) {
  u16 end = WantedRow(firstNewRow)[columns - 1];
  if (columns == tty.columns && IsBlank(end) && looks[end >> 8].erasable && looks[end >> 8].foreground >= 0) return end >> 8;
  if (looks[shown.look].foreground < 0 && looks[shown.look].erasable && shown.look != kLookUnknown) return shown.look;
  return kLookDefault;
}

// Moves rows [top, bottom] of the terminal up by `shift` rows (down for a negative
// shift) with the terminal's line deletion and insertion, and notes the rows that
// came in as blanks of the look set. With `dryRun`, only counts the bytes.
int MoveRows(int top, int bottom, int shift, int columns, bool dryRun) {
  const TerminalFacts& f = tty.facts;
  int count = shift > 0 ? shift : -shift;
  int firstNew = shift > 0 ? bottom - count + 1 : top;
  int fill = FillLook(firstNew, columns);
  // Deleting at the top of the band pulls it up and inserting below its end closes
  // the gap again, so that the rows below stay; for a move down, the other way
  // round. Where the band reaches the terminal's last row, one half does.
  int deleteAt = shift > 0 ? top : bottom - count + 1;
  int insertAt = shift > 0 ? bottom - count + 1 : top;
  bool toBottom = bottom == tty.rows - 1;
  bool doDelete = shift > 0 || !toBottom;
  bool doInsert = shift < 0 || !toBottom;

  Shown saved = {};
  int savedLength = out.length;
  if (dryRun) saved = shown;
  char scratch[64];
  int deleteBytes = doDelete ? LinesBytes(f.deleteLine, f.deleteLines, count, scratch) : 0;
  int insertBytes = doInsert ? LinesBytes(f.insertLine, f.insertLines, count, scratch) : 0;
  if (deleteBytes < 0 || insertBytes < 0) return -1;

  // Terminals leave the cursor in its column or take it to the row's start: from
  // the first column, both are the same.
  SetLook(fill);
  if (doDelete) {
    MoveTo(deleteAt, 0);
    out.length += LinesBytes(f.deleteLine, f.deleteLines, count, Room());
  }
  if (doInsert) {
    MoveTo(insertAt, 0);
    out.length += LinesBytes(f.insertLine, f.insertLines, count, Room());
  }
  int bytes = out.length - savedLength;
  if (dryRun) {
    out.length = savedLength;
    shown = saved;
    return bytes;
  }

  // The model follows: the band's rows moved, the new ones blank.
  u32 blank = fill == kLookDefault ? 0 : kShownValid | u32(fill << 8 | 0x20);
  if (shift > 0) {
    for (int r = top; r + count <= bottom; ++r) {
      std::memcpy(&shown.cells[r * kWideColumns], &shown.cells[(r + count) * kWideColumns], sizeof(u32) * kWideColumns);
    }
  } else {
    for (int r = bottom; r - count >= top; --r) {
      std::memcpy(&shown.cells[r * kWideColumns], &shown.cells[(r - count) * kWideColumns], sizeof(u32) * kWideColumns);
    }
  }
  for (int r = firstNew; r < firstNew + count; ++r) {
    for (int c = 0; c < kWideColumns; ++c) shown.cells[r * kWideColumns + c] = c < columns ? blank : 0;
  }
  return bytes;
}

// Finds the rows of the grid that the terminal shows already, but elsewhere (a
// scroll by a line or a few), and moves them there when that saves bytes.
// `changedCount` holds the cells of each row that differ from what the terminal
// shows; the rows that the move puts right get 0.
void MoveRowsIfShorter(int rows, int columns, int* changedCount) {
  const TerminalFacts& f = tty.facts;
  if (f.memoryAbove || f.memoryBelow) return;
  if ((f.deleteLine == nullptr && f.deleteLines == nullptr) || (f.insertLine == nullptr && f.insertLines == nullptr)) return;
  int changedRows = 0;
  for (int r = 0; r < rows; ++r) changedRows += changedCount[r] > 0;
  if (changedRows < 2) return;  // a move takes more bytes than one row can save
  if (out.length > kOutputSize / 2) Flush();  // the trial below builds in the buffer
  u64 wantedSample[kGridRows];
  u64 shownSample[kGridRows];
  for (int r = 0; r < rows; ++r) {
    wantedSample[r] = WantedSample(WantedRow(r), columns);
    shownSample[r] = ShownSample(&shown.cells[r * kWideColumns], columns);
  }
  // Which wanted row the terminal shows where. Only rows that change can gain; the
  // others are left out of the bands.
  bool shows[kGridRows][kGridRows] = {};
  for (int r = 0; r < rows; ++r) {
    if (changedCount[r] == 0) continue;
    for (int from = 0; from < rows; ++from) {
      shows[r][from] = from != r && wantedSample[r] == shownSample[from] && RowMoved(r, from, columns);
    }
  }

  // The band of rows [first, last] that shows, shifted by `shift`, what the
  // terminal has: the greatest gain in cells not to be written. Each band is walked
  // from its first row, along its diagonal of `shows`.
  int bestGain = 0;
  int bestFirst = 0;
  int bestLast = -1;
  int bestShift = 0;
  for (int r = 0; r < rows; ++r) {
    for (int from = 0; from < rows; ++from) {
      if (!shows[r][from] || (r > 0 && from > 0 && shows[r - 1][from - 1])) continue;
      int gain = 0;
      int last = r;
      for (; last < rows && last + from - r < rows && shows[last][last + from - r]; ++last) gain += changedCount[last];
      if (gain > bestGain) {
        bestGain = gain;
        bestFirst = r;
        bestLast = last - 1;
        bestShift = from - r;
      }
    }
  }
  if (bestGain == 0) return;
  int top = bestShift > 0 ? bestFirst : bestFirst + bestShift;
  int bottom = bestShift > 0 ? bestLast + bestShift : bestLast;
  // The rows that come in blank lose what they showed right.
  int count = bestShift > 0 ? bestShift : -bestShift;
  int firstNew = bestShift > 0 ? bottom - count + 1 : top;
  for (int r = firstNew; r < firstNew + count; ++r) bestGain -= columns - changedCount[r];
  // Each cell not written saves at least a byte; the move must cost less.
  int cost = MoveRows(top, bottom, bestShift, columns, true);
  if (cost < 0 || cost >= bestGain) return;
  MoveRows(top, bottom, bestShift, columns, false);
  for (int r = bestFirst; r <= bestLast; ++r) changedCount[r] = 0;
  for (int r = firstNew; r < firstNew + count; ++r) changedCount[r] = columns;
}

// ---- Whole screens ---------------------------------------------------------------

// Clears the terminal for a full repaint. Where the grid covers the whole terminal
// and its last cell is a blank that erasing can give, the screen is cleared in that
// blank's look, so that the grid's blanks of that look need no bytes; else in the
// terminal's own colours.
void ClearScreen(int rows, int columns) {
  int look = kLookDefault;
  u16 corner = WantedRow(rows - 1)[columns - 1];
  if (rows == tty.rows && columns == tty.columns && IsBlank(corner) && looks[corner >> 8].erasable) look = corner >> 8;
  if (tty.facts.clearScreen == nullptr) look = kLookDefault;  // every cell gets written
  SetLook(look);
  PutCapability(tty.facts.clearScreen);
  shown.row = tty.facts.clearScreen == nullptr ? kUnknown : 0;
  shown.column = shown.row;
  u32 blank = look == kLookDefault ? 0 : kShownValid | u32(look << 8 | 0x20);
  for (int r = 0; r < kGridRows; ++r) {
    for (int c = 0; c < kWideColumns; ++c) shown.cells[r * kWideColumns + c] = r < rows && c < columns ? blank : 0;
  }
  shown.clearPending = false;
}

// ---- Taking the terminal over ----------------------------------------------------

// Builds the bytes that give the terminal back and those that take it over again;
// the cursor goes to the bottom left of the current size, as curses leaves it.
void PrepareLeavingBytes() {
  const TerminalFacts& f = tty.facts;
  tty.leaveLength = 0;
  int size = int(sizeof tty.leave);
  AppendCapability(tty.leave, size, &tty.leaveLength, kAlternateScrollOff);
  AppendCapability(tty.leave, size, &tty.leaveLength, f.keypadOff);
  AppendCapability(tty.leave, size, &tty.leaveLength, f.attributesOff);
  AppendCapability(tty.leave, size, &tty.leaveLength, f.cursorNormal);
  if (f.moveTo != nullptr) AppendCapability(tty.leave, size, &tty.leaveLength, FillCapability(f.moveTo, tty.rows - 1, 0));
  AppendCapability(tty.leave, size, &tty.leaveLength, f.leaveAlternate);

  tty.modesOnLength = 0;
  size = int(sizeof tty.modesOn);
  AppendCapability(tty.modesOn, size, &tty.modesOnLength, f.keypadOn);
  AppendCapability(tty.modesOn, size, &tty.modesOnLength, kAlternateScrollOn);

  tty.reenterLength = 0;
  size = int(sizeof tty.reenter);
  AppendCapability(tty.reenter, size, &tty.reenterLength, f.enterAlternate);
  std::memcpy(tty.reenter + tty.reenterLength, tty.modesOn, size_t(tty.modesOnLength));
  tty.reenterLength += tty.modesOnLength;

  tty.hideCursorLength = 0;
  AppendCapability(tty.hideCursor, int(sizeof tty.hideCursor), &tty.hideCursorLength, f.cursorHidden);
}

void PrepareFloors() {
  const TerminalFacts& f = tty.facts;
  char scratch[64];
  auto floor = [&](const char* capability, int first, int second) {
    return FillInto(scratch, int(sizeof scratch), nullptr, capability, first, second);
  };
  writer.floors = {floor(f.moveTo, 0, 0), floor(f.rowTo, 0, 0), floor(f.columnTo, 0, 0), floor(f.right, 0, 0),
                   floor(f.left, 0, 0), floor(f.up, 0, 0), floor(f.down, 0, 0)};
  writer.stepFloor = writer.floors.moveTo;
  for (int n : {writer.floors.right, writer.floors.columnTo}) {
    if (n > 0 && (writer.stepFloor < 0 || n < writer.stepFloor)) writer.stepFloor = n;
  }
}

// What the writer knows after the terminal was cleared, resized or given back and
// taken again: nothing but that a clear comes first.
void ForgetScreen() {
  const TerminalFacts& f = tty.facts;
  bool scrolls = f.autoMargins && !f.eatsNewline;
  writer.cornerRow = scrolls ? tty.rows - 1 : -1;
  writer.cornerColumn = scrolls ? tty.columns - 1 : -1;
  writer.changed = true;
  for (u32& cell : shown.cells) cell = 0;
  shown.row = kUnknown;
  shown.column = kUnknown;
  shown.look = kLookUnknown;
  shown.clearPending = true;
}

// Takes the terminal over: keyboard modes (no echo, no line editing, no flow
// control, Enter as CR, no CR added to line feeds, but Ctrl-C, Ctrl-\ and Ctrl-Z as
// signals), the alternate screen with the cursor hidden and the attributes reset,
// the keypad's application mode so that keys send what the description says, and
// alternate scroll. The bytes go out with the first update.
void EnterTerminal() {
  SignalGuard guard;
  const TerminalFacts& f = tty.facts;
  tcgetattr(tty.fd, &tty.original);
  termios modes = tty.original;
  modes.c_iflag &= ~tcflag_t(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
  modes.c_oflag &= ~tcflag_t(ONLCR);
  modes.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
  modes.c_lflag |= ISIG | NOFLSH;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(tty.fd, TCSANOW, &modes);
  tty.program = modes;

  PrepareLooks();
  PrepareFloors();
  PrepareLeavingBytes();
  ForgetScreen();
  tty.entered = true;

  PutCapability(f.enterAlternate);
  PutCapability(f.cursorHidden);
  tty.cursorHidden = true;
  shown.cursorVisible = false;
  if (f.scrollRegion != nullptr) PutCapability(FillCapability(f.scrollRegion, 0, tty.rows - 1));
  PutCapability(f.attributesOff);
  if (!rendition.combined) PutCapability(f.coloursOff);
  shown.look = kLookDefault;
  Put(tty.modesOn, tty.modesOnLength);
}

// After a resize or a suspension: the terminal's new size, and a full repaint.
void AdoptNewSize() {
  char drain[64];
  while (read(tty.wake[0], drain, sizeof drain) > 0) {
  }
  tty.repaint = 0;
  winsize size = {};
  if (ioctl(tty.fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    tty.rows = size.ws_row;
    tty.columns = size.ws_col;
  }
  ForgetScreen();
  PrepareLeavingBytes();
}

bool CursorVisible(u16 shape) {
  int start = shape >> 8;
  int end = shape & 0xFF;
  return (start & 0x20) == 0 && (start & 0x1F) <= (end & 0x1F);
}

// The video memory the display shows: B000h on the monochrome kind, else B800h.
u16* VisibleMemory() { return tty.kind == DisplayKind::kMono ? video.mono : video.colour; }

u16 VisibleSegment() { return tty.kind == DisplayKind::kMono ? kMonoSegment : kColourSegment; }

// Takes in the cell writes since the last call: a change of the visible memory
// calls for an update.
void NoteWrites() {
  if (video.differences != 0 && video.targetVisible) writer.changed = true;
  video.differences = 0;
}

// Points WriteVideoCell at the selected segment.
void AimWrites() {
  NoteWrites();
  bool mono = video.selected == kMonoSegment;
  video.target = mono ? video.mono : video.colour;
  video.targetCells = mono ? kMonoCells : kColourCells;
  video.targetVisible = video.selected == VisibleSegment();
  video.showAt = video.targetVisible ? video.columns * kGridRows - 1 : -1;
}

}  // namespace

// ---- Probing -------------------------------------------------------------------

void ProbeTerminal() {
  if (tty.probed) return;
  tty.probed = true;
  tty.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty.fd < 0) Fail("no terminal to show the screen on (/dev/tty cannot be opened)");
  const char* name = std::getenv("TERM");
  static char message[160];
  if (!ReadTerminalDescription(tty.fd, &tty.facts, &tty.keys)) {
    if (name == nullptr || *name == 0) Fail("TERM is not set: the terminal type is unknown");
    std::snprintf(message, sizeof message, "unknown terminal type %s", Quoted(name, QuoteStyle::kAlways));
    Fail(message);
  }
  const TerminalFacts& facts = tty.facts;
  if (!facts.placesCursor) {
    std::snprintf(message, sizeof message, "the terminal type %s cannot place the cursor", Quoted(name, QuoteStyle::kAlways));
    Fail(message);
  }
  TerminalSize(&tty.rows, &tty.columns);
  if (tty.rows < kMinimumRows || tty.columns < kMinimumColumns) {
    std::snprintf(message, sizeof message, "the terminal has %d columns and %d rows; the screen needs at least %d columns and %d rows",
                  tty.columns, tty.rows, kMinimumColumns, kMinimumRows);
    Fail(message);
  }
  bool colours = facts.setsColours && facts.colourCount >= 8 && facts.pairCount >= 64;
  if (!colours) {
    tty.kind = DisplayKind::kMono;
    tty.equipment = kEquipmentMono;
  } else if (tty.columns >= kWideColumns) {
    tty.kind = DisplayKind::kColour80;
    tty.equipment = kEquipmentColour80;
  } else {
    tty.kind = DisplayKind::kColour40;
    tty.equipment = kEquipmentColour40;
  }
  PrepareGlyphs();

  // Video memory as the display was found: blank; the cursor as a mode set leaves it.
  // Only page 0 is ever shown (and nothing reads video memory back), so only its
  // cells are set.
  for (int i = 0; i < kGridCells; ++i) video.colour[i] = video.mono[i] = kBlankCell;
  video.selected = VisibleSegment();
  video.columns = tty.kind == DisplayKind::kColour40 ? kNarrowColumns : kWideColumns;
  video.cursorShape = kModeCursorShape;
  AimWrites();

  if (pipe2(tty.wake, O_NONBLOCK | O_CLOEXEC) != 0) Fail("cannot create a pipe");
  InstallSignalHandlers();
  AtEnd(GiveBackTerminal);
}

const KeyTable& TerminalKeys() {
  ProbeTerminal();
  return tty.keys;
}

// ---- Showing the screen --------------------------------------------------------

void ShowScreen() {
  ProbeTerminal();
  NoteWrites();
  if (tty.entered && !writer.changed && !tty.repaint) return;  // nothing to show
  if (!tty.entered) EnterTerminal();
  SignalGuard guard;
  if (tty.repaint) AdoptNewSize();

  writer.memory = VisibleMemory();
  writer.stride = video.columns;
  int rows = tty.rows < kGridRows ? tty.rows : kGridRows;
  int columns = tty.columns < video.columns ? tty.columns : video.columns;

  bool visible = CursorVisible(video.cursorShape) && video.cursorRow < rows && video.cursorColumn < columns;
  if (!visible && shown.cursorVisible) {
    PutCapability(tty.facts.cursorHidden);
    shown.cursorVisible = false;
    tty.cursorHidden = true;
  }
  bool cleared = shown.clearPending;
  if (cleared) ClearScreen(rows, columns);
  int changedCount[kGridRows];
  for (int r = 0; r < rows; ++r) changedCount[r] = ChangedCells(r, columns);
  if (!cleared) MoveRowsIfShorter(rows, columns, changedCount);
  for (int r = 0; r < rows; ++r) {
    if (changedCount[r] > 0) PaintRow(r, columns);
  }
  if (visible) {
    MoveTo(video.cursorRow, video.cursorColumn);
    if (!shown.cursorVisible) {
      PutCapability(tty.facts.cursorNormal);
      shown.cursorVisible = true;
      tty.cursorHidden = false;
    }
  }
  Flush();
  writer.changed = false;
}

// ---- Keyboard bytes ------------------------------------------------------------

namespace {

long long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// The terminal is gone (end of input, an error reading it): the end, as on a hangup.
[[noreturn]] void EndOnHangUp() {
  GiveBackTerminal();
  std::fflush(nullptr);
  _exit(128 + SIGHUP);
}

}  // namespace

int ReadTerminalBytes(u8* buffer, int room, int timeoutMs) {
  ProbeTerminal();
  long long deadline = timeoutMs < 0 ? 0 : NowMs() + timeoutMs;
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      long long left = deadline - NowMs();
      wait = left > 0 ? int(left) : 0;
    }
    pollfd watched[2] = {{tty.fd, POLLIN, 0}, {tty.wake[0], POLLIN, 0}};
    int ready = poll(watched, 2, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      EndOnHangUp();
    }
    if (ready == 0) return 0;
    if (watched[1].revents & POLLIN) {
      if (tty.entered) {
        ShowScreen();
      } else {
        char drain[64];
        while (read(tty.wake[0], drain, sizeof drain) > 0) {
        }
      }
    }
    if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(tty.fd, buffer, size_t(room));
      if (n > 0) return int(n);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      EndOnHangUp();
    }
  }
}

void DiscardTerminalInput() {
  ProbeTerminal();
  tcflush(tty.fd, TCIFLUSH);
}

void EchoCharacter(u8 character) {
  if (video.cursorRow >= kGridRows || video.cursorColumn >= video.columns) return;
  writer.changed = true;
  u16& cell = VisibleMemory()[video.cursorRow * video.columns + video.cursorColumn];
  cell = u16((cell & 0xFF00) | character);
  if (video.cursorColumn + 1 < video.columns) ++video.cursorColumn;
}

void EchoRubout() {
  if (video.cursorColumn == 0 || video.cursorRow >= kGridRows) return;
  writer.changed = true;
  --video.cursorColumn;
  u16& cell = VisibleMemory()[video.cursorRow * video.columns + video.cursorColumn];
  cell = u16((cell & 0xFF00) | 0x20);
}

}  // namespace lnx

// ---- The BIOS video services and the display hardware -----------------------------

u16 EquipmentWord() {
  lnx::ProbeTerminal();
  return lnx::tty.equipment;
}

void SetVideoMode(u8 mode) {
  lnx::ProbeTerminal();
  for (int i = 0; i < lnx::kGridCells; ++i) lnx::video.colour[i] = lnx::kBlankCell;  // page 0, as above
  lnx::video.columns = mode <= 1 ? lnx::kNarrowColumns : lnx::kWideColumns;
  lnx::video.cursorRow = 0;
  lnx::video.cursorColumn = 0;
  lnx::video.cursorShape = lnx::kModeCursorShape;
  lnx::writer.changed = true;
  lnx::AimWrites();
}

u16 ReadCursorShape() {
  lnx::ProbeTerminal();
  return lnx::video.cursorShape;
}

void SetCursorShape(u16 shape) {
  lnx::ProbeTerminal();
  lnx::video.cursorShape = shape;
  lnx::writer.changed = true;
}

void SetCursorPosition(u8 row, u8 column) {
  lnx::ProbeTerminal();
  lnx::video.cursorRow = row;
  lnx::video.cursorColumn = column;
  lnx::writer.changed = true;
}

void SelectVideoMemory(u16 segment) {
  lnx::ProbeTerminal();
  lnx::video.selected = segment;
  lnx::AimWrites();
}

// Stores the cell; writing the last cell of the visible grid shows the screen, since
// every copy of the shadow screen (the whole screen, or the status rows) ends there.
// A cell written beyond the video memory is dropped, as the PC's bus drops it.
void WriteVideoCell(u16 index, u16 cell) {
  using namespace lnx;
  if (index >= video.targetCells) return;
  u16& slot = video.target[index];
  video.differences |= u16(slot ^ cell);
  slot = cell;
  // Until the program first waits for a key there is nothing to show early: the
  // start-up's blank screen and its first page go out together, in one write.
  if (index == video.showAt && tty.entered) ShowScreen();
}

// There is no retrace to wait for on a terminal; the status changes at every read so
// that the copy's two waits for each cell end at once.
bool InRetrace() {
  lnx::video.retrace = !lnx::video.retrace;
  return lnx::video.retrace;
}

// Nothing interrupts the program's own thread here.
void DisableInterrupts() {}
void EnableInterrupts() {}

// The frame is shown at the next wait for input or cell write that completes the grid.
void EndFrame() {}
