// The Linux terminal as the PC's text screen, through ncursesw.
//
// The program writes cells into a model of text video memory (B800h and B000h) as it
// would on the PC; this file shows the visible part of that memory on the controlling
// terminal (/dev/tty, not standard output, so that `pager FILE > log` still shows the
// file). The grid of columns x 25 cells sits at the top left; cell bytes become the
// Unicode glyphs of code page 437 and attributes the PC's sixteen colours. The screen
// is brought up to date when the program waits for input, and whenever the last cell
// of the grid is written, which every copy of the shadow screen ends with; ncurses
// then sends only what changed.
//
// The terminal is opened lazily: the first display call opens /dev/tty and decides
// the display kind without writing anything, and only the first showing of the screen
// takes the terminal over (alternate screen, keyboard modes, alternate scroll for the
// mouse wheel). So a program that ends before it shows anything (a file that is not
// found) leaves the terminal untouched. At every end, by EndProgram or by a signal,
// the terminal is given back exactly as it was found.
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display.h"
#include "platform/host/cp437.h"
#include "platform/host/host.h"
#include "platform/host/terminal.h"

namespace host {
namespace {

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
constexpr short kAnsiColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                  COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

enum class DisplayKind : u8 { kColour80, kColour40, kMono };

// ---- State ---------------------------------------------------------------------

// The terminal device and what was decided about it.
struct Terminal {
  bool probed;
  bool entered;                // taken over: to be given back at the end
  int fd;                      // /dev/tty
  DisplayKind kind;            // fixed from the probe on
  u16 equipment;               // the equipment word that the kind gives
  KeyTable keys;
  SCREEN* screen;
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
  int columns;          // 80, or 40 after mode 1
  u16 cursorShape;      // start scan line << 8 | end scan line
  u8 cursorRow;
  u8 cursorColumn;
  bool retrace;         // toggles at every status read
};
Video video = {};

// What the terminal shows of the grid: the cell in the low 16 bits and kShownValid,
// or 0 where the terminal's content is not known.
constexpr u32 kShownValid = 0x10000;
u32 shown[kGridCells];
bool shownCursorVisible;

// How each attribute byte is drawn: ncurses attributes, colour pair, and whether the
// attribute hides its character (monochrome 00h and the like).
struct CellLook {
  attr_t attributes;
  short pair;
  bool invisible;
};
CellLook looks[256];

// ---- Signals -------------------------------------------------------------------

// Signals that end the program: Ctrl-C, Ctrl-\, kill and hangup.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Signals whose handlers write to the terminal; held back while ncurses writes, so
// that their bytes never land inside an escape sequence of the screen update.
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

// The glyphs need a UTF-8 locale for ncursesw. Where the user's locale is another,
// C.UTF-8 is taken: today's terminals speak UTF-8.
void ChooseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) Fail("no UTF-8 locale to show the screen's characters (C.UTF-8 is missing)");
}

// The terminal's size from the device, or from its description when the device
// does not know.
void TerminalSize(const TerminalFacts& facts, int* rows, int* columns) {
  winsize size = {};
  if (ioctl(tty.fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    *rows = size.ws_row;
    *columns = size.ws_col;
  } else {
    *rows = facts.rowCount;
    *columns = facts.columnCount;
  }
}

// ---- Taking the terminal over ----------------------------------------------------

// Appends a terminal capability to a byte buffer without its padding ($<...>), which
// only tputs understands.
void AppendCapability(char* buffer, int size, int* length, const char* capability) {
  if (capability == nullptr || capability == reinterpret_cast<char*>(-1)) return;
  for (const char* p = capability; *p && *length < size - 1; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    buffer[(*length)++] = *p;
  }
}

void AppendCapabilityNamed(char* buffer, int size, int* length, const char* name) {
  AppendCapability(buffer, size, length, tigetstr(name));
}

// Builds the bytes that give the terminal back and those that take it over again;
// the cursor goes to the bottom left of the current size, as curses leaves it.
void PrepareLeavingBytes() {
  tty.leaveLength = 0;
  int size = int(sizeof tty.leave);
  AppendCapability(tty.leave, size, &tty.leaveLength, kAlternateScrollOff);
  AppendCapabilityNamed(tty.leave, size, &tty.leaveLength, "rmkx");
  AppendCapabilityNamed(tty.leave, size, &tty.leaveLength, "sgr0");
  AppendCapabilityNamed(tty.leave, size, &tty.leaveLength, "cnorm");
  const char* move = tigetstr("cup");
  if (move != nullptr && move != reinterpret_cast<char*>(-1)) {
    AppendCapability(tty.leave, size, &tty.leaveLength, tiparm(move, LINES - 1, 0));
  }
  AppendCapabilityNamed(tty.leave, size, &tty.leaveLength, "rmcup");

  tty.modesOnLength = 0;
  size = int(sizeof tty.modesOn);
  AppendCapabilityNamed(tty.modesOn, size, &tty.modesOnLength, "smkx");
  AppendCapability(tty.modesOn, size, &tty.modesOnLength, kAlternateScrollOn);

  tty.reenterLength = 0;
  size = int(sizeof tty.reenter);
  AppendCapabilityNamed(tty.reenter, size, &tty.reenterLength, "smcup");
  AppendCapability(tty.reenter, size, &tty.reenterLength, tty.modesOn);

  tty.hideCursorLength = 0;
  AppendCapabilityNamed(tty.hideCursor, int(sizeof tty.hideCursor), &tty.hideCursorLength, "civis");
}

// How an attribute looks on a terminal without colours, after the monochrome
// adapter: a light background as reverse video, foreground 1 on black underlined,
// intensity as bold, bit 7 as blink, and black on black not shown.
CellLook MonochromeLook(u8 attribute) {
  int foreground = attribute & 7;
  int background = (attribute >> 4) & 7;
  CellLook look = {A_NORMAL, 0, foreground == 0 && background == 0};
  if (background == 7) {
    look.attributes |= A_REVERSE;
  } else if (foreground == 1) {
    look.attributes |= A_UNDERLINE;
  }
  if (attribute & 0x08) look.attributes |= A_BOLD;
  if (attribute & 0x80) look.attributes |= A_BLINK;
  return look;
}

// Sets up colour pairs for the attributes: one pair for each foreground and
// background. With sixteen colours the bright foregrounds are the terminal's bright
// colours; with eight, bold. Pair 0 stays the terminal's own colours, so that the area
// around the grid keeps them; a terminal with too few pairs for that gets pair 0 as
// light grey on black, the PC's blank, instead.
void PrepareColours() {
  if (tty.kind == DisplayKind::kMono) {
    for (int a = 0; a < 256; ++a) looks[a] = MonochromeLook(u8(a));
    return;
  }
  start_color();
  bool sixteen = COLORS >= 16 && COLOR_PAIRS > 8 * 16;
  int shades = sixteen ? 16 : 8;
  bool ownPairs = COLOR_PAIRS > 8 * shades;
  if (ownPairs) {
    use_default_colors();
  } else {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  }
  constexpr int kGreyOnBlack = 0 * 8 + 7;  // the pair index of 07h with eight shades
  for (int a = 0; a < 256; ++a) {
    int foreground = a & 15;
    int background = (a >> 4) & 7;
    short terminalForeground = short(kAnsiColour[foreground & 7] + (sixteen && (foreground & 8) ? 8 : 0));
    int index = background * shades + (sixteen ? foreground : foreground & 7);
    short pair = short(index + 1);
    if (!ownPairs) pair = short(index == kGreyOnBlack ? 0 : index == 0 ? kGreyOnBlack : index);
    if (pair != 0) init_pair(pair, terminalForeground, kAnsiColour[background]);
    attr_t attributes = A_NORMAL;
    if (!sixteen && (foreground & 8)) attributes |= A_BOLD;
    if (a & 0x80) attributes |= A_BLINK;
    looks[a] = {attributes, pair, false};
  }
}

// Takes the terminal over: ncurses on /dev/tty, keyboard modes (no echo, no line
// editing, no flow control, Enter as CR, but Ctrl-C, Ctrl-\ and Ctrl-Z as signals),
// the keypad's application mode so that keys send what the description says, and
// alternate scroll.
void EnterTerminal() {
  SignalGuard guard;
  tcgetattr(tty.fd, &tty.original);
  int own = dup(tty.fd);
  FILE* stream = own < 0 ? nullptr : fdopen(own, "r+");
  if (stream == nullptr) Fail("cannot open the terminal for ncurses");
  use_env(FALSE);  // the size is the device's, not that of LINES and COLUMNS
  use_tioctl(TRUE);
  tty.screen = newterm(nullptr, stream, stream);
  if (tty.screen == nullptr) Fail("the terminal cannot be set up by ncurses");
  set_term(tty.screen);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  termios modes;
  tcgetattr(tty.fd, &modes);
  modes.c_iflag &= ~tcflag_t(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
  modes.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
  modes.c_lflag |= ISIG;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(tty.fd, TCSANOW, &modes);
  tty.program = modes;
  def_prog_mode();

  PrepareColours();
  idlok(stdscr, TRUE);  // lets a move by one line scroll the terminal rather than repaint
  scrollok(stdscr, FALSE);
  typeahead(-1);
  leaveok(stdscr, TRUE);
  curs_set(0);
  tty.cursorHidden = true;
  shownCursorVisible = false;
  PrepareLeavingBytes();
  for (u32& cell : shown) cell = 0;
  tty.entered = true;

  // The alternate screen, cleared; then the modes that ncurses does not set itself
  // (it would set the keypad mode only for its own key reading).
  wnoutrefresh(stdscr);
  doupdate();
  WriteAll(tty.fd, tty.modesOn, tty.modesOnLength);
}

// After a resize or a suspension: the terminal's new size, and a full repaint.
void AdoptNewSize() {
  char drain[64];
  while (read(tty.wake[0], drain, sizeof drain) > 0) {
  }
  tty.repaint = 0;
  winsize size = {};
  if (ioctl(tty.fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) resizeterm(size.ws_row, size.ws_col);
  werase(stdscr);
  clearok(curscr, TRUE);
  for (u32& cell : shown) cell = 0;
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

}  // namespace

// ---- Probing -------------------------------------------------------------------

void ProbeTerminal() {
  if (tty.probed) return;
  tty.probed = true;
  tty.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty.fd < 0) Fail("no terminal to show the screen on (/dev/tty cannot be opened)");
  ChooseUtf8Locale();
  TerminalFacts facts = {};
  const char* name = std::getenv("TERM");
  static char message[160];
  if (!ReadTerminalDescription(tty.fd, &facts, &tty.keys)) {
    if (name == nullptr || *name == 0) Fail("TERM is not set: the terminal type is unknown");
    std::snprintf(message, sizeof message, "unknown terminal type '%.100s'", name);
    Fail(message);
  }
  if (!facts.placesCursor) {
    std::snprintf(message, sizeof message, "the terminal type '%.100s' cannot place the cursor", name ? name : "");
    Fail(message);
  }
  int rows = 0;
  int columns = 0;
  TerminalSize(facts, &rows, &columns);
  if (rows < kMinimumRows || columns < kMinimumColumns) {
    std::snprintf(message, sizeof message, "the terminal has %d columns and %d rows; the screen needs at least %d columns and %d rows",
                  columns, rows, kMinimumColumns, kMinimumRows);
    Fail(message);
  }
  bool colours = facts.setsColours && facts.colourCount >= 8 && facts.pairCount >= 64;
  if (!colours) {
    tty.kind = DisplayKind::kMono;
    tty.equipment = kEquipmentMono;
  } else if (columns >= kWideColumns) {
    tty.kind = DisplayKind::kColour80;
    tty.equipment = kEquipmentColour80;
  } else {
    tty.kind = DisplayKind::kColour40;
    tty.equipment = kEquipmentColour40;
  }

  // Video memory as the display was found: blank; the cursor as a mode set leaves it.
  for (u16& cell : video.colour) cell = kBlankCell;
  for (u16& cell : video.mono) cell = kBlankCell;
  video.selected = VisibleSegment();
  video.columns = tty.kind == DisplayKind::kColour40 ? kNarrowColumns : kWideColumns;
  video.cursorShape = kModeCursorShape;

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
  if (!tty.entered) EnterTerminal();
  SignalGuard guard;
  if (tty.repaint) AdoptNewSize();

  const u16* memory = VisibleMemory();
  int rows = LINES < kGridRows ? LINES : kGridRows;
  int columns = COLS < video.columns ? COLS : video.columns;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      u16 cell = memory[r * video.columns + c];
      u32& known = shown[r * kWideColumns + c];
      if (known == (kShownValid | cell)) continue;
      known = kShownValid | cell;
      const CellLook& look = looks[cell >> 8];
      wchar_t glyph[2] = {wchar_t(look.invisible ? U' ' : kCp437Glyphs[cell & 0xFF]), 0};
      cchar_t drawn;
      setcchar(&drawn, glyph, look.attributes, look.pair, nullptr);
      mvwadd_wchnstr(stdscr, r, c, &drawn, 1);
    }
  }

  bool visible = CursorVisible(video.cursorShape) && video.cursorRow < rows && video.cursorColumn < columns;
  if (visible != shownCursorVisible) {
    curs_set(visible ? 1 : 0);
    leaveok(stdscr, visible ? FALSE : TRUE);
    shownCursorVisible = visible;
    tty.cursorHidden = !visible;
  }
  if (visible) wmove(stdscr, video.cursorRow, video.cursorColumn);
  wnoutrefresh(stdscr);
  doupdate();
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
  u16& cell = VisibleMemory()[video.cursorRow * video.columns + video.cursorColumn];
  cell = u16((cell & 0xFF00) | character);
  if (video.cursorColumn + 1 < video.columns) ++video.cursorColumn;
}

void EchoRubout() {
  if (video.cursorColumn == 0 || video.cursorRow >= kGridRows) return;
  --video.cursorColumn;
  u16& cell = VisibleMemory()[video.cursorRow * video.columns + video.cursorColumn];
  cell = u16((cell & 0xFF00) | 0x20);
}

}  // namespace host

// ---- The BIOS video services and the display hardware -----------------------------

u16 EquipmentWord() {
  host::ProbeTerminal();
  return host::tty.equipment;
}

void SetVideoMode(u8 mode) {
  host::ProbeTerminal();
  for (u16& cell : host::video.colour) cell = host::kBlankCell;
  host::video.columns = mode <= 1 ? host::kNarrowColumns : host::kWideColumns;
  host::video.cursorRow = 0;
  host::video.cursorColumn = 0;
  host::video.cursorShape = host::kModeCursorShape;
}

u16 ReadCursorShape() {
  host::ProbeTerminal();
  return host::video.cursorShape;
}

void SetCursorShape(u16 shape) {
  host::ProbeTerminal();
  host::video.cursorShape = shape;
}

void SetCursorPosition(u8 row, u8 column) {
  host::ProbeTerminal();
  host::video.cursorRow = row;
  host::video.cursorColumn = column;
}

void SelectVideoMemory(u16 segment) {
  host::ProbeTerminal();
  host::video.selected = segment;
}

// Stores the cell; writing the last cell of the visible grid shows the screen, since
// every copy of the shadow screen (the whole screen, or the status rows) ends there.
void WriteVideoCell(u16 index, u16 cell) {
  using namespace host;
  if (video.selected == kMonoSegment) {
    if (index < kMonoCells) video.mono[index] = cell;
  } else if (index < kColourCells) {
    video.colour[index] = cell;
  }
  if (video.selected == VisibleSegment() && index == video.columns * kGridRows - 1) ShowScreen();
}

// There is no retrace to wait for on a terminal; the status changes at every read so
// that the copy's two waits for each cell end at once.
bool InRetrace() {
  host::video.retrace = !host::video.retrace;
  return host::video.retrace;
}

// Nothing interrupts the program's own thread here.
void DisableInterrupts() {}
void EnableInterrupts() {}
