// The visible screen as the colour text adapter held it: 25 rows by 80
// cells of (CP437 character, attribute byte), 4000 bytes in a 4096-byte
// page, with three spare pages behind it. Cell (r, c) is at r*160 + c*2.
// The terminal backend only reads this image; it holds no screen state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace kw {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;
inline constexpr int kPageBytes = 4096;
inline constexpr int kScreenBytes = kRows * kCols * 2;  // 4000
using Page = std::array<uint8_t, kPageBytes>;

// Attribute byte: bits 0-3 foreground, 4-6 background, 7 blink.
struct Colors {
  uint8_t standard = 0x07;  // white on black
  uint8_t enhanced = 0x70;  // inverse
  uint8_t border = 0x00;
  uint8_t background = 0x00;
  uint8_t unselected = 0x70;
};

// Parse a colour string onto cur: comma-separated "fg/bg" pairs for
// standard, enhanced, border, background, unselected; each side a number
// 0..15 or letters N B G R W (combined: "GR", "BG", "RB") with "+" bright
// and "*" blink; a missing background is black. Pairs not given keep their
// colour. "13" -> bright magenta on black, "+/3" -> dark grey on cyan.
Colors parse_colors(std::string_view colour_string, Colors cur);

// Lines of a double-line box as text, for boxes written line by line with
// an interior width characters wide (below 0 counts as 0): the top and the
// bottom edge, and a side line "║" text "║" with text filled up with
// blanks, or cut, to width. CP437.
std::string box_top(int width);
std::string box_bottom(int width);
std::string box_side(std::string_view text, int width);

class Screen {
 public:
  Screen();

  // Page 0 is the visible screen, 1..3 the spare pages.
  Page& page(int n);
  const Page& page(int n) const;

  void set_color(std::string_view colour_string);  // parse_colors onto the current colours
  const Colors& colors() const { return colors_; }
  void set_colors(const Colors& c) { colors_ = c; }  // put back colours kept from colors()

  // Write text at (row, col) in the standard colour; the cursor ends after
  // it. Empty text only moves the cursor. Cells past column 79 are cut.
  void say(int row, int col, std::string_view text);
  // Plain texts are texts, not Values (the two would be ambiguous).
  void say(int row, int col, const std::string& text) { say(row, col, std::string_view(text)); }
  void say(int row, int col, const char* text) { say(row, col, std::string_view(text)); }
  // The same in the enhanced colour (input fields).
  void say_enhanced(int row, int col, std::string_view text);
  // A value without picture: text at full width, numbers in 10 positions
  // (their decimals kept), dates dd.mm.yy, logicals T/F.
  void say(int row, int col, const Value& v);
  // A value through a picture ("@!", "999999", "XXXX", "!!!", "@Z" ...).
  void say(int row, int col, const Value& v, std::string_view picture);

  // Line output at the cursor: CR LF moves to the start of the next row
  // (the screen scrolls up at the bottom), then the text.
  void line(std::string_view text);  // CR LF, then text
  void text(std::string_view text);  // text alone at the cursor

  // Cells written as they are: the characters of text from (row, col) in
  // attribute attr, cut at the screen's edges. The cursor does not move;
  // gives the column after the last cell written.
  int put_cells(int row, int col, std::string_view text, uint8_t attr);
  // Rows top..bottom, columns left..right, moved one row up (or down):
  // the row they move away from keeps its cells. Nothing unless
  // 0 <= top < bottom <= 24 and 0 <= left <= right <= 79. The cursor stays.
  void shift_rows(int top, int left, int bottom, int right, bool up);

  void clear();  // blanks in the standard colour, cursor (0,0)
  void clear_area(int r1, int c1, int r2, int c2);
  void box(int r1, int c1, int r2, int c2, bool double_line);  // frame in the standard colour

  void save_slot();  // the one screen slot
  void restore_slot();
  // draw writes onto the slot's picture as if it were the visible page;
  // the visible page, the cursor and the colours stay as they are, and
  // nothing is shown meanwhile.
  void in_slot(const std::function<void()>& draw);

  int row() const { return row_; }
  int col() const { return col_; }
  void set_cursor(int row, int col);

  uint8_t char_at(int row, int col) const;
  uint8_t attr_at(int row, int col) const;
  // A row as CP437 text (80 characters), or as UTF-8 for test output.
  std::string row_text(int row) const;
  std::string row_utf8(int row) const;

  // Tell the display that page 0 was written directly through page(0).
  void touch() { changed(); }

  // Called after every change of the visible page (the display throttles).
  void set_change_hook(std::function<void()> hook) { hook_ = std::move(hook); }

 private:
  void put(int row, int col, std::string_view text, uint8_t attr);
  void changed();
  std::array<Page, 4> pages_{};
  Page slot_{};
  Colors colors_;
  int row_ = 0, col_ = 0;
  std::function<void()> hook_;
};

}  // namespace kw
