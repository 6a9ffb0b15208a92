// The ncursesw backend: the only file that includes the curses header.
// Draws the page image (UTF-8 glyphs, or the line-drawing set where the
// locale has no UTF-8), reads raw bytes and decodes them with KeyDecoder.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1  // curses macros such as timeout() would hit our names
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "runtime/terminal/key_decoder.h"
#include "runtime/terminal/terminal.h"
#include "runtime/text/text.h"

namespace kw {
namespace {

// Set by the signal handlers, acted on by read_key() and draw().
volatile sig_atomic_t g_end_signal = 0;
volatile sig_atomic_t g_resized = 0;
int g_wake[2] = {-1, -1};  // self-pipe: wakes the key wait on a signal

// For the fatal-signal handler, which may only use async-signal-safe calls.
struct termios g_saved_tty;
bool g_have_saved_tty = false;
int g_tty_in = -1, g_tty_out = -1;
char g_reset[256];
std::size_t g_reset_len = 0;

class CursesTerminal;
CursesTerminal* g_active = nullptr;

void on_signal(int sig) {
  int saved = errno;
  if (sig == SIGWINCH)
    g_resized = 1;
  else
    g_end_signal = sig;
  if (g_wake[1] >= 0) {
    ssize_t r = write(g_wake[1], "s", 1);
    (void)r;
  }
  errno = saved;
}

// A crash: put the terminal back as it was, then die of the same signal.
void on_fatal(int sig) {
  if (g_have_saved_tty) tcsetattr(g_tty_in, TCSANOW, &g_saved_tty);
  if (g_reset_len > 0) {
    ssize_t r = write(g_tty_out, g_reset, g_reset_len);
    (void)r;
  }
  raise(sig);  // SA_RESETHAND: the default action now
}

const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Crashes, and SIGQUIT sent from outside: they keep their default action,
// after the terminal is put back.
const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
constexpr int kFatalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

// CGA colour numbers (blue 1, green 2, red 4) to curses colours.
const short kCgaToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Which ways a CP437 frame character (0xB3..0xDA) reaches: up, down, left, right.
enum : uint8_t { U = 1, D = 2, L = 4, R = 8 };
const uint8_t kFrameWays[0xDA - 0xB3 + 1] = {
    U | D,     U | D | L,     U | D | L,     U | D | L, D | L,         D | L,     U | D | L,
    U | D,     D | L,         U | L,         U | L,     U | L,         D | L,     U | R,
    U | L | R, D | L | R,     U | D | R,     L | R,     U | D | L | R, U | D | R, U | D | R,
    U | R,     D | R,         U | L | R,     D | L | R, U | D | R,     L | R,     U | D | L | R,
    U | L | R, U | L | R,     D | L | R,     D | L | R, U | R,         U | R,     D | R,
    D | R,     U | D | L | R, U | D | L | R, U | L,     D | R,
};

chtype frame_acs(uint8_t ways) {
  switch (ways) {
    case U | D:
      return ACS_VLINE;
    case L | R:
      return ACS_HLINE;
    case D | R:
      return ACS_ULCORNER;
    case D | L:
      return ACS_URCORNER;
    case U | R:
      return ACS_LLCORNER;
    case U | L:
      return ACS_LRCORNER;
    case U | D | R:
      return ACS_LTEE;
    case U | D | L:
      return ACS_RTEE;
    case U | L | R:
      return ACS_BTEE;
    case D | L | R:
      return ACS_TTEE;
    default:
      return ACS_PLUS;
  }
}

std::string reset_sequence() {
  std::string s;
  for (const char* cap : {"sgr0", "cnorm", "rmcup"}) {
    const char* v = tigetstr(const_cast<char*>(cap));
    if (v != nullptr && v != reinterpret_cast<const char*>(-1)) s += v;
  }
  return s;
}

class CursesTerminal : public Terminal {
 public:
  CursesTerminal(int in_fd, int out_fd);
  ~CursesTerminal() override;
  void draw(const Page& visible, Cursor cursor) override;
  Key read_key() override;
  std::optional<Key> poll_key() override;
  void bell() override;
  void keep_last_page(int cursor_row) override { keep_row_ = cursor_row; }
  void hold(int ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  void restore();

 private:
  void act_on_signals();
  [[noreturn]] void end(int sig);
  bool ended() const { return g_end_signal != 0; }
  void resize();
  void paint();
  void paint_notice();
  bool big_enough() const { return LINES >= kRows && COLS >= kCols; }
  short pair_for(short fg, short bg);
  void put_cell(int row, int col, uint8_t ch, uint8_t attr);
  chtype narrow_glyph(uint8_t ch) const;

  int in_fd_, out_fd_;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  SCREEN* screen_ = nullptr;
  bool active_ = false;
  bool utf8_ = false;
  bool colors_ = false, colors16_ = false;
  short pairs_[16][8] = {};  // lazily made colour pairs; 0: not yet
  short next_pair_ = 1;

  Page page_{};  // the page to show (kept for redraws after a resize)
  Cursor cursor_;
  bool have_page_ = false;
  Page painted_{};  // what the terminal shows now, to send changed cells only
  bool painted_valid_ = false;
  KeyDecoder decoder_;
  int keep_row_ = -1;  // >= 0: the last page stays on the normal screen

  struct sigaction old_end_[3] = {}, old_winch_ = {}, old_fatal_[kFatalCount] = {};
};

// ESCDELAY as in curses: the wait for the rest of an escape sequence.
// KONTAKTWART_ESC_WARTEN: how long a lone Esc waits for a digit (Esc 1 is
// F1) before it counts as Esc.
KeyDecoder decoder_from_environment() {
  const int sequence = parse_wait_ms(std::getenv("ESCDELAY")).value_or(KeyDecoder::kSequenceWaitMs);
  const int esc =
      parse_wait_ms(std::getenv("KONTAKTWART_ESC_WARTEN")).value_or(KeyDecoder::kEscWaitMs);
  return KeyDecoder(sequence, std::max(esc, sequence));
}

CursesTerminal::CursesTerminal(int in_fd, int out_fd)
    : in_fd_(in_fd), out_fd_(out_fd), decoder_(decoder_from_environment()) {
  if (!isatty(in_fd))
    throw std::runtime_error(
        "Die Standardeingabe ist kein Terminal: KONTAKTWART läuft nur in einem Terminal "
        "(mindestens 80×25 Zeichen).");
  if (!isatty(out_fd))
    throw std::runtime_error(
        "Die Standardausgabe ist kein Terminal: KONTAKTWART läuft nur in einem Terminal "
        "(mindestens 80×25 Zeichen).");
  if (g_active) throw std::runtime_error("Es ist schon ein Terminal geöffnet.");

  std::setlocale(LC_ALL, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0')
    throw std::runtime_error(
        "Die Umgebungsvariable TERM ist nicht gesetzt: der Terminaltyp ist unbekannt.");

  g_have_saved_tty = tcgetattr(in_fd, &g_saved_tty) == 0;
  g_tty_in = in_fd;
  g_tty_out = out_fd;

  int in_dup = dup(in_fd), out_dup = dup(out_fd);
  in_ = in_dup >= 0 ? fdopen(in_dup, "r") : nullptr;
  out_ = out_dup >= 0 ? fdopen(out_dup, "w") : nullptr;
  if (in_ == nullptr || out_ == nullptr) {
    if (in_)
      fclose(in_);
    else if (in_dup >= 0)
      close(in_dup);
    if (out_)
      fclose(out_);
    else if (out_dup >= 0)
      close(out_dup);
    throw std::runtime_error("Das Terminal kann nicht geöffnet werden.");
  }
  screen_ = newterm(term, out_, in_);
  if (screen_ == nullptr) {
    fclose(in_);
    fclose(out_);
    throw std::runtime_error(std::string("Der Terminaltyp \"") + term + "\" ist unbekannt (TERM).");
  }
  set_term(screen_);
  // Without cursor addressing every write would land on the last line.
  const char* cup = tigetstr(const_cast<char*>("cup"));
  if (cup == nullptr || cup == reinterpret_cast<const char*>(-1)) {
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    fclose(in_);
    fclose(out_);
    throw std::runtime_error(std::string("Der Terminaltyp \"") + term +
                             "\" kann den Cursor nicht an eine Stelle des Schirms setzen: "
                             "KONTAKTWART braucht ein Terminal mit Cursorsteuerung (etwa "
                             "TERM=xterm oder TERM=linux).");
  }
  active_ = true;
  g_active = this;
  g_end_signal = 0;  // a new terminal starts a new run

  cbreak();  // keys one by one
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // Ctrl-S and Ctrl-Q must not stop the output; Ctrl-C and Ctrl-\ are keys
  // (PgDn and F1), not signals. Ctrl-Z still suspends.
  struct termios t;
  if (tcgetattr(in_fd, &t) == 0) {
    t.c_iflag &= ~static_cast<tcflag_t>(IXON);
    t.c_cc[VINTR] = _POSIX_VDISABLE;
    t.c_cc[VQUIT] = _POSIX_VDISABLE;
    tcsetattr(in_fd, TCSANOW, &t);
    def_prog_mode();
  }
  if (has_colors()) {
    start_color();
    colors_ = true;
    colors16_ = COLORS >= 16;
  }
  curs_set(1);

  std::string reset = reset_sequence();
  g_reset_len = std::min(reset.size(), sizeof g_reset);
  std::memcpy(g_reset, reset.data(), g_reset_len);

  if (g_wake[0] < 0 && pipe(g_wake) == 0) {
    for (int fd : g_wake) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  struct sigaction sa = {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(kEndSignals[i], &sa, &old_end_[i]);
  sigaction(SIGWINCH, &sa, &old_winch_);
  struct sigaction fatal = {};
  fatal.sa_handler = on_fatal;
  fatal.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&fatal.sa_mask);
  for (int i = 0; i < kFatalCount; ++i) {
    sigaction(kFatalSignals[i], nullptr, &old_fatal_[i]);
    // A quit signal the caller chose to ignore stays ignored.
    if (kFatalSignals[i] == SIGQUIT && old_fatal_[i].sa_handler == SIG_IGN) continue;
    sigaction(kFatalSignals[i], &fatal, nullptr);
  }

  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    at_exit_registered = true;
    std::atexit([] {
      if (g_active) g_active->restore();
    });
  }
  resize();  // take the size the terminal has now
}

CursesTerminal::~CursesTerminal() {
  restore();
  if (screen_) delscreen(screen_);
  if (in_) fclose(in_);
  if (out_) fclose(out_);
}

// The page as lines of plain text for the normal screen: the locale's
// glyphs (frames as + - | without UTF-8), trailing blanks left out.
std::string page_as_text(const Page& page, bool utf8) {
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    std::string row;
    for (int c = 0; c < kCols; ++c) row += static_cast<char>(page[(r * kCols + c) * 2]);
    row = row.substr(0, row.find_last_not_of(std::string(" \0\xFF", 3)) + 1);
    if (utf8) {
      out += text::to_utf8(row);
    } else {
      for (unsigned char ch : row) {
        if (ch >= 0x20 && ch < 0x7F)
          out += static_cast<char>(ch);
        else if (ch >= 0xB3 && ch <= 0xDA) {
          uint8_t w = kFrameWays[ch - 0xB3];
          out += w == (U | D) ? '|' : w == (L | R) ? '-' : '+';
        } else {
          unsigned char base = text::base_letter(ch);
          out += base >= 0x20 && base < 0x7F ? static_cast<char>(base) : ' ';
        }
      }
    }
    if (r < kRows - 1) out += "\r\n";
  }
  return out;
}

void CursesTerminal::restore() {
  if (!active_) return;
  active_ = false;
  set_term(screen_);
  endwin();
  if (keep_row_ >= 0 && keep_row_ < kRows && have_page_) {
    // endwin left the alternate screen: the last page again on the normal
    // one, then up to the row the cursor belongs on.
    std::string s = page_as_text(page_, utf8_);
    s += "\r";
    const int up = kRows - 1 - keep_row_;
    const char* cuu = tigetstr(const_cast<char*>("cuu"));
    if (up > 0 && cuu != nullptr && cuu != reinterpret_cast<const char*>(-1)) {
      s += tiparm(cuu, up);
    } else {
      const char* cuu1 = tigetstr(const_cast<char*>("cuu1"));
      for (int i = 0; i < up && cuu1 != nullptr && cuu1 != reinterpret_cast<const char*>(-1); ++i)
        s += cuu1;
    }
    fputs(s.c_str(), out_);
  }
  fflush(out_);
  for (int i = 0; i < 3; ++i) sigaction(kEndSignals[i], &old_end_[i], nullptr);
  sigaction(SIGWINCH, &old_winch_, nullptr);
  for (int i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &old_fatal_[i], nullptr);
  g_have_saved_tty = false;
  g_reset_len = 0;
  if (g_active == this) g_active = nullptr;
}

// The run ends: the terminal is put back at once, the program unwinds.
// The flag stays set, so every later key wait ends the same way.
void CursesTerminal::end(int sig) {
  if (g_end_signal == 0) g_end_signal = sig;
  restore();
  throw Interrupted{g_end_signal};
}

void CursesTerminal::act_on_signals() {
  if (ended()) end(g_end_signal);
  if (g_resized) {
    g_resized = 0;
    resize();
    paint();
  }
}

void CursesTerminal::resize() {
  struct winsize ws = {};
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resize_term(ws.ws_row, ws.ws_col);
  painted_valid_ = false;
}

short CursesTerminal::pair_for(short fg, short bg) {
  short& p = pairs_[fg][bg];
  if (p == 0) {
    if (next_pair_ >= COLOR_PAIRS) return 0;  // out of pairs: the terminal's default colours
    init_pair(
        next_pair_,
        colors16_ ? static_cast<short>(kCgaToCurses[fg & 7] + (fg & 8)) : kCgaToCurses[fg & 7],
        kCgaToCurses[bg]);
    p = next_pair_++;
  }
  return p;
}

// Without UTF-8: the line-drawing set for frames (curses falls back to
// + - | itself where the terminal has none), plain ASCII for the rest.
chtype CursesTerminal::narrow_glyph(uint8_t ch) const {
  if (ch >= 0x20 && ch < 0x7F) return ch;
  if (ch >= 0xB3 && ch <= 0xDA) return frame_acs(kFrameWays[ch - 0xB3]);
  switch (ch) {
    case 0xB0:
    case 0xB1:
    case 0xB2:
      return ACS_CKBOARD;
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
    case 0xFE:
      return ACS_BLOCK;
    case 0x10:
    case 0x1A:
      return '>';
    case 0x11:
    case 0x1B:
      return '<';
    case 0x18:
    case 0x1E:
      return '^';
    case 0x19:
    case 0x1F:
      return 'v';
    case 0x00:
    case 0xFF:
      return ' ';
    case 0xE1:
      return 's';
    case 0xF8:
      return ACS_DEGREE;
    default:
      break;
  }
  // A character the locale itself can show in one byte (Latin-1 and the like).
  char buf[MB_LEN_MAX];
  std::mbstate_t st{};
  std::size_t n = std::wcrtomb(buf, static_cast<wchar_t>(text::kGlyph[ch]), &st);
  if (n == 1) return static_cast<unsigned char>(buf[0]);
  unsigned char base = text::base_letter(ch);
  return base < 0x80 && base >= 0x20 ? base : '?';
}

void CursesTerminal::put_cell(int row, int col, uint8_t ch, uint8_t attr) {
  short fg = attr & 15, bg = (attr >> 4) & 7;
  attr_t a = A_NORMAL;
  short pair = 0;
  if (colors_) {
    pair = pair_for(colors16_ ? fg : static_cast<short>(fg & 7), bg);
    if (!colors16_ && (fg & 8)) a |= A_BOLD;
  } else {
    if (bg != 0) a |= A_REVERSE;
    if (fg & 8) a |= A_BOLD;
  }
  if (attr & 0x80) a |= A_BLINK;
  if (utf8_) {
    wchar_t w[2] = {static_cast<wchar_t>(text::kGlyph[ch]), 0};
    cchar_t cc;
    setcchar(&cc, w, a, pair, nullptr);
    mvadd_wch(row, col, &cc);
  } else {
    mvaddch(row, col, narrow_glyph(ch) | a | COLOR_PAIR(pair));
  }
}

void CursesTerminal::paint_notice() {
  const std::string msg = utf8_ ? "Das Fenster ist zu klein: mindestens 80×25 Zeichen nötig."
                                : "Das Fenster ist zu klein: mindestens 80x25 Zeichen noetig.";
  erase();
  attrset(A_NORMAL);
  curs_set(0);
  // Word-wrapped to the width there is; at 1×1 only its first letter shows.
  int width = std::max(COLS, 1), row = 0;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < msg.size();) {
    std::size_t j = msg.find(' ', i);
    if (j == std::string::npos) j = msg.size();
    words.push_back(msg.substr(i, j - i));
    i = j + 1;
  }
  auto glyphs = [](const std::string& s) {
    int n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  };
  std::string line;
  auto put_line = [&] {
    if (row < LINES && !line.empty()) mvaddstr(row, 0, line.c_str());
    ++row;
    line.clear();
  };
  for (std::string w : words) {
    while (glyphs(w) > width) {  // a word longer than the window
      if (!line.empty()) put_line();
      std::size_t cut = 0;
      for (int n = 0; cut < w.size() && n < width; ++n) {
        ++cut;
        while (cut < w.size() && (static_cast<unsigned char>(w[cut]) & 0xC0) == 0x80) ++cut;
      }
      line = w.substr(0, cut);
      put_line();
      w = w.substr(cut);
    }
    if (w.empty()) continue;
    if (!line.empty() && glyphs(line) + 1 + glyphs(w) > width) put_line();
    line += line.empty() ? w : " " + w;
  }
  put_line();
  refresh();
}

void CursesTerminal::paint() {
  if (!active_) return;
  if (!big_enough()) {
    paint_notice();
    painted_valid_ = false;
    return;
  }
  if (!painted_valid_) erase();  // also the part of a larger window beyond 80×25
  if (have_page_) {
    for (int r = 0; r < kRows; ++r) {
      int off = r * kCols * 2;
      if (painted_valid_ && std::memcmp(&page_[off], &painted_[off], kCols * 2) == 0) continue;
      for (int c = 0; c < kCols; ++c) {
        int o = off + c * 2;
        if (painted_valid_ && page_[o] == painted_[o] && page_[o + 1] == painted_[o + 1]) continue;
        put_cell(r, c, page_[o], page_[o + 1]);
      }
    }
    painted_ = page_;
  }
  painted_valid_ = true;
  if (cursor_.visible) {
    curs_set(1);
    move(std::clamp(cursor_.row, 0, kRows - 1), std::clamp(cursor_.col, 0, kCols - 1));
  } else {
    curs_set(0);
  }
  refresh();
}

void CursesTerminal::draw(const Page& visible, Cursor cursor) {
  // Once ended, drawing does nothing: the program may still write its
  // files (and so the page) on its way out.
  if (ended() && !active_) return;
  act_on_signals();
  page_ = visible;
  cursor_ = cursor;
  have_page_ = true;
  paint();
}

void CursesTerminal::bell() { beep(); }

Key CursesTerminal::read_key() {
  for (;;) {
    act_on_signals();
    if (auto k = decoder_.take()) {
      if (!big_enough()) continue;  // keys for a screen nobody can see are dropped
      return *k;
    }
    struct pollfd fds[2] = {{in_fd_, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    int n = poll(fds, g_wake[0] >= 0 ? 2 : 1, decoder_.waiting() ? decoder_.wait_ms() : -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      end(SIGHUP);
    }
    if (n == 0) {
      decoder_.timeout();
      continue;
    }
    if (g_wake[0] >= 0 && (fds[1].revents & POLLIN)) {
      char buf[64];
      while (read(g_wake[0], buf, sizeof buf) > 0) {
      }
    }
    if (fds[0].revents & POLLIN) {
      unsigned char buf[256];
      ssize_t got = read(in_fd_, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) end(SIGHUP);  // the terminal is gone
      for (ssize_t i = 0; i < got; ++i) decoder_.feed(buf[i]);
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      end(SIGHUP);
    }
  }
}

std::optional<Key> CursesTerminal::poll_key() {
  act_on_signals();
  for (;;) {
    if (auto k = decoder_.take()) {
      if (big_enough()) return k;
      continue;
    }
    struct pollfd fd = {in_fd_, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0 || !(fd.revents & POLLIN)) return std::nullopt;
    unsigned char buf[256];
    ssize_t got = read(in_fd_, buf, sizeof buf);
    if (got <= 0) return std::nullopt;  // the next key wait tells a terminal that is gone
    for (ssize_t i = 0; i < got; ++i) decoder_.feed(buf[i]);
  }
}

}  // namespace

std::unique_ptr<Terminal> make_curses_terminal(int in_fd, int out_fd) {
  return std::make_unique<CursesTerminal>(in_fd, out_fd);
}

std::unique_ptr<Terminal> make_curses_terminal() {
  return make_curses_terminal(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace kw
