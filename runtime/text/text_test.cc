/*
 * Checks the text helpers on small fixed examples: compile-time literals, conversion between CP437
 * and UTF-8, the table comparison, number formatting and the folding of names. Where the literals
 * themselves are tested, the expected text is spelled as hex bytes, so an error in the glyph table
 * cannot cancel out on both sides. The tests share no state and can run in any order.
 */
#include "runtime/text/text.h"

#include <gtest/gtest.h>

using namespace kw::literals;
namespace text = kw::text;

TEST(Cp437Literal, ConvertsUmlautsAndBoxCharacters) {
  EXPECT_EQ("Fräulein"_cp, std::string_view("Fr\x84ulein"));
  EXPECT_EQ("╔═╗║╚╝"_cp, std::string_view("\xC9\xCD\xBB\xBA\xC8\xBC"));
  EXPECT_EQ("ÄÖÜäöüß"_cp, std::string_view("\x8E\x99\x9A\x84\x94\x81\xE1"));
}

TEST(Cp437, RoundTripsEveryPrintableByte) {
  // Starts at 0x20 because the bytes below are shown as graphic glyphs; 0x00 could not come back
  // at all, as it shares the blank with 0x20. 0x7F is left out because its glyph is U+2302.
  for (int b = 0x20; b < 256; ++b) {
    if (b == 0x7F) continue;
    std::string s(1, static_cast<char>(b));
    EXPECT_EQ(text::from_utf8(text::to_utf8(s)), s) << b;
  }
  EXPECT_EQ(text::to_utf8("\x10"), "►");
  // The expected literal is split after \xE1 because a hex escape takes in all hex digits that
  // follow, the "e" included.
  EXPECT_EQ(text::from_utf8("Grüße €"), std::string("Gr\x81\xE1"
                                                    "e ?"));
}

struct CompareCase {
  std::string_view left, right;
  bool exact;
  int want;  // sign
};

TEST(Compare, FollowsTheExactSwitchAndBaseLetters) {
  // With exact off the order of the operands matters: "abc" against "" is equal, but "" against
  // "abc" is smaller.
  const CompareCase cases[] = {
      {"Mueller", "Mue", false, 0},   // right runs out: equal
      {"Mue", "Mueller", false, -1},  // left runs out first: smaller
      {"Mue", "Mueller", true, -1},
      {"Mueller  ", "Mueller", true, 0},  // trailing blanks ignored
      {"Mueller", "Mue", true, 1},
      {"M\x81ller", "Muller", false, 0},  // ü counts as u
      {"Stra\xE1"
       "e",
       "Strase", false, 0},  // ß counts as s
      {"\x8E"
       "pfel",
       "Apfel", false, 0},           // Ä counts as A
      {"apfel", "Apfel", false, 1},  // case counts
      {"Zebra", "apfel", false, -1},
      {"", "", false, 0},
      {"abc", "", false, 0},
      {"", "abc", false, -1},
  };
  for (const auto& c : cases) {
    int got = text::compare(c.left, c.right, c.exact);
    // compare promises only a sign, so its result is reduced to -1, 0 or 1 first.
    EXPECT_EQ((got > 0) - (got < 0), c.want) << c.left << " vs " << c.right << " exact " << c.exact;
  }
}

TEST(FormatNumber, RightAlignsAndOverflowsToStars) {
  EXPECT_EQ(text::format_number(7, 6, 0), "     7");
  EXPECT_EQ(text::format_number(-12.5, 9, 2), "   -12.50");
  EXPECT_EQ(text::format_number(1234567, 6, 0), "******");
  // Rounds to zero, and the minus sign goes too: four characters in width 5 leave one blank.
  EXPECT_EQ(text::format_number(-0.001, 5, 2), " 0.00");
  // Fields of other writers can be wider than any dBASE III number.
  EXPECT_EQ(text::format_number(-0.25, 100, 2), std::string(95, ' ') + "-0.25");
  // 1e100 has 101 digits before the point, too many for 70 positions.
  EXPECT_EQ(text::format_number(1e100, 70, 0), std::string(70, '*'));
}

TEST(Folded, GivesOneFormForEverySpellingOfAName) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"Müller"_cp, "muller"},
      {"Mueller", "muller"},
      {"MÜLLER"_cp, "muller"},
      {"MUELLER", "muller"},
      {"Muller", "muller"},
      {"Görres"_cp, "gorres"},
      {"Goerres", "gorres"},
      {"Jäger"_cp, "jager"},
      {"Jaeger", "jager"},
      {"ÄRZTEHAUS"_cp, "arztehaus"},
      {"AErztehaus", "arztehaus"},
      {"Straße"_cp, "strasse"},
      {"Strasse", "strasse"},
      {"STRASSE", "strasse"},
      {"Grüße"_cp, "grusse"},
      {"Gruesse", "grusse"},
      {"Müller-Lüdenscheidt"_cp, "muller-ludenscheidt"},
      {"René"_cp, "rene"},  // other diacritics as their base letter
      {"Bauer", "baur"},    // every "ue" folds, so both spellings still meet
      {"Baür"_cp, "baur"},
      {"  Dr. Ö  "_cp, "  dr. o  "},  // blanks and punctuation stay
      {"", ""},
      {"Ae", "a"},
      {"e", "e"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::folded(c.in), c.want) << text::to_utf8(c.in);
  EXPECT_EQ(text::folded_utf8("Hauptstraße 5, Köln"), "hauptstrasse 5, koln");
  EXPECT_EQ(text::folded_utf8("Hauptstrasse 5, Koeln"), "hauptstrasse 5, koln");
}
