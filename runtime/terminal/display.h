// Brings the page image to the terminal: at once at every key wait, and
// during long work at most a few dozen times a second however fast the
// page is written.
#pragma once

#include <chrono>
#include <cstdint>

#include "runtime/screen/screen.h"
#include "runtime/terminal/terminal.h"

namespace kw {

class Display {
 public:
  Display(Terminal& terminal, Screen& screen);
  void flush();  // draw now if the page changed since the last draw
  void tick();   // the page changed: draw if the last draw is old enough
  uint64_t draws() const { return draws_; }

 private:
  void draw(Cursor c);

  Terminal& terminal_;
  Screen& screen_;
  Page shown_{};         // the page as last drawn
  Cursor shown_cursor_;
  bool drawn_ = false;
  bool dirty_ = true;
  uint64_t draws_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace kw
