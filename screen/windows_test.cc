/*
 * Runs the window, page and scroll routines against a headless terminal and compares whole video
 * pages, characters and attributes, with expected ones. The fixture prepares a message table and
 * the globals the routines read, then each test sets its arguments as globals and calls a routine
 * directly or by its registered name. What is on the screen during a key wait is gone when KOMMUN
 * returns, so those tests queue a key first and copy the page from an on_read callback. Scroll
 * tests start from a patterned page, where a cell moved wrongly or touched by mistake shows up.
 */
#include "screen/windows.h"

#include <gtest/gtest.h>

#include "names/names.h"
#include "runtime/text/text.h"
#include "tests/support/program_fixture.h"
#include "tests/support/screen_expect.h"

namespace kw {
namespace {
using namespace kw::literals;
using testing::fill_pattern;
using testing::overlay;
using testing::screen_rows;

// The colour text is a decimal attribute: 13 is 0x0D, with background 0.
constexpr uint8_t kMagenta = 0x0D;  // colour "13"

class WindowsTest : public testing::ProgramTest {
 protected:
  WindowsTest() {
    // message 10 keeps positions 2 to 7 of its third line free
    testing::TableWriter w(dir(), "KOMMUN");
    // KOMMUN prints FELD3 in row 6 from column 20, so position 2 is column 21, where it writes the
    // six-digit count. The stored line has blanks there for the count to land on.
    w.tables().go_to(10);
    w.set("FELD3", Value(std::string("X       Adressen ausgewählt. Drucken?"_cp)));
  }
  void SetUp() override {
    register_screen(rt().procs);
    // These must be globals. KOMMUN opens its own frame, and a WAHL or CONSW first assigned inside
    // it would be private and vanish on return, before a test could read the answer.
    for (const auto& [name, v] :
         std::initializer_list<std::pair<const char*, Value>>{{"FARBE1", "13"},
                                                              {"SELBER", "1"},
                                                              {"HELPNR", 1},
                                                              {"SPECIAL", false},
                                                              {"CONSW", "0"},
                                                              {"WAHL", ""}})
      rt().vars.set_global(Var(name), v);
  }

  uint8_t at(int r, int c) { return rt().screen.attr_at(r, c); }
};

// The message window (rows 2 to 12, columns 19 to 64): the title over
// eight lines of the message.
std::vector<std::string> message_window(std::vector<std::string> lines) {
  // The leading blank is part of the layout: the inside of the box starts at column 20, but KOMMUN
  // writes the title at column 21.
  lines.insert(lines.begin(), " S Y S T E M M E L D U N G");
  // The box is 11 rows high, which leaves 9 inside: the title and eight message lines. Resizing
  // pads a shorter list with empty lines, so an empty message gives the title over eight blank
  // rows.
  lines.resize(9);
  return testing::double_box(44, lines);
}

// The eight lines of message n as the fixture's table holds them.
std::vector<std::string> message_lines(int n) {
  std::vector<std::string> lines;
  for (int l = 1; l <= 8; ++l) lines.push_back(testing::message_line(n, l));
  return lines;
}

// --- the growing box ---

TEST_F(WindowsTest, GrowingBoxEndsAsEmptyFrameAndLeavesTheRestAlone) {
  fill_pattern(rt().screen);
  // A copy, not a reference, since EFFEKT1 draws into this same page.
  const Page before = rt().screen.page(0);
  rt().vars.set_global(var::EX, 2);
  rt().vars.set_global(var::EY, 19);
  EFFEKT1(rt());

  // 44 blank columns and 9 blank rows plus the frame make 46 by 11 cells, so the last stage covers
  // what the smaller ones drew and no inner frame is left over.
  EXPECT_SCREEN(rt().screen, overlay(screen_rows(before), 2, 19,
                                     testing::double_box(44, std::vector<std::string>(9))));
  for (int r = 2; r <= 12; ++r)
    for (int c = 19; c <= 64; ++c) ASSERT_EQ(at(r, c), kMagenta) << r << "," << c;
  // outside rows 2..12 and columns 19..64 every byte is as before
  const Page& after = rt().screen.page(0);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      if (r >= 2 && r <= 12 && c >= 19 && c <= 64) continue;
      // A cell takes two bytes, character then attribute, and a row of 80 cells takes 160. Row 3,
      // column 5 is at 3 * 160 + 5 * 2 = 490.
      const int o = r * 160 + c * 2;
      ASSERT_EQ(after[o], before[o]) << r << "," << c;
      ASSERT_EQ(after[o + 1], before[o + 1]) << r << "," << c;
    }
  EXPECT_EQ(rt().screen.colors().standard, kMagenta);
}

// Each stage reaches the terminal and stands for a moment, in order; the
// whole effect about a tenth of a second.
TEST_F(WindowsTest, GrowingBoxReachesTheTerminalStageByStage) {
  rt().screen.clear();
  // Flushing before the recording starts keeps the cleared screen from being counted as a draw of
  // the effect.
  rt().display.flush();
  term().record_draws();
  rt().vars.set_global(var::EX, 2);
  rt().vars.set_global(var::EY, 19);
  EFFEKT1(rt());
  struct Stage {
    int top, left, width, height;
  };
  // The offsets of the stages in EFFEKT1 with EX 2 and EY 19 added: the first stage, at offset 3,
  // 17, has its corner at row 5, column 36.
  const Stage stages[] = {{5, 36, 4, 2},   {4, 33, 10, 4},  {4, 33, 14, 6},
                          {3, 31, 18, 8},  {2, 29, 22, 10}, {2, 27, 26, 11},
                          {2, 23, 34, 11}, {2, 21, 42, 11}, {2, 19, 46, 11}};
  const auto& rec = term().recorded();
  ASSERT_EQ(rec.size(), 18u) << "a draw and a hold per stage";
  int held = 0;
  for (int k = 0; k < 9; ++k) {
    SCOPED_TRACE(k + 1);
    const Stage& st = stages[k];
    // Records alternate: for stage k the draw is at 2k and the hold that follows it at 2k + 1.
    const Page& p = rec[2 * k].page;
    EXPECT_EQ(rec[2 * k].hold_ms, 0);
    auto cell = [&](int r, int c) { return p[static_cast<size_t>((r * kCols + c) * 2)]; };
    // 0xC9 and 0xBC are the upper left and lower right corners of a double-line box in the PC code
    // page.
    EXPECT_EQ(cell(st.top, st.left), 0xC9);
    EXPECT_EQ(cell(st.top + st.height - 1, st.left + st.width - 1), 0xBC);
    if (k < 8) {
      const Stage& next = stages[k + 1];
      // The lower right corner tells the stages apart, because it moves at each step while the
      // upper left one may stay: stages two and three both start at row 4, column 33. Finding the
      // next corner already here would mean that two stages had been drawn together.
      EXPECT_NE(cell(next.top + next.height - 1, next.left + next.width - 1), 0xBC) << "not yet";
    }
    EXPECT_GT(rec[2 * k + 1].hold_ms, 0);
    held += rec[2 * k + 1].hold_ms;
  }
  // Nine holds of 10 ms make 90. The wide limits allow the pace to be tuned a little without
  // changing the test.
  EXPECT_GE(held, 60);
  EXPECT_LE(held, 150);
  EXPECT_EQ(rec[16].page, rt().screen.page(0)) << "the last stage is the page as it stands";
}

// --- the video pages ---

TEST_F(WindowsTest, EachSparePageGivesBackItsScreenByteForByte) {
  using Fn = void (*)(Runtime&);
  const struct {
    int page;
    Fn save, restore;
  } cases[] = {{1, SAVESCR1, RESTSCR1}, {2, SAVESCR2, RESTSCR2}, {3, SAVESCR3, RESTSCR3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    fill_pattern(rt().screen);
    const Page saved = rt().screen.page(0);
    // The remainder picks the two other spare pages: for page 1 these are 2 and 3, for page 2 they
    // are 3 and 1, for page 3 they are 1 and 2.
    const Page others[2] = {rt().screen.page(c.page % 3 + 1),
                            rt().screen.page((c.page + 1) % 3 + 1)};
    c.save(rt());
    rt().screen.set_color("0/7");
    rt().screen.clear();
    rt().screen.say(5, 5, std::string_view("anders"));
    // The terminal must have seen the different screen before the restore. Otherwise its last page
    // could still be the saved one, and the check after the next flush would prove nothing.
    rt().display.flush();
    c.restore(rt());
    EXPECT_EQ(rt().screen.page(0), saved);
    // the display learns of the direct write
    rt().display.flush();
    EXPECT_EQ(probe().last_page(), saved);
    // a restore keeps the copy: a second one shows the same screen again
    rt().screen.clear();
    c.restore(rt());
    EXPECT_EQ(rt().screen.page(0), saved);
    // the other spare pages are not touched
    EXPECT_EQ(rt().screen.page(c.page % 3 + 1), others[0]);
    EXPECT_EQ(rt().screen.page((c.page + 1) % 3 + 1), others[1]);
    // the pages are reached by name as external routines too
    rt().screen.clear();
    // The external form ignores its argument list, so an empty one will do.
    rt().procs.call_external(rt(), "RESTSCR" + std::to_string(c.page), {});
    EXPECT_EQ(rt().screen.page(0), saved);
  }
}

// --- scrolling ---

class ScrollTest : public WindowsTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it registers WINDUP and WINDDN, which call() looks up by
    // name.
    WindowsTest::SetUp();
    set_args(1, 8, 4, 20, 79);
    fill_pattern(rt().screen);
    before = rt().screen.page(0);
  }
  void set_args(int scr, int wx1, int wy1, int wx2, int wy2) {
    // Each number travels as the code of a single character. Code 0 gives a text of one zero
    // character, not an empty text, and codes above 127 come back unchanged because the routine
    // reads the character as unsigned.
    rt().vars.set_global(var::SCR, std::string(1, static_cast<char>(scr)));
    rt().vars.set_global(var::WX1, std::string(1, static_cast<char>(wx1)));
    rt().vars.set_global(var::WY1, std::string(1, static_cast<char>(wy1)));
    rt().vars.set_global(var::WX2, std::string(1, static_cast<char>(wx2)));
    rt().vars.set_global(var::WY2, std::string(1, static_cast<char>(wy2)));
  }
  void call(const char* routine) {
    rt().procs.call_external(rt(), routine, {var::SCR, var::WX1, var::WY1, var::WX2, var::WY2});
  }
  // Cells c1..c2 of row r, characters and attributes, on a page.
  static std::string span(const Page& p, int r, int c1, int c2) {
    // Two bytes per cell: columns 4 to 79 of row 8 start at byte 1288 and take 152 bytes.
    return std::string(reinterpret_cast<const char*>(&p[r * 160 + c1 * 2]), (c2 - c1 + 1) * 2);
  }
  Page before;
};

TEST_F(ScrollTest, UpMovesRowsOfTheRectangleAndKeepsTheBottomRow) {
  call("WINDUP");
  const Page& p = rt().screen.page(0);
  // Compared with the copy taken before the call, so a move in the wrong order, which would smear
  // one row over the rest, is noticed.
  for (int r = 8; r <= 19; ++r) EXPECT_EQ(span(p, r, 4, 79), span(before, r + 1, 4, 79)) << r;
  EXPECT_EQ(span(p, 20, 4, 79), span(before, 20, 4, 79));
  // The bottom row has no row below it to take from and is not blanked, so it now stands twice, in
  // rows 19 and 20.
  EXPECT_EQ(span(p, 19, 4, 79), span(p, 20, 4, 79));
  for (int r = 0; r < kRows; ++r) EXPECT_EQ(span(p, r, 0, 3), span(before, r, 0, 3)) << r;
  // The rows directly above and below the rectangle, and the first and last of the screen.
  for (int r : {0, 7, 21, 24}) EXPECT_EQ(span(p, r, 0, 79), span(before, r, 0, 79)) << r;
  // the 96 bytes behind the screen are not part of it
  EXPECT_TRUE(std::equal(p.begin() + kScreenBytes, p.end(), before.begin() + kScreenBytes));
}

TEST_F(ScrollTest, DownMovesRowsOfTheRectangleAndKeepsTheTopRow) {
  call("WINDDN");
  const Page& p = rt().screen.page(0);
  // Row 9 takes the old row 8, and so on down to row 20, whose own old content is lost.
  for (int r = 9; r <= 20; ++r) EXPECT_EQ(span(p, r, 4, 79), span(before, r - 1, 4, 79)) << r;
  EXPECT_EQ(span(p, 8, 4, 79), span(before, 8, 4, 79));
  EXPECT_EQ(span(p, 8, 4, 79), span(p, 9, 4, 79));
  for (int r = 0; r < kRows; ++r) EXPECT_EQ(span(p, r, 0, 3), span(before, r, 0, 3)) << r;
  for (int r : {0, 7, 21, 24}) EXPECT_EQ(span(p, r, 0, 79), span(before, r, 0, 79)) << r;
}

TEST_F(ScrollTest, PageSelectorMakesNoDifferenceAndSparePagesStayAlone) {
  for (const char* routine : {"WINDUP", "WINDDN"}) {
    SCOPED_TRACE(routine);
    rt().screen.page(0) = before;
    call(routine);
    const Page with_one = rt().screen.page(0);
    // Copies taken after the first call, so they show whether the call with selector 3 writes into
    // a spare page.
    const Page spare[3] = {rt().screen.page(1), rt().screen.page(2), rt().screen.page(3)};
    rt().screen.page(0) = before;
    set_args(3, 8, 4, 20, 79);
    call(routine);
    EXPECT_EQ(rt().screen.page(0), with_one);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(rt().screen.page(n), spare[n - 1]);
    // Back to selector 1, so that the second routine starts with the same arguments as the first.
    set_args(1, 8, 4, 20, 79);
  }
}

TEST_F(ScrollTest, ArgumentsOffTheScreenOrWithoutRowsMoveNothing) {
  const struct {
    const char* what;
    int wx1, wy1, wx2, wy2;
  } cases[] = {
      {"bottom equals top", 8, 4, 8, 79},
      {"bottom above top", 20, 4, 8, 79},
      {"bottom row 25", 8, 4, 25, 79},
      {"bottom row 255", 8, 4, 255, 79},
      {"top row 25", 25, 4, 30, 79},
      {"right column 80", 8, 4, 20, 80},
      {"left column 200", 8, 200, 20, 210},
      {"left right of right", 8, 60, 20, 10},
      {"all zero", 0, 0, 0, 0},
  };
  // The last usable row is 24 and the last column 79, so 25 and 80 are the first values refused.
  // Row 255 must count as 255 and not as -1, which would pass the upper limit.
  for (const auto& c : cases) {
    for (const char* routine : {"WINDUP", "WINDDN"}) {
      SCOPED_TRACE(std::string(c.what) + " " + routine);
      rt().screen.page(0) = before;
      set_args(1, c.wx1, c.wy1, c.wx2, c.wy2);
      call(routine);
      EXPECT_EQ(rt().screen.page(0), before);
    }
  }
  // empty texts count as 0, and missing arguments as empty texts
  for (const char* routine : {"WINDUP", "WINDDN"}) {
    // The last case left the top row at 0, and an empty bottom row is 0 too, so there is no row to
    // move.
    rt().vars.set_global(var::WX2, "");
    call(routine);
    EXPECT_EQ(rt().screen.page(0), before);
    // Only the page and the top row are given. Left, bottom and right become empty texts and the
    // rectangle shrinks to row 0.
    rt().procs.call_external(rt(), routine, {var::SCR, var::WX1});
    EXPECT_EQ(rt().screen.page(0), before);
  }
}

TEST_F(ScrollTest, WholeScreenEdgesAreReachedAndNoFurther) {
  set_args(1, 0, 0, 24, 79);
  call("WINDUP");
  // A reference to the visible page, so it also shows the result of WINDDN after the page is reset
  // below.
  const Page& p = rt().screen.page(0);
  EXPECT_EQ(span(p, 0, 0, 79), span(before, 1, 0, 79));
  EXPECT_EQ(span(p, 23, 0, 79), span(before, 24, 0, 79));
  EXPECT_EQ(span(p, 24, 0, 79), span(before, 24, 0, 79));
  EXPECT_TRUE(std::equal(p.begin() + kScreenBytes, p.end(), before.begin() + kScreenBytes));
  rt().screen.page(0) = before;
  call("WINDDN");
  EXPECT_EQ(span(p, 24, 0, 79), span(before, 23, 0, 79));
  EXPECT_EQ(span(p, 0, 0, 79), span(before, 0, 0, 79));
  EXPECT_TRUE(std::equal(p.begin() + kScreenBytes, p.end(), before.begin() + kScreenBytes));
}

// --- the message window ---

TEST_F(WindowsTest, MessageStandsOverTheSavedScreenWhichComesBackExactly) {
  fill_pattern(rt().screen);
  rt().screen.set_color("+/5");
  // Rows 23 and 24 lie below the window, which ends at row 12, so they must stay readable during
  // the wait.
  rt().screen.say(23, 1, std::string_view("Hilfezeile oben"));
  rt().screen.say(24, 1, std::string_view("Hilfezeile unten"));
  const Page saved = rt().screen.page(0);
  rt().vars.set_global(var::HELPNR, 2);
  // Neither the area selected by default in this fixture nor area 9, which KOMMUN uses for its
  // table, so the checks can tell that SELBER was obeyed.
  rt().vars.set_global(var::SELBER, "3");

  Page seen{};
  bool console_while_waiting = true;
  std::string consw_while_waiting;
  int area_while_waiting = 0;
  probe().on_read = [&] {
    // Taken from the terminal and not from the runtime's page, which shows that the window was
    // really sent out before the wait began.
    seen = probe().last_page();
    console_while_waiting = rt().out.console();
    consw_while_waiting = rt().vars.text(var::CONSW);
    area_while_waiting = rt().tables.current();
  };
  probe().push('j');
  KOMMUN(rt());

  // what stood on the screen during the wait: the window over the saved
  // screen, the help lines visible below it
  EXPECT_SCREEN(seen, overlay(screen_rows(saved), 2, 19, message_window(message_lines(2))));
  // A scratch screen, used only to read attributes out of the captured page by row and column.
  Screen shown;
  shown.page(0) = seen;
  // One cell from each part of the window: the corner of the frame, the first letter of the title
  // and the start of the first message line.
  EXPECT_EQ(shown.attr_at(2, 19), kMagenta);
  EXPECT_EQ(shown.attr_at(3, 21), kMagenta);
  EXPECT_EQ(shown.attr_at(4, 20), kMagenta);
  EXPECT_FALSE(console_while_waiting);
  EXPECT_EQ(consw_while_waiting, "1");
  EXPECT_EQ(area_while_waiting, 3);

  // afterwards
  EXPECT_EQ(rt().screen.page(0), saved);
  EXPECT_EQ(rt().vars.text(var::WAHL), "j");
  EXPECT_EQ(rt().vars.text(var::CONSW), "0");
  EXPECT_TRUE(rt().out.console());
  // The colour set before the call does not come back: the page is restored, the current colour is
  // not.
  EXPECT_EQ(rt().screen.colors().standard, kMagenta);
  EXPECT_EQ(rt().tables.current(), 3);
  rt().tables.select(9);
  // KOMMUN leaves its table open in area 9 when it returns.
  EXPECT_EQ(rt().tables.alias(), "KOMMUN");
}

TEST_F(WindowsTest, MessageWindowOnAnEmptyScreen) {
  rt().screen.clear();
  Page seen{};
  probe().on_read = [&] { seen = rt().screen.page(0); };
  probe().push('x');
  KOMMUN(rt());
  EXPECT_SCREEN(seen, overlay(testing::blank_screen(), 2, 19, message_window(message_lines(1))));
  EXPECT_SCREEN(rt().screen, testing::blank_screen()) << "the window is gone again";
}

TEST_F(WindowsTest, MessageTenShowsTheNumberOfSelectedAddresses) {
  rt().vars.set_global(var::HELPNR, 10);
  rt().vars.set_global(var::SPECIAL, true);
  // Formatted to a width of six, 7 becomes five blanks and the digit, which fills positions 2 to 7
  // exactly.
  rt().vars.set_global(var::AUS_END, 7);
  Page seen{};
  probe().on_read = [&] { seen = rt().screen.page(0); };
  probe().push('x');
  KOMMUN(rt());
  std::vector<std::string> lines = message_lines(10);
  lines[2] = "X     7 Adressen ausgewählt. Drucken?";
  EXPECT_SCREEN(seen, overlay(testing::blank_screen(), 2, 19, message_window(lines)));

  // without SPECIAL the stored line stands as it is
  rt().vars.set_global(var::SPECIAL, false);
  // The first call used up its key, so the second needs one of its own.
  probe().push('x');
  KOMMUN(rt());
  lines[2] = "X       Adressen ausgewählt. Drucken?";
  EXPECT_SCREEN(seen, overlay(testing::blank_screen(), 2, 19, message_window(lines)));
}

TEST_F(WindowsTest, AnswerKeysArriveInWahl) {
  rt().keyboard.set_function_key(10, "\xF6");
  rt().keyboard.set_function_key(8, "\xF8");
  const struct {
    int key;
    std::string wahl;
  } cases[] = {
      {key::fn(10), "\xF6"}, {key::fn(8), "\xF8"}, {'n', "n"},
      {key::kEsc, ""},       {key::kEnter, ""},    {0x84, "\x84"},  // ä
  };
  // The order matters for Esc and Enter: they follow "n", so an empty WAHL shows that a key
  // without a character clears the previous answer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    probe().push(c.key);
    KOMMUN(rt());
    EXPECT_EQ(rt().vars.text(var::WAHL), c.wahl);
  }
}

TEST_F(WindowsTest, MessageNumberPastTheTableShowsFrameAndTitleOnly) {
  // 99 is passed on as a record number, beyond the last message, and the fields read there are
  // blank.
  rt().vars.set_global(var::HELPNR, 99);
  Page seen{};
  probe().on_read = [&] { seen = rt().screen.page(0); };
  probe().push('x');
  KOMMUN(rt());
  EXPECT_SCREEN(seen, overlay(testing::blank_screen(), 2, 19, message_window({})));
}

TEST_F(WindowsTest, MissingMessageTableIsATableError) {
  // The table is opened anew in each call, so removing the file beforehand is enough. The error
  // comes after the box has grown and before any key is awaited.
  std::filesystem::remove(rt().tables.dir() / "KOMMUN.DBF");
  probe().push('x');
  EXPECT_THROW(KOMMUN(rt()), TableError);
}

}  // namespace
}  // namespace kw
