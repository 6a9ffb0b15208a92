// What set_index tells about each index file it rebuilt: missing, damaged,
// or sound but no longer matching the table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runtime/table/tables.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

TEST(RebuiltIndex, EachFileWithWhatWasWrong) {
  const fs::path dir = fs::temp_directory_path() / ("kw-rebuilt-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  Tables::create(dir / "T.DBF", {{"A", 'C', 6, 0}, {"B", 'C', 8, 0}});
  {
    Tables t(dir);
    t.use("T");
    t.append_blank();
    t.replace("A", Value("000001"));
    t.index_on("A", "T1");
    t.index_on("B", "T2");
    t.index_on("A", "T3");
    t.close_all();
  }
  Tables t(dir);
  t.declare_index("T1", "A");
  t.declare_index("T2", "B");
  t.declare_index("T3", "A");
  t.use("T");
  t.set_index({"T1", "T2", "T3"});
  EXPECT_TRUE(t.take_rebuilt_faults().empty()) << "all three sound";
  t.close_all();

  // the table copied as plain cp does: a new time of last change
  fs::last_write_time(dir / "T.DBF", fs::last_write_time(dir / "T.DBF") + std::chrono::hours(1));
  std::ofstream(dir / "T2.NTX", std::ios::binary | std::ios::trunc) << "kein Index";
  fs::remove(dir / "T3.NTX");
  t.use("T");
  t.set_index({"T1", "T2", "T3"});
  const auto got = t.take_rebuilt_faults();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].file, "T1.NTX");
  EXPECT_EQ(got[0].fault, IndexFault::Stale);
  EXPECT_EQ(got[1].file, "T2.NTX");
  EXPECT_EQ(got[1].fault, IndexFault::Damaged);
  EXPECT_EQ(got[2].file, "T3.NTX");
  EXPECT_EQ(got[2].fault, IndexFault::Missing);
  EXPECT_TRUE(t.take_rebuilt().empty()) << "taken once";
  t.close_all();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kw
