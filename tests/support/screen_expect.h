// Whole-screen comparisons for tests: the 25 rows of the page image against
// expected rows of text (UTF-8), with one message per failure that lists
// every row that differs.
#pragma once

#include <gtest/gtest.h>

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

// rows: all 25 rows, top first; trailing blanks do not count.
inline ::testing::AssertionResult screen_is(const Screen& screen,
                                            const std::vector<std::string>& rows) {
  std::string diff;
  if (rows.size() != static_cast<size_t>(kRows))
    return ::testing::AssertionFailure()
           << "expected " << kRows << " rows, the test gives " << rows.size();
  const std::vector<std::string> got = screen_rows(screen);
  for (int r = 0; r < kRows; ++r) {
    const std::string want = text::trim_right(rows[static_cast<size_t>(r)]);
    if (got[static_cast<size_t>(r)] != want)
      diff += "row " + std::to_string(r) + "\n  expected: |" + want + "|\n  actual:   |" +
              got[static_cast<size_t>(r)] + "|\n";
  }
  if (diff.empty()) return ::testing::AssertionSuccess();
  std::string whole;
  for (const std::string& g : got) whole += "  |" + g + "\n";
  return ::testing::AssertionFailure() << diff << "whole screen:\n" << whole;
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

// Compares the whole page image with 25 expected rows.
#define EXPECT_SCREEN(screen, ...) \
  EXPECT_TRUE(::kw::testing::screen_is((screen), std::vector<std::string>__VA_ARGS__))
