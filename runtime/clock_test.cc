/*
 * Checks the strict date reader and the order in which today() picks its source. The tests change
 * the process environment and the fixed date, both shared by the whole process, so the fixture
 * undoes both after each test.
 */
#include "runtime/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace kw {
namespace {

class ClockTest : public testing::Test {
 protected:
  void TearDown() override {
    unsetenv("KONTAKTWART_HEUTE");
    clock::set_today(Date());
  }
};

TEST_F(ClockTest, ReadsOnlyAWholeDayInIsoForm) {
  EXPECT_EQ(clock::parse_iso("2024-02-29"), Date::from_ymd(2024, 2, 29));
  EXPECT_EQ(clock::parse_iso("0001-01-01"), Date::from_ymd(1, 1, 1));
  // Each entry breaks one thing: a day or month that does not exist, a missing digit, a trailing
  // blank, other separators, a letter or a sign.
  for (const char* no : {"2023-02-29", "2024-13-01", "2024-1-01", "24-01-01", "2024-01-01 ",
                         "2024/01/01", "20240101", "", "2024-0a-01", "+024-01-01"})
    EXPECT_TRUE(clock::parse_iso(no).empty()) << no;
}

TEST_F(ClockTest, TheSettingFixesTodayAndAFixedDayComesFirst) {
  // Taken before the setting is made, to have the system's own day for comparison.
  const Date system = clock::today();
  ASSERT_FALSE(system.empty());
  setenv("KONTAKTWART_HEUTE", "1999-12-31", 1);
  EXPECT_EQ(clock::today(), Date::from_ymd(1999, 12, 31));
  EXPECT_EQ(clock::setting_error(), "");
  clock::set_today(Date::from_ymd(2030, 6, 15));
  EXPECT_EQ(clock::today(), Date::from_ymd(2030, 6, 15));
  clock::set_today(Date());
  EXPECT_EQ(clock::today(), Date::from_ymd(1999, 12, 31));
  unsetenv("KONTAKTWART_HEUTE");
  // Only the year is compared, so an ordinary midnight between the two calls does no harm.
  EXPECT_EQ(clock::today().year(), system.year());  // the system's day again
}

TEST_F(ClockTest, ASettingThatNamesNoDayIsToldAndNotUsed) {
  const Date system = clock::today();
  setenv("KONTAKTWART_HEUTE", "31.12.1999", 1);
  EXPECT_EQ(clock::setting_error(),
            "KONTAKTWART_HEUTE=31.12.1999 ist kein Datum; erwartet wird JJJJ-MM-TT, etwa "
            "KONTAKTWART_HEUTE=2025-03-31");
  EXPECT_EQ(clock::today().month(), system.month());
}

}  // namespace
}  // namespace kw
