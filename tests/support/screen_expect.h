// Whole-screen comparisons for tests: the 25 rows of a page image against
// expected rows of text (UTF-8), with one message per failure that lists
// every row that differs. Depends on the runtime alone.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen/screen.h"
#include "runtime/text/text.h"

namespace kw::testing {

// The rows of the screen as UTF-8 text, trailing blanks removed.
inline std::vector<std::string> screen_rows(const Screen& screen) {
  std::vector<std::string> out;
  for (int r = 0; r < kRows; ++r) out.push_back(text::trim_right(screen.row_utf8(r)));
  return out;
}

// The same for a page image kept from an earlier moment.
inline std::vector<std::string> screen_rows(const Page& page) {
  Screen s;
  s.page(0) = page;
  return screen_rows(s);
}

namespace detail {

// UTF-8 as one code point per screen cell (the expected rows are valid UTF-8).
inline std::u32string cells(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t u = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n && i + static_cast<size_t>(k) < s.size(); ++k)
      u = (u << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
    out += u;
    i += static_cast<size_t>(n);
  }
  return out;
}

inline std::string utf8(const std::u32string& cells) {
  std::string out;
  for (char32_t u : cells) text::append_utf8(out, u);
  return out;
}

}  // namespace detail

// rows with lines written over them from (top, left), one character per
// cell: what a window drawn over a known screen leaves to be seen.
inline std::vector<std::string> overlay(std::vector<std::string> rows, int top, int left,
                                        const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t r = static_cast<size_t>(top) + i;
    if (r >= rows.size()) break;
    std::u32string row = detail::cells(rows[r]);
    const std::u32string over = detail::cells(lines[i]);
    if (row.size() < static_cast<size_t>(left) + over.size())
      row.resize(static_cast<size_t>(left) + over.size(), U' ');
    row.replace(static_cast<size_t>(left), over.size(), over);
    rows[r] = text::trim_right(detail::utf8(row));
  }
  return rows;
}

// The rows of a double-line box whose inside is width cells wide, one row
// per line, each line filled with blanks to the right border.
inline std::vector<std::string> double_box(int width, const std::vector<std::string>& lines) {
  std::string rule;
  for (int i = 0; i < width; ++i) rule += "═";
  std::vector<std::string> rows = {"╔" + rule + "╗"};
  for (const std::string& line : lines) {
    std::u32string inside = detail::cells(line);
    inside.resize(static_cast<size_t>(width), U' ');
    rows.push_back("║" + detail::utf8(inside) + "║");
  }
  rows.push_back("╚" + rule + "╝");
  return rows;
}

// 25 empty rows, to lay windows over.
inline std::vector<std::string> blank_screen() { return std::vector<std::string>(kRows); }

// rows: all 25 rows, top first; trailing blanks do not count.
inline ::testing::AssertionResult screen_is(const std::vector<std::string>& got,
                                            const std::vector<std::string>& rows) {
  std::string whole;  // shown with every failure, also to write a test from
  for (const std::string& g : got) whole += "  |" + g + "\n";
  if (rows.size() != static_cast<size_t>(kRows))
    return ::testing::AssertionFailure()
           << "expected " << kRows << " rows, the test gives " << rows.size() << "\nwhole screen:\n"
           << whole;
  std::string diff;
  for (int r = 0; r < kRows; ++r) {
    const std::string want = text::trim_right(rows[static_cast<size_t>(r)]);
    if (got[static_cast<size_t>(r)] != want)
      diff += "row " + std::to_string(r) + "\n  expected: |" + want + "|\n  actual:   |" +
              got[static_cast<size_t>(r)] + "|\n";
  }
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diff << "whole screen:\n" << whole;
}
inline ::testing::AssertionResult screen_is(const Screen& screen,
                                            const std::vector<std::string>& rows) {
  return screen_is(screen_rows(screen), rows);
}
inline ::testing::AssertionResult screen_is(const Page& page,
                                            const std::vector<std::string>& rows) {
  return screen_is(screen_rows(page), rows);
}

// The attributes of a row, one hex digit pair per cell, for tests where the
// colour is the point.
inline std::string row_attrs(const Screen& screen, int row, int from = 0, int to = kCols) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (int c = from; c < to; ++c) {
    const uint8_t a = screen.attr_at(row, c);
    out += hex[a >> 4];
    out += hex[a & 15];
    out += c + 1 < to ? " " : "";
  }
  return out;
}

}  // namespace kw::testing

// Compares the whole page image of a Screen or a kept Page with 25 expected
// rows: a braced list of rows, or a vector of them.
#define EXPECT_SCREEN(screen, ...) \
  EXPECT_TRUE(::kw::testing::screen_is((screen), std::vector<std::string>(__VA_ARGS__)))
