#include "runtime/terminal/display.h"

#include <time.h>

namespace kw {
namespace {
// tick() runs at every change of the page, up to millions of times a
// second: the coarse monotonic clock (a few ms resolution, same origin as
// steady_clock on Linux) costs a fraction of the precise one.
std::chrono::steady_clock::time_point coarse_now() {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0) return std::chrono::steady_clock::now();
  return std::chrono::steady_clock::time_point(std::chrono::seconds(ts.tv_sec) +
                                               std::chrono::nanoseconds(ts.tv_nsec));
}
}  // namespace

Display::Display(Terminal& terminal, Screen& screen) : terminal_(terminal), screen_(screen) {}

void Display::flush() {
  catch_up();
  Cursor c{screen_.row(), screen_.col(), true};
  // The page may also have been written directly (saved pages, scrolling),
  // so compare with what was drawn.
  if (drawn_ && c.row == shown_cursor_.row && c.col == shown_cursor_.col &&
      screen_.page(0) == shown_)
    return;
  draw(c);
}

void Display::tick() {
  if (catching_up_) return;  // the draw that asked for them follows
  auto now = coarse_now();
  if (now - last_ < interval_) return;
  catch_up();
  draw(Cursor{screen_.row(), screen_.col(), true});
}

void Display::stage(int ms) {
  flush();
  terminal_.hold(ms);
}

void Display::catch_up() {
  if (!catch_up_ || catching_up_) return;
  catching_up_ = true;
  try {
    catch_up_();
  } catch (...) {
    catching_up_ = false;
    throw;
  }
  catching_up_ = false;
}

void Display::draw(Cursor c) {
  const Page& p = screen_.page(0);
  terminal_.draw(p, c);
  shown_ = p;
  shown_cursor_ = c;
  drawn_ = true;
  ++draws_;
  last_ = coarse_now();
}

}  // namespace kw
