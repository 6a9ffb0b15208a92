/*
 * Keeps the screen as pages of cells in memory, each cell a character byte followed by its
 * attribute byte. Drawing goes to page 0, clips what lies outside and then calls changed(), which
 * runs the hook if one is set. Colour strings are parsed into attribute bytes that later output
 * uses; cells already drawn keep theirs. One further page, the slot, holds a copy of page 0 that
 * can be saved, restored or drawn into unseen through in_slot.
 */
#include "runtime/screen/screen.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "runtime/screen/format.h"
#include "runtime/text/text.h"

namespace kw {
namespace {

// Byte position of a cell's character; its attribute is at the next byte. Row 1, column 2 lies at
// 2 * kCols + 4. Nothing is checked here, so callers must clip first.
int offset(int row, int col) { return row * kCols * 2 + col * 2; }

// One side of a pair: a raw number, or letters N B G R W with "+" bright
// and "*" blink. Returns the colour nibble and sets blink.
int parse_side(std::string_view s, bool& blink) {
  int color = 0;
  bool bright = false, have_number = false;
  int number = 0;
  for (char ch : s) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (c >= '0' && c <= '9') {
      have_number = true;
      // The cap keeps a long run of digits from overflowing the int.
      number = std::min(number * 10 + (c - '0'), 255);
    } else if (c == 'B')
      color |= 1;
    else if (c == 'G')
      color |= 2;
    else if (c == 'R')
      color |= 4;
    else if (c == 'W')
      color |= 7;
    else if (c == '+')
      bright = true;
    else if (c == '*')
      blink = true;
    // N is black; anything else carries no colour.
  }
  // Only the low four bits of a number count, so 23 gives colour 7; letters in the same side are
  // or-ed in.
  if (have_number) color |= number & 15;
  if (bright) color |= 8;
  return color;
}

// "W+/B" gives foreground 7 + 8 = 15 and background 1, so 0x1F. A "*" on either side sets bit 7,
// and so does a bright background. Without a slash the background is black.
uint8_t parse_pair(std::string_view pair) {
  std::size_t slash = pair.find('/');
  bool blink = false;
  int fg = parse_side(pair.substr(0, slash), blink);
  int bg = slash == std::string_view::npos ? 0 : parse_side(pair.substr(slash + 1), blink);
  // Raw attribute: background nibble above the foreground; bit 7 blinks.
  int attr = (fg & 15) | ((bg & 15) << 4);
  if (blink) attr |= 0x80;
  return static_cast<uint8_t>(attr);
}

bool blank_pair(std::string_view pair) {
  return std::all_of(pair.begin(), pair.end(), [](char c) { return c == ' '; });
}

void fill_blank(Page& p, int row, int c1, int c2, uint8_t attr) {
  for (int c = c1; c <= c2; ++c) {
    p[offset(row, c)] = ' ';
    p[offset(row, c) + 1] = attr;
  }
}

}  // namespace

// A blank or absent pair leaves its colour as it is in cur: "W/B,,N" sets standard to 0x17 and
// border to 0, and keeps the other three.
Colors parse_colors(std::string_view colour_string, Colors cur) {
  uint8_t* slots[] = {&cur.standard, &cur.enhanced, &cur.border, &cur.background, &cur.unselected};
  std::size_t i = 0;
  for (uint8_t* slot : slots) {
    if (i > colour_string.size()) break;
    std::size_t comma = colour_string.find(',', i);
    std::string_view pair = colour_string.substr(
        i, comma == std::string_view::npos ? std::string_view::npos : comma - i);
    if (!blank_pair(pair)) *slot = parse_pair(pair);
    if (comma == std::string_view::npos) break;
    i = comma + 1;
  }
  return cur;
}

namespace {
// Double-line frame characters, CP437.
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8', kBottomRight = '\xBC',
               kHorizontal = '\xCD', kVertical = '\xBA';

std::string edge(char left, char right, int width) {
  // width counts the inside only: width 3 gives 5 characters, and a negative width just the two
  // corners.
  std::string line(static_cast<std::size_t>(std::max(0, width)) + 2, kHorizontal);
  line.front() = left;
  line.back() = right;
  return line;
}
}  // namespace

std::string box_top(int width) { return edge(kTopLeft, kTopRight, width); }
std::string box_bottom(int width) { return edge(kBottomLeft, kBottomRight, width); }
std::string box_side(std::string_view text, int width) {
  // Cutting or padding to the inner width keeps the sides as long as the edges from box_top and
  // box_bottom.
  return kVertical + text::pad(text, static_cast<std::size_t>(std::max(0, width))) + kVertical;
}

Screen::Screen() {
  for (auto& p : pages_) {
    p.fill(0);
    for (int r = 0; r < kRows; ++r) fill_blank(p, r, 0, kCols - 1, colors_.standard);
  }
  // Copied after the pages are blanked, so a restore_slot before the first save_slot shows a blank
  // screen.
  slot_ = pages_[0];
}

// A page number outside 0 to 3 is moved to the nearest page.
Page& Screen::page(int n) { return pages_[static_cast<std::size_t>(std::clamp(n, 0, 3))]; }
const Page& Screen::page(int n) const {
  return pages_[static_cast<std::size_t>(std::clamp(n, 0, 3))];
}

void Screen::set_color(std::string_view colour_string) {
  colors_ = parse_colors(colour_string, colors_);
}

void Screen::changed() {
  if (hook_) hook_();
}

void Screen::put(int row, int col, std::string_view text, uint8_t attr) {
  // The cursor moves even when nothing can be written; after writing it stands behind the last
  // character, or in the last column when the text reached the edge.
  set_cursor(row, col);
  if (row < 0 || row >= kRows || text.empty()) return;
  set_cursor(row, put_cells(row, col, text, attr));
}

int Screen::put_cells(int row, int col, std::string_view text, uint8_t attr) {
  if (row < 0 || row >= kRows) return col;
  Page& p = pages_[0];
  int c = col;
  for (char ch : text) {
    if (c >= kCols) break;
    // Characters left of column 0 are dropped but still counted: ABCD at column -2 shows CD from
    // column 0, and the column returned is 2.
    if (c >= 0) {
      p[offset(row, c)] = static_cast<uint8_t>(ch);
      p[offset(row, c) + 1] = attr;
    }
    ++c;
  }
  changed();
  return c;
}

void Screen::shift_rows(int top, int left, int bottom, int right, bool up) {
  if (top < 0 || bottom >= kRows || top >= bottom || left < 0 || right >= kCols || left > right)
    return;
  Page& p = pages_[0];
  const auto n = static_cast<std::size_t>(right - left + 1) * 2;
  // The direction of each loop matters: a row must be copied onward before it is overwritten. The
  // row left free at the end keeps its old content, so the caller has to fill it.
  if (up)
    for (int row = top; row < bottom; ++row)
      std::memmove(&p[offset(row, left)], &p[offset(row + 1, left)], n);
  else
    for (int row = bottom; row > top; --row)
      std::memmove(&p[offset(row, left)], &p[offset(row - 1, left)], n);
  changed();
}

void Screen::say(int row, int col, std::string_view text) { put(row, col, text, colors_.standard); }
void Screen::say_enhanced(int row, int col, std::string_view text) {
  put(row, col, text, colors_.enhanced);
}
void Screen::say(int row, int col, const Value& v) { say(row, col, format_value(v)); }
void Screen::say(int row, int col, const Value& v, std::string_view picture) {
  say(row, col, picture.empty() ? format_value(v) : format_picture(v, picture));
}

void Screen::line(std::string_view text_) {
  // The break comes before the text, so the cursor stays at the end of the line just written.
  text("\r\n");
  text(text_);
}

void Screen::text(std::string_view s) {
  Page& p = pages_[0];
  bool any = false;
  for (char ch : s) {
    if (ch == '\r') {
      col_ = 0;
      continue;
    }
    // The wrap waits for the next character: a line feed directly after a full row moves down one
    // row, not two.
    if (ch == '\n' || col_ >= kCols) {
      col_ = 0;
      if (++row_ >= kRows) {
        // Scroll the whole screen up one row; the new bottom row is blank.
        std::memmove(p.data(), p.data() + kCols * 2, (kRows - 1) * kCols * 2);
        fill_blank(p, kRows - 1, 0, kCols - 1, colors_.standard);
        row_ = kRows - 1;
        any = true;
      }
      if (ch == '\n') continue;
    }
    p[offset(row_, col_)] = static_cast<uint8_t>(ch);
    p[offset(row_, col_) + 1] = colors_.standard;
    ++col_;
    any = true;
  }
  // Inside the loop col_ may stand one past the last column; between calls it must be a real
  // column.
  if (col_ >= kCols) col_ = kCols - 1;
  // Moving the cursor alone does not run the hook, and a longer text runs it once.
  if (any) changed();
}

void Screen::clear() {
  for (int r = 0; r < kRows; ++r) fill_blank(pages_[0], r, 0, kCols - 1, colors_.standard);
  row_ = col_ = 0;
  changed();
}

void Screen::clear_area(int r1, int c1, int r2, int c2) {
  if (r1 > r2) std::swap(r1, r2);
  if (c1 > c2) std::swap(c1, c2);
  // Only the filling is clipped here; set_cursor below gets the sorted but unclipped corner and
  // clamps it itself.
  int top = std::max(r1, 0), bottom = std::min(r2, kRows - 1);
  int left = std::max(c1, 0), right = std::min(c2, kCols - 1);
  for (int r = top; r <= bottom; ++r)
    if (left <= right) fill_blank(pages_[0], r, left, right, colors_.standard);
  set_cursor(r1, c1);
  changed();
}

void Screen::box(int r1, int c1, int r2, int c2, bool double_line) {
  if (r1 > r2) std::swap(r1, r2);
  if (c1 > c2) std::swap(c1, c2);
  // CP437 frame characters: corners top-left, top-right, bottom-left,
  // bottom-right, then horizontal and vertical.
  const uint8_t single[] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
  const uint8_t dbl[] = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
  const uint8_t* g = double_line ? dbl : single;
  Page& p = pages_[0];
  uint8_t attr = colors_.standard;
  // Clips cell by cell, so a frame partly off the screen still shows its visible part. The inside
  // of the box is not touched.
  auto set = [&](int r, int c, uint8_t ch) {
    if (r < 0 || r >= kRows || c < 0 || c >= kCols) return;
    p[offset(r, c)] = ch;
    p[offset(r, c) + 1] = attr;
  };
  // Equal rows give a horizontal line, equal columns a vertical one; a single cell counts as
  // horizontal.
  if (r1 == r2) {
    for (int c = c1; c <= c2; ++c) set(r1, c, g[4]);
  } else if (c1 == c2) {
    for (int r = r1; r <= r2; ++r) set(r, c1, g[5]);
  } else {
    for (int c = c1 + 1; c < c2; ++c) {
      set(r1, c, g[4]);
      set(r2, c, g[4]);
    }
    for (int r = r1 + 1; r < r2; ++r) {
      set(r, c1, g[5]);
      set(r, c2, g[5]);
    }
    set(r1, c1, g[0]);
    set(r1, c2, g[1]);
    set(r2, c1, g[2]);
    set(r2, c2, g[3]);
  }
  set_cursor(r1, c1);
  changed();
}

void Screen::save_slot() { slot_ = pages_[0]; }

// Brings back cells only: cursor and colours stay as they are.
void Screen::restore_slot() {
  pages_[0] = slot_;
  changed();
}

// Lets draw use the ordinary output methods on the slot: the slot is put in page 0 while it runs,
// with the hook removed so that the display is not told. The destructor then stores the result in
// the slot and puts back page, cursor, colours and hook, even when draw throws. A save_slot inside
// draw has no lasting effect, since the slot is overwritten at the end.
void Screen::in_slot(const std::function<void()>& draw) {
  struct Back {
    Screen& s;
    Page shown;
    int row, col;
    Colors colors;
    std::function<void()> hook;
    ~Back() {
      s.slot_ = s.pages_[0];
      s.pages_[0] = shown;
      s.row_ = row;
      s.col_ = col;
      s.colors_ = colors;
      s.hook_ = std::move(hook);
    }
  } back{*this, pages_[0], row_, col_, colors_, std::move(hook_)};
  // A moved-from std::function has no specified content, so it is emptied explicitly for changed()
  // to test.
  hook_ = nullptr;
  pages_[0] = slot_;
  draw();
}

void Screen::set_cursor(int row, int col) {
  row_ = std::clamp(row, 0, kRows - 1);
  col_ = std::clamp(col, 0, kCols - 1);
}

uint8_t Screen::char_at(int row, int col) const {
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return 0;
  return pages_[0][offset(row, col)];
}

uint8_t Screen::attr_at(int row, int col) const {
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return 0;
  return pages_[0][offset(row, col) + 1];
}

std::string Screen::row_text(int row) const {
  // The result is kCols long in every case; a row off the screen reads as blanks.
  std::string s(kCols, ' ');
  if (row < 0 || row >= kRows) return s;
  for (int c = 0; c < kCols; ++c) s[c] = static_cast<char>(pages_[0][offset(row, c)]);
  return s;
}

std::string Screen::row_utf8(int row) const { return text::to_utf8(row_text(row)); }

}  // namespace kw
