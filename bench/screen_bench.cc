// The selection's progress line written 1,000,000 times: into the page
// image alone, and with the ncurses backend attached to a pseudo-terminal
// (a reader thread drains it). Prints the time and how many times the
// terminal was drawn; the display should draw at most a few dozen times a
// second however fast the page is written.
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "runtime/screen/screen.h"
#include "runtime/terminal/display.h"
#include "runtime/terminal/terminal.h"

namespace {

constexpr int kUpdates = 1'000'000;
constexpr int kUnthrottled = 20'000;  // drawing every update: fewer, it is slow

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void progress(kw::Screen& s, int n, int total) {
  s.say(24, 2, "Satz " + std::to_string(n) + " von " + std::to_string(total));
}

}  // namespace

int main() {
  setenv("TERM", "xterm-256color", 0);
  setenv("LC_ALL", "C.UTF-8", 1);

  // The page image alone (best of three runs, as below).
  double bare = 1e9;
  for (int run = 0; run < 3; ++run) {
    kw::Screen s;
    auto t = Clock::now();
    for (int i = 1; i <= kUpdates; ++i) progress(s, i, kUpdates);
    bare = std::min(bare, seconds_since(t));
  }
  std::printf("page image only:          %d updates in %.3f s (%.0f ns each)\n", kUpdates, bare,
              bare * 1e9 / kUpdates);

  int master = -1, slave = -1;
  struct winsize ws = {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    std::perror("openpty");
    return 1;
  }
  std::atomic<bool> stop{false};
  std::atomic<long long> bytes{0};
  std::thread reader([&] {
    char buf[65536];
    while (!stop) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      bytes += n;
    }
  });

  {
    auto term = kw::make_curses_terminal(slave, slave);
    kw::Screen s;
    kw::Display display(*term, s);
    s.set_change_hook([&] { display.tick(); });
    s.box(0, 0, 23, 79, true);
    display.flush();

    // With the terminal attached, throttled as in the program.
    double attached = 1e9;
    unsigned long long draws = 0;
    long long sent = 0;
    for (int run = 0; run < 3; ++run) {
      unsigned long long draws_before = display.draws();
      long long bytes_before = bytes;
      auto t = Clock::now();
      for (int i = 1; i <= kUpdates; ++i) progress(s, i, kUpdates);
      display.flush();
      double secs = seconds_since(t);
      if (secs < attached) {
        attached = secs;
        draws = display.draws() - draws_before;
        sent = bytes.load() - bytes_before;
      }
    }
    std::printf(
        "with terminal (throttled): %d updates in %.3f s (%.0f ns each), %llu draws "
        "(%.1f per second), %lld bytes to the terminal\n",
        kUpdates, attached, attached * 1e9 / kUpdates, draws, draws / attached, sent);
    std::printf("terminal overhead: %.1f %% over the page image alone\n",
                (attached - bare) * 100.0 / bare);

    // For comparison: every update drawn.
    auto t = Clock::now();
    for (int i = 1; i <= kUnthrottled; ++i) {
      progress(s, i, kUnthrottled);
      term->draw(s.page(0), kw::Cursor{s.row(), s.col(), true});
    }
    double each = seconds_since(t);
    std::printf(
        "every update drawn:       %d updates in %.3f s (%.0f ns each, %.0fx the "
        "throttled cost)\n",
        kUnthrottled, each, each * 1e9 / kUnthrottled,
        (each / kUnthrottled) / (attached / kUpdates));
  }
  stop = true;
  close(slave);
  close(master);
  reader.join();
  return 0;
}
