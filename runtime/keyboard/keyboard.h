// The key wait: programmed function keys, the last-key code, and F1 bound
// to a procedure that runs during any key wait or form edit.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <string>

#include "runtime/terminal/display.h"
#include "runtime/terminal/terminal.h"

namespace kw {

class Keyboard {
 public:
  Keyboard(Terminal& terminal, Display& display);

  // Wait for one key (the screen is drawn first). F1 runs the F1 hook and
  // the wait goes on. Returns the key's character as a one-character CP437
  // text (codes 32..255), or "" for a key without one. Sets last_key().
  std::string wait();
  // The next key for the form edit: same handling of F1 and of programmed
  // keys, the key itself returned. Sets last_key().
  Key next();
  int last_key() const { return last_; }
  // The terminal behind the keys (the form edit rings its bell).
  Terminal& terminal() { return terminal_; }

  // F2..F10 type text when pressed; ";" in it types Enter.
  void set_function_key(int n, std::string cp437_text);
  // Runs when F1 is pressed during wait() or next(); nullptr: F1 is ignored.
  void set_f1(std::function<void()> hook) { f1_ = std::move(hook); }

 private:
  Terminal& terminal_;
  Display& display_;
  std::array<std::string, 11> fkeys_{};
  std::deque<Key> typeahead_;
  std::function<void()> f1_;
  int last_ = 0;
};

}  // namespace kw
