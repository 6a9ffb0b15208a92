#include "runtime/terminal/display.h"

namespace kw {
namespace {
// Long work redraws at most this often (about 30 times a second).
constexpr auto kTickInterval = std::chrono::milliseconds(33);
}  // namespace

Display::Display(Terminal& terminal, Screen& screen) : terminal_(terminal), screen_(screen) {}

void Display::flush() {
  Cursor c{screen_.row(), screen_.col(), true};
  // The page may also have been written directly (saved pages, scrolling),
  // so compare with what was drawn instead of trusting the dirty flag.
  if (drawn_ && c.row == shown_cursor_.row && c.col == shown_cursor_.col && screen_.page(0) == shown_) {
    dirty_ = false;
    return;
  }
  draw(c);
}

void Display::tick() {
  dirty_ = true;
  auto now = std::chrono::steady_clock::now();
  if (now - last_ < kTickInterval) return;
  draw(Cursor{screen_.row(), screen_.col(), true});
}

void Display::draw(Cursor c) {
  const Page& p = screen_.page(0);
  terminal_.draw(p, c);
  shown_ = p;
  shown_cursor_ = c;
  drawn_ = true;
  dirty_ = false;
  ++draws_;
  last_ = std::chrono::steady_clock::now();
}

}  // namespace kw
