/*
 * Checks the screen image byte by byte: colour strings against attribute bytes, and writes against
 * the cells and the cursor they leave behind. Each Screen test builds its own Screen, so none
 * depends on another's state; several keep a copy of page 0 or count calls of the change hook to
 * show that something did not happen. Picture formatting and box line texts are plain functions,
 * checked without a screen.
 */
#include "runtime/screen/screen.h"

#include <gtest/gtest.h>

#include "runtime/screen/format.h"
#include "runtime/text/text.h"

using namespace kw::literals;

namespace kw {
namespace {

struct ColorCase {
  const char* colours;
  Colors expect;
};

TEST(ParseColors, Table) {
  const Colors start;  // white on black, inverse
  const ColorCase cases[] = {
      {"13", {0x0D, 0x70, 0, 0, 0x70}},   // bright magenta on black
      {"+/3", {0x38, 0x70, 0, 0, 0x70}},  // dark grey on cyan
      {"W/N,N/W", {0x07, 0x70, 0, 0, 0x70}},
      {"W+/B,GR+/R", {0x1F, 0x4E, 0, 0, 0x70}},  // bright white on blue, yellow on red
      {"BG/RB,B/G,R,W/W,G", {0x53, 0x21, 0x04, 0x77, 0x02}},
      {"gr/b", {0x16, 0x70, 0, 0, 0x70}},  // letters in either case
      {"W*/R", {0xC7, 0x70, 0, 0, 0x70}},  // blink is bit 7
      {"15/1", {0x1F, 0x70, 0, 0, 0x70}},
      {"7/12", {0xC7, 0x70, 0, 0, 0x70}},  // raw background nibble
      {",N/G", {0x07, 0x20, 0, 0, 0x70}},  // an empty pair keeps its colour
      {"", {0x07, 0x70, 0, 0, 0x70}},
      {"N/N", {0x00, 0x70, 0, 0, 0x70}},
      {"/3", {0x30, 0x70, 0, 0, 0x70}},
  };
  for (const auto& c : cases) {
    Colors got = parse_colors(c.colours, start);
    SCOPED_TRACE(c.colours);
    EXPECT_EQ(got.standard, c.expect.standard);
    EXPECT_EQ(got.enhanced, c.expect.enhanced);
    EXPECT_EQ(got.border, c.expect.border);
    EXPECT_EQ(got.background, c.expect.background);
    EXPECT_EQ(got.unselected, c.expect.unselected);
  }
}

// The first string sets all five colours, the second only the standard one, so 0x72 ("G/W") and
// 0x04 ("R") must come from cur and not from the defaults.
TEST(ParseColors, PairsNotGivenKeepTheirColour) {
  Colors cur = parse_colors("R/B,G/W,B,W,R", Colors{});
  Colors next = parse_colors("W/N", cur);
  EXPECT_EQ(next.standard, 0x07);
  EXPECT_EQ(next.enhanced, 0x72);
  EXPECT_EQ(next.unselected, 0x04);
}

TEST(Screen, StartsBlankWhiteOnBlack) {
  Screen s;
  EXPECT_EQ(s.row_text(0), std::string(80, ' '));
  EXPECT_EQ(s.attr_at(24, 79), 0x07);
  EXPECT_EQ(s.colors().enhanced, 0x70);
}

// From column 76 only four cells are left, so the text is cut before the two UTF-8 bytes of "ß",
// and the cursor stops at 79, not 80.
TEST(Screen, SayWritesCellsInLayoutAndCutsAtColumn79) {
  Screen s;
  s.set_color("13");
  s.say(3, 76, "Straße");
  const Page& p = s.page(0);
  EXPECT_EQ(p[3 * 160 + 76 * 2], 'S');
  EXPECT_EQ(p[3 * 160 + 76 * 2 + 1], 0x0D);
  EXPECT_EQ(s.row_text(3).substr(76), "Stra");
  EXPECT_EQ(s.row_text(4), std::string(80, ' '));  // nothing wraps
  EXPECT_EQ(s.col(), 79);

  // _cp makes the letter one CP437 byte, so the cursor moves one column; row_utf8 gives it back as
  // two bytes.
  s.say(10, 5, "Ä"_cp);
  EXPECT_EQ(s.char_at(10, 5), 0x8E);
  EXPECT_EQ(s.row_utf8(10).substr(5, 2), "Ä");
  EXPECT_EQ(s.row(), 10);
  EXPECT_EQ(s.col(), 6);

  s.say_enhanced(11, 0, "x");
  EXPECT_EQ(s.attr_at(11, 0), 0x70);
}

// From column 77 three of four characters fit and the result is 80; from -1 only "y" lands, in
// column 0, and the result is 1.
TEST(Screen, CellWritesLeaveTheCursorAndCutAtTheEdges) {
  Screen s;
  s.set_cursor(2, 2);
  EXPECT_EQ(s.put_cells(3, 77, "abcd", 0x1E), 80);
  EXPECT_EQ(s.row_text(3).substr(77), "abc");
  EXPECT_EQ(s.attr_at(3, 77), 0x1E);
  EXPECT_EQ(s.row_text(4), std::string(80, ' '));
  EXPECT_EQ(s.put_cells(5, -1, "xy", 0x1E), 1);
  EXPECT_EQ(s.row_text(5).substr(0, 2), "y ");
  const Page before = s.page(0);
  s.put_cells(25, 0, "x", 0x1E);
  s.shift_rows(3, 0, 3, 79, true);  // no rows to move
  s.shift_rows(0, 0, 25, 79, true);
  EXPECT_EQ(s.page(0), before);
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.col(), 2);
}

TEST(Screen, EmptyTextOnlyMovesTheCursor) {
  Screen s;
  int changes = 0;
  s.set_change_hook([&] { ++changes; });
  Page before = s.page(0);
  s.say(7, 12, "");
  EXPECT_EQ(s.row(), 7);
  EXPECT_EQ(s.col(), 12);
  EXPECT_EQ(s.page(0), before);
  EXPECT_EQ(changes, 0);
  s.say(7, 12, "a");
  EXPECT_EQ(changes, 1);
}

// From column -2, "a" and "b" fall left of the screen and "c" lands in column 0.
TEST(Screen, OutOfRangePositionsDoNotWriteOutsideThePage) {
  Screen s;
  Page before = s.page(0);
  s.say(25, 0, "x");
  s.say(-1, 0, "x");
  s.say(0, 80, "x");
  EXPECT_EQ(s.page(0), before);
  s.say(0, -2, "abc");  // only the part on the screen
  EXPECT_EQ(s.row_text(0).substr(0, 2), "c ");
}

// A plain 42 fills 10 positions, while a number carrying its own width keeps it: 17 with width 7
// ends in column 6.
TEST(Screen, ValuesWithoutPicture) {
  Screen s;
  s.say(0, 0, Value(42));
  EXPECT_EQ(s.row_text(0).substr(0, 11), "        42 ");
  s.say(1, 0, Value::number(17, 7, 0));  // a record number
  EXPECT_EQ(s.row_text(1).substr(0, 8), "     17 ");
  s.say(2, 0, Value::number(3.5, 9, 2));
  EXPECT_EQ(s.row_text(2).substr(0, 9), "     3.50");
  s.say(3, 0, Value(Date::from_ymd(1987, 3, 9)));
  EXPECT_EQ(s.row_text(3).substr(0, 8), "09.03.87");
  s.say(4, 0, Value(Date()));
  EXPECT_EQ(s.row_text(4).substr(0, 9), "  .  .   ");
  s.say(5, 0, Value(std::string("ab  ")));  // a field at its full width
  EXPECT_EQ(s.col(), 4);
  s.say(6, 0, Value(true));
  s.say(6, 2, Value(false));
  EXPECT_EQ(s.row_text(6).substr(0, 3), "T F");
}

struct PictureCase {
  Value v;
  const char* pic;
  std::string expect;
};

// Without @R a literal uses up a character: "12345" through "99-99" loses its 3. With @R it is put
// in between, so "1234" keeps all four digits. Blanks in the results count, since the width is
// part of what is checked.
TEST(FormatPicture, Table) {
  const PictureCase cases[] = {
      {Value("m\x81ller"), "@!", "M\x9ALLER"},  // umlauts upper too
      {Value("abcdef"), "!!!", "ABC"},
      {Value("ab"), "XXXX", "ab  "},
      {Value("12345"), "99-99", "12-45"},    // literal over the text
      {Value("1234"), "@R 99-99", "12-34"},  // literal inserted
      {Value("abc"), "@! XX", "AB"},
      {Value(42), "999999", "    42"},
      {Value(0), "@Z 9999", "    "},
      {Value(0), "@Z", std::string(10, ' ')},
      {Value(7), "@Z 9999", "   7"},
      {Value(3.14159), "999.99", "  3.14"},
      {Value(1234567.5), "9,999,999.99", "1,234,567.50"},
      {Value(12.5), "9,999.99", "   12.50"},
      {Value(123456), "999", "***"},  // does not fit
      {Value(-5), "999", " -5"},
      {Value(Date::from_ymd(2001, 12, 24)), "@D", "24.12.01"},
      {Value(Date()), "@Z", "        "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pic);
    EXPECT_EQ(format_picture(c.v, c.pic), c.expect);
  }
}

// Row 24 is the last, so the first line() only steps onto it from row 23 and the second has to
// scroll.
TEST(Screen, LineOutputScrollsAtTheBottom) {
  Screen s;
  s.say(0, 0, "erste");
  s.set_cursor(23, 0);
  s.text("vorletzte");
  s.line("neu");
  EXPECT_EQ(s.row(), 24);
  EXPECT_EQ(s.row_text(24).substr(0, 4), "neu ");
  s.line("weiter");  // scrolls: everything moves up one row
  EXPECT_EQ(s.row_text(22).substr(0, 9), "vorletzte");
  EXPECT_EQ(s.row_text(23).substr(0, 4), "neu ");
  EXPECT_EQ(s.row_text(24).substr(0, 7), "weiter ");
  EXPECT_EQ(s.row_text(0), std::string(80, ' '));  // "erste" scrolled away
  EXPECT_EQ(s.col(), 6);
  s.text("+");
  EXPECT_EQ(s.row_text(24).substr(0, 7), "weiter+");
}

// The rows are filled before the colour changes, so 0x07 marks cells left alone and 0x17 cells
// cleared. Both corners belong to the area: column 5 is cleared, column 6 is not.
TEST(Screen, ClearAndClearAreaUseTheStandardColour) {
  Screen s;
  for (int r = 0; r < 25; ++r) s.say(r, 0, std::string(80, 'x'));
  s.set_color("W/B");
  s.clear_area(2, 3, 4, 5);
  EXPECT_EQ(s.row_text(1).substr(0, 8), "xxxxxxxx");
  EXPECT_EQ(s.row_text(3).substr(0, 8), "xxx   xx");
  EXPECT_EQ(s.attr_at(4, 5), 0x17);
  EXPECT_EQ(s.attr_at(4, 6), 0x07);
  EXPECT_EQ(s.row_text(5).substr(0, 8), "xxxxxxxx");
  s.clear();
  EXPECT_EQ(s.row_text(24), std::string(80, ' '));
  EXPECT_EQ(s.attr_at(24, 79), 0x17);
  EXPECT_EQ(s.row(), 0);
  EXPECT_EQ(s.col(), 0);
}

// A frame character takes three bytes in UTF-8: nine make the 27 compared, and the middle row has
// 3 + 6 + 1 + 3 = 13. Offset 70 equals column 70 only because the cells before it are one-byte
// blanks.
TEST(Screen, Boxes) {
  Screen s;
  s.say(1, 1, "Inhalt");
  s.set_color("GR+/B");
  s.box(0, 0, 2, 8, false);
  EXPECT_EQ(s.row_utf8(0).substr(0, 27), "┌───────┐");
  EXPECT_EQ(s.row_utf8(1).substr(0, 13), "│Inhalt │");  // inside untouched
  EXPECT_EQ(s.row_utf8(2).substr(0, 27), "└───────┘");
  EXPECT_EQ(s.attr_at(0, 0), 0x1E);
  EXPECT_EQ(s.attr_at(1, 1), 0x07);

  s.box(20, 70, 24, 79, true);
  EXPECT_EQ(s.row_utf8(20).substr(70, 30), "╔════════╗");
  EXPECT_EQ(s.row_utf8(22).substr(70, 3), "║");
  EXPECT_EQ(s.char_at(22, 79), 0xBA);
  EXPECT_EQ(s.row_utf8(24).substr(70, 30), "╚════════╝");
}

TEST(BoxLines, EdgesAndSidesOfADoubleBox) {
  EXPECT_EQ(box_top(3), "╔═══╗"_cp);
  EXPECT_EQ(box_bottom(3), "╚═══╝"_cp);
  EXPECT_EQ(box_side("ab", 4), "║ab  ║"_cp);
  EXPECT_EQ(box_side("abcdef", 4), "║abcd║"_cp);  // cut to the interior
  EXPECT_EQ(box_top(-2), "╔╗"_cp);
  EXPECT_EQ(box_side("x", -1), "║║"_cp);
}

// Whole pages are compared, so attributes count as well as characters.
TEST(Screen, SlotSavesAndRestoresCharactersAndColours) {
  Screen s;
  s.set_color("R/W");
  s.say(5, 5, "Grundbild");
  s.save_slot();
  Page saved = s.page(0);
  s.set_color("W/N");
  s.clear();
  s.say(5, 5, "anders");
  s.restore_slot();
  EXPECT_EQ(s.page(0), saved);
  EXPECT_EQ(s.attr_at(5, 5), 0x74);
  s.clear();
  s.restore_slot();  // the slot keeps its copy
  EXPECT_EQ(s.page(0), saved);
}

// Writing onto the slot's picture leaves the visible page, the cursor, the
// colours and the terminal alone; the slot then holds what was drawn.
TEST(Screen, DrawingInTheSlotLeavesTheVisiblePage) {
  Screen s;
  s.say(5, 5, "Grundbild");
  s.save_slot();
  s.clear();
  s.set_color("R/W");
  s.say(1, 1, "davor");
  const Page shown = s.page(0);
  int changes = 0;
  s.set_change_hook([&] { ++changes; });
  // Reads inside the callback go to the slot too, so the saved picture is found here although the
  // visible page was cleared.
  s.in_slot([&] {
    EXPECT_EQ(s.row_text(5).substr(5, 9), "Grundbild");
    // Must not leak out: the standard colour is back at 0x74 afterwards.
    s.set_color("W/N");
    s.say(5, 5, "Neu");
  });
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(s.page(0), shown);
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 6);
  EXPECT_EQ(s.colors().standard, 0x74);
  s.restore_slot();
  EXPECT_EQ(changes, 1);  // the hook is back
  EXPECT_EQ(s.row_text(5).substr(5, 9), "Neundbild");
  EXPECT_EQ(s.row_text(1).substr(1, 5), "     ");
}

// Eight calls, eight hook calls: line() counts once although it both moves down and writes, and
// restore_slot() counts even with nothing saved before. Saving the slot and moving the cursor
// change no cell and add none.
TEST(Screen, ChangeHookFollowsEveryChangeOfThePage) {
  Screen s;
  int changes = 0;
  s.set_change_hook([&] { ++changes; });
  s.say(0, 0, "a");
  s.clear();
  s.clear_area(0, 0, 1, 1);
  s.box(0, 0, 3, 3, true);
  s.line("x");
  s.restore_slot();
  s.put_cells(1, 1, "ab", 7);
  s.shift_rows(0, 0, 5, 79, false);  // once for all rows moved
  EXPECT_EQ(changes, 8);
  s.save_slot();
  s.set_cursor(3, 3);
  EXPECT_EQ(changes, 8);
}

}  // namespace
}  // namespace kw
