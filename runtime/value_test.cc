#include "runtime/value.h"

#include <gtest/gtest.h>

using kw::Date;
using kw::Value;

TEST(Date, ParsesTableAndScreenForms) {
  EXPECT_TRUE(Date::from_dbf("        ").empty());
  EXPECT_TRUE(Date::from_dbf("00000000").empty());
  EXPECT_EQ(Date::from_dbf("19640229").dmy(), "29.02.64");
  EXPECT_TRUE(Date::from_dbf("19650229").empty());
  bool ok = true;
  EXPECT_TRUE(Date::from_dmy("31.02.90", &ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_EQ(Date::from_dmy("01.12.89", &ok).dbf(), "19891201");
  EXPECT_TRUE(ok);
  EXPECT_TRUE(Date::from_dmy("  .  .  ", &ok).empty());
  EXPECT_TRUE(ok);
  EXPECT_EQ(Date().dmy(), "  .  .  ");
}

TEST(Date, ComparesInCalendarOrder) {
  EXPECT_LT(Date::from_ymd(1989, 12, 31), Date::from_ymd(1990, 1, 1));
  EXPECT_LT(Date(), Date::from_ymd(1, 1, 1));
  EXPECT_EQ(Date::from_ymd(2000, 2, 28).plus_days(1), Date::from_ymd(2000, 2, 29));
}

TEST(Value, TypedReadsRefuseTheWrongType) {
  Value v("abc");
  EXPECT_EQ(v.text(), "abc");
  EXPECT_THROW(v.number(), std::logic_error);
  EXPECT_FALSE(Value().logical());  // a new variable is false
  EXPECT_EQ(Value::number(1.5, 9, 2).width(), 9);
  EXPECT_EQ(Value(3).width(), 10);
  EXPECT_EQ(Value(3).decimals(), 0);
}
