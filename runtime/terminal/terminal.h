// The seam to the outside: the only thing that touches the real terminal.
// Keys arrive decoded; the page image goes out.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>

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

class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual void draw(const Page& visible, Cursor cursor) = 0;
  virtual Key read_key() = 0;  // blocks until a key
  virtual void bell() {}
};

// Thrown by the headless terminal when the program waits for a key and the
// queue is empty: a test then fails instead of hanging.
class KeysExhausted : public std::runtime_error {
 public:
  KeysExhausted() : std::runtime_error("Tastenpuffer leer: das Programm wartet auf eine Taste") {}
};

// For tests: keys from a queue, the page image out.
class HeadlessTerminal : public Terminal {
 public:
  void draw(const Page& visible, Cursor cursor) override;
  Key read_key() override;  // KeysExhausted when the queue is empty
  void bell() override { ++bells_; }

  void push(Key k) { keys_.push_back(k); }
  void push(int code) { keys_.push_back(Key{code}); }
  void type(std::string_view cp437);  // each byte one key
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
};

// The ncursesw backend (terminal/curses_terminal.cc). Throws
// std::runtime_error with a German message (UTF-8, for stderr) when standard
// input or output is not a terminal or TERM is unknown; the caller prints it
// and ends with exit code 2. Restores the terminal when destroyed, at exit,
// and on crashes and Ctrl-\ (SIGSEGV, SIGABRT, SIGQUIT ...: restored, then
// the default action).
// SIGINT, SIGTERM and SIGHUP (and a terminal that goes away) only set a flag:
// the next key wait or draw restores the terminal and ends the process with
// std::exit(128 + signal number); no exception reaches the program. Tables
// must have written their changes by then (they write at every change).
// Needs at least 80x25 cells: a smaller window shows a notice instead of the
// page, and keys typed meanwhile are dropped. The escape wait is 40 ms.
// One such terminal at a time.
std::unique_ptr<Terminal> make_curses_terminal();
// The same on given descriptors (a pseudo-terminal, for the benchmark).
std::unique_ptr<Terminal> make_curses_terminal(int in_fd, int out_fd);

}  // namespace kw
