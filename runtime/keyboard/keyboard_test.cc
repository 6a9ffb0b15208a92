/*
 * Drives the key wait with scripted keys: each test queues codes on a headless terminal, then
 * compares what wait() or next() returns and what last_key() holds afterwards. Programmed keys,
 * typed-ahead text and the F1 hook all draw on that one queue, so the order of the pushes decides
 * each result.
 */
#include "runtime/keyboard/keyboard.h"

#include <gtest/gtest.h>

namespace kw {
namespace {

// Members are built in this order, and display and kb take references to those above them, so the
// order must stay.
struct Rig {
  Screen screen;
  HeadlessTerminal term;
  Display display{term, screen};
  Keyboard kb{term, display};
};

TEST(Keyboard, CharactersAndLastKeyCodes) {
  struct Case {
    int code;
    std::string text;
  };
  const Case cases[] = {
      {'a', "a"},        {' ', " "},        {0x84, "\x84"},   {255, "\xFF"},
      {key::kHome, ""},  {key::kRight, ""}, {key::kUp, ""},   {key::kEnd, ""},
      {key::kEnter, ""}, {key::kPgUp, ""},  {key::kLeft, ""}, {key::kDown, ""},
      {key::kPgDn, ""},  {key::kEsc, ""},   {key::kTab, ""},  {key::kBackspace, ""},
      {key::fn(5), ""},
  };
  Rig r;
  for (const auto& c : cases) r.term.push(c.code);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(r.kb.wait(), c.text);
    EXPECT_EQ(r.kb.last_key(), c.code);
  }
  // One wait() used up one queued key, so the queue is now empty and a further read throws.
  EXPECT_THROW(r.kb.wait(), KeysExhausted);
}

TEST(Keyboard, DrawsTheScreenBeforeWaiting) {
  Rig r;
  r.screen.say(4, 2, "Frage?");
  r.term.push('j');
  r.kb.wait();
  EXPECT_EQ(r.term.last_page(), r.screen.page(0));
  EXPECT_EQ(r.term.last_cursor().row, 4);
  // The text starts at column 2 and has 6 characters, which leaves the cursor at 2 + 6 = 8.
  EXPECT_EQ(r.term.last_cursor().col, 8);
}

TEST(Keyboard, ProgrammedFunctionKeysTypeTheirText) {
  Rig r;
  // F8 gets byte 248. Where char is signed that is -8, which next() would take for F9 (1 + 8 = 9)
  // without its cast to uint8_t.
  for (int n = 2; n <= 10; ++n)
    r.kb.set_function_key(n, std::string(1, static_cast<char>(256 - n)));
  r.kb.set_function_key(3, "ab;c");
  r.term.push(key::fn(8));
  r.term.push(key::fn(3));
  r.term.push(key::fn(10));
  r.term.push('z');

  EXPECT_EQ(r.kb.wait(), "\xF8");
  EXPECT_EQ(r.kb.last_key(), 248);
  EXPECT_EQ(r.kb.wait(), "a");
  EXPECT_EQ(r.kb.wait(), "b");
  EXPECT_EQ(r.kb.wait(), "");  // ";" types Enter
  EXPECT_EQ(r.kb.last_key(), key::kEnter);
  EXPECT_EQ(r.kb.next(), Key{'c'});
  EXPECT_EQ(r.kb.wait(), "\xF6");
  EXPECT_EQ(r.kb.last_key(), 246);
  EXPECT_EQ(r.kb.wait(), "z");

  r.kb.set_function_key(4, "");  // unprogrammed again: the key itself
  r.term.push(key::fn(4));
  EXPECT_EQ(r.kb.wait(), "");
  EXPECT_EQ(r.kb.last_key(), key::fn(4));
}

// A function key's text is typed ahead: read before the terminal's next
// key, without waiting for one.
TEST(Keyboard, TypeAheadComesBeforeTheTerminal) {
  Rig r;
  r.kb.set_function_key(2, "xy");
  r.term.push(key::fn(2));
  r.term.push('t');
  EXPECT_EQ(r.kb.wait(), "x");
  const int drawn = r.term.draws();
  EXPECT_EQ(r.kb.wait(), "y");
  EXPECT_EQ(r.term.draws(), drawn);  // nothing was waited for
  EXPECT_EQ(r.kb.wait(), "t");
}

TEST(Keyboard, F1RunsTheHookAndTheWaitGoesOn) {
  Rig r;
  int runs = 0;
  r.kb.set_f1([&] {
    ++runs;
    r.screen.say(0, 0, "Hilfe");
    // This inner wait takes 'h' and sets last_key(); the outer wait then overwrites it with Enter.
    EXPECT_EQ(r.kb.wait(), "h");  // the hook waits for keys itself
  });
  r.term.push(key::kF1);
  r.term.push('h');
  r.term.push(key::kEnter);
  EXPECT_EQ(r.kb.wait(), "");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(r.kb.last_key(), key::kEnter);
  EXPECT_EQ(r.screen.row_text(0).substr(0, 5), "Hilfe");
}

TEST(Keyboard, F1DuringTheHookIsTheHooksAffair) {
  Rig r;
  int depth = 0, deepest = 0, runs = 0;
  r.kb.set_f1([&] {
    ++runs;
    ++depth;
    deepest = std::max(deepest, depth);
    r.kb.wait();
    --depth;
  });
  // F1, inside the hook F1 again, then two keys end the two hooks.
  r.term.push(key::kF1);
  // The second F1 is read by the first hook's wait, which starts the hook again. '1' ends the
  // inner run, '2' the outer one, and '3' is left for the test.
  r.term.push(key::kF1);
  r.term.push('1');
  r.term.push('2');
  r.term.push('3');
  EXPECT_EQ(r.kb.wait(), "3");
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(deepest, 2);
}

TEST(Keyboard, F1WithoutHookIsIgnored) {
  Rig r;
  r.term.push(key::kF1);
  r.term.push('q');
  EXPECT_EQ(r.kb.next(), Key{'q'});
  EXPECT_EQ(r.kb.last_key(), 'q');
}

}  // namespace
}  // namespace kw
