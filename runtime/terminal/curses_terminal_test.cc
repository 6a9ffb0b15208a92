// The ncurses backend on a pseudo-terminal: how a run ends on a signal or
// when the terminal goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/terminal/terminal.h"

namespace kw {
namespace {

class Pty {
 public:
  Pty() {
    ::setenv("TERM", "xterm-256color", 0);
    struct winsize ws = {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ok_ = ::openpty(&master_, &slave_, nullptr, nullptr, &ws) == 0;
    if (ok_) ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    close_master();
    if (slave_ >= 0) ::close(slave_);
  }
  bool ok() const { return ok_; }
  int slave() const { return slave_; }
  // What the terminal sent is thrown away, so its writes never block.
  void drain() {
    char buf[4096];
    while (master_ >= 0 && ::read(master_, buf, sizeof buf) > 0) {
    }
  }
  // Bytes typed on the keyboard of this terminal.
  bool type(std::string_view bytes) {
    return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  void close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  struct termios modes() const {
    struct termios t = {};
    ::tcgetattr(slave_, &t);
    return t;
  }

 private:
  int master_ = -1, slave_ = -1;
  bool ok_ = false;
};

bool same_modes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag;
}

// The signal ends the next key wait with Interrupted, the terminal already
// as it was before; later waits end the same way and drawing does nothing.
TEST(CursesTerminal, EndSignalUnwindsWithTheTerminalPutBack) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    Pty pty;
    ASSERT_TRUE(pty.ok());
    const struct termios before = pty.modes();
    auto term = make_curses_terminal(pty.slave(), pty.slave());
    pty.drain();
    EXPECT_FALSE(same_modes(pty.modes(), before));  // raw keys while it runs
    ::raise(sig);                                   // only sets the flag
    try {
      term->read_key();
      ADD_FAILURE() << "no Interrupted";
    } catch (const Interrupted& i) {
      EXPECT_EQ(i.signal, sig);
    }
    EXPECT_TRUE(same_modes(pty.modes(), before));
    Page page{};
    EXPECT_NO_THROW(term->draw(page, Cursor{}));
    try {
      term->read_key();
      ADD_FAILURE() << "no second Interrupted";
    } catch (const Interrupted& i) {
      EXPECT_EQ(i.signal, sig);
    }
    term.reset();
    pty.drain();
  }
}

// Ctrl-C and Ctrl-\ reach the key wait as the codes of PgDn and F1: the
// terminal would otherwise swallow them and raise SIGINT and SIGQUIT. The
// other control keys with the codes of editing keys pass the terminal too
// (Ctrl-S would stop the output, Ctrl-V quote the next key).
TEST(CursesTerminal, CtrlCAndCtrlBackslashAreKeys) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  auto term = make_curses_terminal(pty.slave(), pty.slave());
  pty.drain();
  ASSERT_TRUE(
      pty.type("\x03\x1C"
               "a"));
  EXPECT_EQ(term->read_key(), Key{key::kPgDn});
  EXPECT_EQ(term->read_key(), Key{key::kF1});
  EXPECT_EQ(term->read_key(), Key{'a'});
  const int codes[] = {key::kHome, key::kRight, key::kUp,  key::kEnd,   key::kDel,
                       key::kPgUp, key::kLeft,  key::kIns, key::kCtrlW, key::kDown};
  for (int c : codes) ASSERT_TRUE(pty.type(std::string(1, static_cast<char>(c))));
  for (int c : codes) EXPECT_EQ(term->read_key(), Key{c}) << c;
  term.reset();
  pty.drain();
}

// A terminal that cannot place the cursor is refused with a German reason,
// the terminal left as it was.
TEST(CursesTerminal, TerminalWithoutCursorAddressingIsRefused) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const struct termios before = pty.modes();
  const std::string kept = std::getenv("TERM");
  ::setenv("TERM", "dumb", 1);
  try {
    make_curses_terminal(pty.slave(), pty.slave());
    ADD_FAILURE() << "TERM=dumb accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("kann den Cursor nicht"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("\"dumb\""), std::string::npos) << e.what();
  }
  ::setenv("TERM", kept.c_str(), 1);
  EXPECT_TRUE(same_modes(pty.modes(), before));
  // and the next terminal opens as usual
  EXPECT_NO_THROW(make_curses_terminal(pty.slave(), pty.slave()));
  pty.drain();
}

TEST(CursesTerminal, TerminalGoneEndsAsOnSighup) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  auto term = make_curses_terminal(pty.slave(), pty.slave());
  pty.drain();
  pty.close_master();
  try {
    term->read_key();
    ADD_FAILURE() << "no Interrupted";
  } catch (const Interrupted& i) {
    EXPECT_EQ(i.signal, SIGHUP);
  }
}

// A signal during long work (no key wait) ends the next draw.
TEST(CursesTerminal, EndSignalEndsTheNextDraw) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  auto term = make_curses_terminal(pty.slave(), pty.slave());
  pty.drain();
  Page page{};
  term->draw(page, Cursor{});
  pty.drain();
  ::raise(SIGTERM);
  try {
    term->draw(page, Cursor{});
    ADD_FAILURE() << "no Interrupted";
  } catch (const Interrupted& i) {
    EXPECT_EQ(i.signal, SIGTERM);
  }
}

}  // namespace
}  // namespace kw
