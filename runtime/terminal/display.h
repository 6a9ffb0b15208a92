// Brings the page image to the terminal: at once at every key wait, and
// during long work at most a few dozen times a second however fast the
// page is written.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "runtime/screen/screen.h"
#include "runtime/terminal/terminal.h"

namespace kw {

class Display {
 public:
  // Draws screen's page 0 on terminal; both must outlive the display.
  Display(Terminal& terminal, Screen& screen);
  // Draws now if the page or the cursor differs from what was last drawn
  // (also after direct writes through Screen::page(0)); else nothing.
  void flush();
  // The page changed: draws if the last draw is older than about 33 ms.
  void tick();
  // One stage of a growing box: drawn now, past the throttle, then held
  // for ms milliseconds so that a person sees it.
  void stage(int ms);
  // flush, tick and stage pass on Interrupted from the terminal.
  // The draws made so far.
  uint64_t draws() const { return draws_; }

  // Writes a caller owes the page (figures kept back while they change for
  // every record), made just before each draw and compare, so that what is
  // drawn is what writing them at once would have left; nullptr: none.
  // Their changes of the page draw nothing of their own.
  void set_catch_up(std::function<void()> f) { catch_up_ = std::move(f); }
  // Those writes now, drawing nothing (tick or flush draw them).
  void catch_up();
  // For tests: the shortest time between two draws of tick (0: every tick).
  void set_interval(std::chrono::milliseconds ms) { interval_ = ms; }

 private:
  void draw(Cursor c);

  Terminal& terminal_;
  Screen& screen_;
  Page shown_{};  // the page as last drawn
  Cursor shown_cursor_;
  bool drawn_ = false;
  uint64_t draws_ = 0;
  std::chrono::steady_clock::time_point last_{};
  std::chrono::milliseconds interval_{33};  // about 30 draws a second
  std::function<void()> catch_up_;
  bool catching_up_ = false;
};

}  // namespace kw
