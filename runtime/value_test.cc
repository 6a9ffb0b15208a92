/*
 * Checks how dates are read, shown, compared and given a century, and how a Value guards its type.
 * The century cases run through from_dmy with a CenturyRule that carries a fixed day as today, so
 * the results do not depend on the clock. An empty expected date there means that the input must
 * be refused.
 */
#include "runtime/value.h"

#include <gtest/gtest.h>

#include <string>

using kw::CenturyRule;
using kw::Date;
using kw::DateKind;
using kw::Value;

namespace {
// Gives the empty date for an impossible day, so a mistyped expectation would read as "refused" in
// the tables below.
Date ymd(int y, int m, int d) { return Date::from_ymd(y, m, d); }
}  // namespace

TEST(Date, ParsesTableAndScreenForms) {
  EXPECT_TRUE(Date::from_dbf("        ").empty());
  EXPECT_TRUE(Date::from_dbf("00000000").empty());
  EXPECT_EQ(Date::from_dbf("19640229").dmy(), "29.02.64");
  EXPECT_TRUE(Date::from_dbf("19650229").empty());
  const CenturyRule rule{DateKind::General, ymd(2026, 12, 25), Date()};
  // Starts true so that the false after 31.02.90 must come from from_dmy; the next call must then
  // set it back to true.
  bool ok = true;
  EXPECT_TRUE(Date::from_dmy("31.02.90", rule, &ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_EQ(Date::from_dmy("01.12.89", rule, &ok).dbf(), "19891201");
  EXPECT_TRUE(ok);
  EXPECT_TRUE(Date::from_dmy("  .  .  ", rule, &ok).empty());
  EXPECT_TRUE(ok);
  EXPECT_EQ(Date().dmy(), "  .  .  ");
  // parts of one digit, blanks before or after
  EXPECT_EQ(Date::from_dmy("1 . 3.85", rule, &ok), ymd(1985, 3, 1));
  EXPECT_TRUE(ok);
  // One broken rule per text: month 13, day 0, a blank month, a letter, wrong separators, and a
  // four-digit year that makes the text ten characters long.
  for (const char* bad :
       {"01.13.85", "00.01.85", "01.  .85", "0a.01.85", "01-01-85", "01.01.1985"}) {
    EXPECT_TRUE(Date::from_dmy(bad, rule, &ok).empty()) << bad;
    EXPECT_FALSE(ok) << bad;
  }
}

// The century of a two-digit year, by the kind of date, today and the
// date kept from before an edit.
TEST(Date, CenturyOfATwoDigitYear) {
  // Late in the year but not its last day, so 24, 25 and 26 December test just before, on and just
  // after today within one year.
  const Date xmas = ymd(2026, 12, 25);
  const DateKind B = DateKind::Birth, G = DateKind::General;
  struct Case {
    const char* typed;
    DateKind kind;
    Date today;
    Date kept;
    Date want;  // empty: refused
  };
  // Some rows turn on leap years. On 2028-02-28, "29.02.28" is 229 against 228, hence in the
  // future, and becomes 1928, which has the day as well. For a general date in 2026, "29.02.48"
  // lands in 1948 and exists, while "29.02.47" lands in 1947 and is refused. With 1900 kept,
  // "29.02.00" is refused too and does not move to 2000.
  const Case cases[] = {
      // a birth date is never in the future
      {"10.01.10", B, xmas, {}, ymd(2010, 1, 10)},
      {"01.01.30", B, xmas, {}, ymd(1930, 1, 1)},
      {"24.12.26", B, xmas, {}, ymd(2026, 12, 24)},
      {"25.12.26", B, xmas, {}, ymd(2026, 12, 25)},  // the day itself
      {"26.12.26", B, xmas, {}, ymd(1926, 12, 26)},
      {"01.01.27", B, xmas, {}, ymd(1927, 1, 1)},
      {"01.01.00", B, xmas, {}, ymd(2000, 1, 1)},
      {"31.12.99", B, xmas, {}, ymd(1999, 12, 31)},
      {"01.01.26", B, ymd(2026, 1, 1), {}, ymd(2026, 1, 1)},
      {"02.01.26", B, ymd(2026, 1, 1), {}, ymd(1926, 1, 2)},
      // 29 February
      {"29.02.24", B, xmas, {}, ymd(2024, 2, 29)},
      {"29.02.00", B, xmas, {}, ymd(2000, 2, 29)},
      {"29.02.25", B, xmas, {}, {}},
      {"29.02.28", B, ymd(2028, 2, 28), {}, ymd(1928, 2, 29)},
      {"29.02.28", B, ymd(2028, 2, 29), {}, ymd(2028, 2, 29)},
      {"28.02.28", B, ymd(2028, 2, 28), {}, ymd(2028, 2, 28)},
      // any other date: the hundred years ending twenty years after this year
      {"31.12.46", G, xmas, {}, ymd(2046, 12, 31)},
      {"01.01.47", G, xmas, {}, ymd(1947, 1, 1)},
      {"31.12.46", G, ymd(2026, 1, 1), {}, ymd(2046, 12, 31)},
      {"01.01.47", G, ymd(2026, 1, 1), {}, ymd(1947, 1, 1)},
      {"01.01.47", G, ymd(2027, 1, 1), {}, ymd(2047, 1, 1)},
      {"31.12.47", G, ymd(2027, 12, 31), {}, ymd(2047, 12, 31)},
      {"01.01.48", G, ymd(2027, 12, 31), {}, ymd(1948, 1, 1)},
      {"26.12.26", G, xmas, {}, ymd(2026, 12, 26)},
      {"01.01.10", G, xmas, {}, ymd(2010, 1, 1)},
      {"01.01.89", G, xmas, {}, ymd(1989, 1, 1)},
      {"29.02.00", G, xmas, {}, ymd(2000, 2, 29)},
      {"29.02.48", G, xmas, {}, ymd(1948, 2, 29)},
      {"29.02.47", G, xmas, {}, {}},
      {"31.02.99", G, xmas, {}, {}},
      // an edit that keeps the two year digits keeps the century
      {"01.06.20", G, xmas, ymd(1920, 5, 1), ymd(1920, 6, 1)},
      {"01.06.20", G, xmas, ymd(2120, 5, 1), ymd(2120, 6, 1)},
      {"01.06.21", G, xmas, ymd(1920, 5, 1), ymd(2021, 6, 1)},
      {"01.03.26", B, xmas, ymd(1926, 3, 1), ymd(1926, 3, 1)},
      {"02.03.10", B, xmas, ymd(2010, 3, 1), ymd(2010, 3, 2)},
      {"01.03.10", B, xmas, ymd(1910, 3, 2), ymd(1910, 3, 1)},
      // ... unless a birth date would then be in the future
      {"30.12.26", B, xmas, ymd(2026, 12, 20), ymd(1926, 12, 30)},
      {"25.12.26", B, xmas, ymd(2026, 12, 20), ymd(2026, 12, 25)},
      {"01.01.30", B, xmas, ymd(2030, 1, 1), ymd(1930, 1, 1)},
      // the kept century, a day its year does not have
      {"29.02.00", B, xmas, ymd(1900, 3, 1), {}},
      {"29.02.00", G, xmas, ymd(1900, 3, 1), {}},
  };
  for (const Case& c : cases) {
    // Starts false, so an accepted date shows that from_dmy sets the flag itself.
    bool ok = false;
    const Date got = Date::from_dmy(c.typed, CenturyRule{c.kind, c.today, c.kept}, &ok);
    const std::string what = std::string(c.typed) + (c.kind == B ? " birth" : " general") + " on " +
                             c.today.dbf() + " kept " + c.kept.dbf();
    // Compared as "YYYYMMDD" so that a failure shows the full year; dmy() would hide a wrong
    // century.
    EXPECT_EQ(got.dbf(), c.want.dbf()) << what;
    // Works because no row holds a blank input, which would be empty and still ok.
    EXPECT_EQ(ok, !c.want.empty()) << what;
  }
}

TEST(Date, ComparesInCalendarOrder) {
  EXPECT_LT(Date::from_ymd(1989, 12, 31), Date::from_ymd(1990, 1, 1));
  // The empty date has day number 0 and so sorts before all real dates.
  EXPECT_LT(Date(), Date::from_ymd(1, 1, 1));
  EXPECT_EQ(Date::from_ymd(2000, 2, 28).plus_days(1), Date::from_ymd(2000, 2, 29));
}

TEST(Value, TypedReadsRefuseTheWrongType) {
  // Relies on the const char* constructor: without it the pointer would convert to bool and the
  // Value would be logical.
  Value v("abc");
  EXPECT_EQ(v.text(), "abc");
  EXPECT_THROW(v.number(), std::logic_error);
  EXPECT_FALSE(Value().logical());  // a new variable is false
  EXPECT_EQ(Value::number(1.5, 9, 2).width(), 9);
  // The int is stored as a double without a remembered width, so the shape for whole numbers
  // applies: 10 positions, no decimals.
  EXPECT_EQ(Value(3).width(), 10);
  EXPECT_EQ(Value(3).decimals(), 0);
}
