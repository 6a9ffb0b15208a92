// The seam to the outside: the only thing that touches the real terminal.
// Keys arrive decoded; the page image goes out.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen/screen.h"

namespace kw {

// Last-key codes the program compares against, and the codes of the other
// keys the form edit needs.
namespace key {
inline constexpr int kHome = 1;
inline constexpr int kPgDn = 3;
inline constexpr int kRight = 4;
inline constexpr int kUp = 5;
inline constexpr int kEnd = 6;
inline constexpr int kDel = 7;
inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kEnter = 13;
inline constexpr int kPgUp = 18;
inline constexpr int kLeft = 19;
inline constexpr int kIns = 22;
inline constexpr int kCtrlW = 23;
inline constexpr int kDown = 24;
inline constexpr int kEsc = 27;
inline constexpr int kF1 = 28;
// F2..F10 before programming: -1 .. -9 (F2 = -1, F10 = -9).
inline constexpr int kF2 = -1;
inline constexpr int kF10 = -9;
inline constexpr int fn(int n) { return -(n - 1); }  // fn(2) == kF2
}  // namespace key

struct Key {
  int code = 0;  // a printable key: its CP437 byte (32..255); else a key:: code
  bool operator==(const Key&) const = default;
};

struct Cursor {
  int row = 0, col = 0;
  bool visible = true;
};

// What the program draws on and reads keys from. Both calls may throw
// Interrupted (the run is to end); nothing else leaves them.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // Shows the page image with the cursor. Returns at once; the terminal
  // keeps no screen state the program relies on.
  virtual void draw(const Page& visible, Cursor cursor) = 0;
  // Blocks until a key; escape sequences arrive decoded as one key.
  virtual Key read_key() = 0;
  // A key if one has come, without waiting (while the program waits for
  // something else, such as a print command). May throw Interrupted.
  virtual std::optional<Key> poll_key() { return std::nullopt; }
  virtual void bell() {}
  // Waits ms milliseconds with what was drawn last standing (the stages
  // of a growing box); a terminal nobody watches need not wait.
  virtual void hold(int /*ms*/) {}
  // The run has ended normally: when the terminal is put back, the page
  // last drawn is written once more to the normal screen (all 25 rows) and
  // the cursor left at the start of row cursor_row of them, where the
  // shell's prompt then appears.
  virtual void keep_last_page(int /*cursor_row*/) {}
};

// The run is to end on a signal (SIGINT, SIGTERM or SIGHUP; SIGHUP also
// when the terminal went away). Thrown out of read_key() and draw() with
// the terminal already put back; main catches it, keeps the files valid
// and returns 128 + signal. Deliberately no std::exception: the program's
// handlers for its own errors must not stop it on the way out.
struct Interrupted {
  int signal = 0;
};

// Thrown by the headless terminal when the program waits for a key and the
// queue is empty: a test then fails instead of hanging. No std::exception,
// for the same reason as Interrupted.
class KeysExhausted {
 public:
  const char* what() const noexcept {
    return "Tastenpuffer leer: das Programm wartet auf eine Taste";
  }
};

// For tests: keys from a queue, the page image out. Never throws
// Interrupted.
class HeadlessTerminal : public Terminal {
 public:
  void draw(const Page& visible, Cursor cursor) override;  // kept as last_page()
  Key read_key() override;                 // the next queued key; KeysExhausted when there is none
  std::optional<Key> poll_key() override;  // the next queued key, if any
  void bell() override { ++bells_; }
  void hold(int ms) override;  // counted and recorded, never waited

  // From now on every draw is kept in order (and every hold as a marker).
  void record_draws() { recording_ = true; }
  struct Drawn {
    Page page;
    int hold_ms = 0;  // > 0: not a draw but a hold
  };
  const std::vector<Drawn>& recorded() const { return record_; }

  void push(Key k) { keys_.push_back(k); }
  void push(int code) { keys_.push_back(Key{code}); }
  void type(std::string_view cp437);  // each byte one key
  // Bytes as a terminal sends them (UTF-8, escape sequences, control
  // keys), decoded as the terminal backend decodes them; a lone Esc at the
  // end counts once the escape wait is over.
  void press(std::string_view bytes);
  std::size_t pending() const { return keys_.size(); }

  const Page& last_page() const { return last_; }
  Cursor last_cursor() const { return cursor_; }
  int draws() const { return draws_; }
  int bells() const { return bells_; }

 private:
  std::deque<Key> keys_;
  Page last_{};
  Cursor cursor_;
  int draws_ = 0;
  int bells_ = 0;
  bool recording_ = false;
  std::vector<Drawn> record_;
};

// The ncursesw backend (runtime/terminal/curses_terminal.cc). Throws
// std::runtime_error with a German message (UTF-8, for stderr) when standard
// input or output is not a terminal, TERM is unset, unknown or a terminal
// that cannot place the cursor (TERM=dumb), or another
// such terminal is open; the caller prints it and ends with exit code 2.
// Puts the terminal back when destroyed, at exit, and on crashes alike:
// SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGQUIT put it back, then
// take their default action. Ctrl-C and Ctrl-\ raise no signal: they are
// keys (codes 3 and 28).
// SIGINT, SIGTERM and SIGHUP from outside only set a flag; the next key
// wait or draw puts the terminal back and throws Interrupted. From then on draw() does
// nothing and read_key() throws Interrupted again.
// Needs at least 80x25 cells: a smaller window shows a notice instead of the
// page, and keys typed meanwhile are dropped. The rest of an escape
// sequence is waited for 40 ms (ESCDELAY, in ms, as in curses); a lone Esc
// counts after 0.79 s, the time to type a digit for Esc 1 = F1
// (KONTAKTWART_ESC_WARTEN, in ms, shortens it).
std::unique_ptr<Terminal> make_curses_terminal();
// The same on given descriptors (a pseudo-terminal, for the benchmark).
std::unique_ptr<Terminal> make_curses_terminal(int in_fd, int out_fd);

}  // namespace kw
