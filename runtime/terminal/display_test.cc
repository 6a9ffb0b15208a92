#include "runtime/terminal/display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kw {
namespace {

TEST(Display, FlushDrawsOnlyWhatChanged) {
  Screen screen;
  HeadlessTerminal term;
  Display display(term, screen);
  display.flush();
  EXPECT_EQ(term.draws(), 1);
  display.flush();
  EXPECT_EQ(term.draws(), 1);  // nothing new

  screen.say(2, 3, "abc");
  display.flush();
  EXPECT_EQ(term.draws(), 2);
  EXPECT_EQ(term.last_page(), screen.page(0));
  EXPECT_EQ(term.last_cursor().row, 2);
  EXPECT_EQ(term.last_cursor().col, 6);

  screen.page(0)[0] = 'Z';  // written straight into the page, no hook
  display.flush();
  EXPECT_EQ(term.draws(), 3);
  EXPECT_EQ(term.last_page()[0], 'Z');

  screen.set_cursor(10, 10);  // the cursor alone counts too
  display.flush();
  EXPECT_EQ(term.draws(), 4);
}

TEST(Display, TickThrottlesManyChanges) {
  Screen screen;
  HeadlessTerminal term;
  Display display(term, screen);
  screen.set_change_hook([&] { display.tick(); });
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100000; ++i) screen.say(24, 0, "Satz " + std::to_string(i));
  auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // About one draw per 33 ms at most (the clock behind it is coarse), plus the first.
  EXPECT_LE(term.draws(), 2 + static_cast<int>(secs / 0.025));
  EXPECT_GE(term.draws(), 1);
  display.flush();  // the last state always reaches the terminal
  EXPECT_EQ(term.last_page(), screen.page(0));

  int before = term.draws();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  screen.say(0, 0, "x");  // after a pause a change is drawn at once
  EXPECT_EQ(term.draws(), before + 1);
}

}  // namespace
}  // namespace kw
