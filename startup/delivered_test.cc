// A whole run over the tables the build delivers.
#include <gtest/gtest.h>

#include "tests/support/program_fixture.h"

namespace kw {
namespace {

using testing::ProgramTest;

TEST_F(ProgramTest, RunOverDeliveredTables) {
  ASSERT_TRUE(use_delivered_tables()) << "build/data is built with the program";

  // The help lines of the main menu as the delivered table holds them, and
  // each fits between columns 1 and 79.
  std::string upper, lower;
  {
    Tables t(dir());
    t.use("HFENSTER");
    EXPECT_GE(t.reccount(), 29u);
    for (int pos = 1; pos <= t.field_count(); ++pos) EXPECT_LE(t.field_info(pos).width, 79);
    t.go_to(17);
    upper = t.get("NR1").text();
    lower = t.get("NR2").text();
  }
  ASSERT_FALSE(text::trim(upper).empty());

  EXPECT_FALSE(run(MAIN)) << "waits in the main menu";
  EXPECT_EQ(rt().screen.row_text(23).substr(1, upper.size()), upper);
  EXPECT_EQ(rt().screen.row_text(24).substr(1, lower.size()), lower);
  EXPECT_EQ(text_at(3, 59, 19), " HAUPTMENUE        ");
  EXPECT_EQ(mark_row(18), 10);
}

TEST_F(ProgramTest, ProgrammendeOverDeliveredTablesLeavesValidFiles) {
  ASSERT_TRUE(use_delivered_tables()) << "build/data is built with the program";
  keys(key::kDown, 7);
  keys({key::kEnter});
  ASSERT_TRUE(run(MAIN));

  Tables t(dir());
  t.use("PARAMET");
  EXPECT_EQ(t.reccount(), 1u);
  EXPECT_EQ(t.get("NR1").number(), 0);
  EXPECT_EQ(t.get("NR2").number(), 0);
  t.use("M01");
  EXPECT_EQ(t.reccount(), 1u);
  // Every index file matches the table: none needs rebuilding.
  t.set_index(kw::address::m01_index_files());
  EXPECT_TRUE(t.take_rebuilt().empty());
  t.seek("000000");
  EXPECT_TRUE(t.found());
}

}  // namespace
}  // namespace kw
