// Errors of the disk are not damage: an index file that cannot be read is
// told with its name and the reason and is not rebuilt over; a directory
// that cannot be synced after a rename is told, not passed over.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "runtime/table/tables.h"
#include "tests/support/fault_fs.h"
#include "tests/support/temp_dir.h"

namespace kw {
namespace {

using testing::FaultFs;

std::string bytes_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DiskErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tables::create(dir / "PEOPLE.DBF", {{"NAME", 'C', 10, 0}, {"ORT", 'C', 8, 0}});
    Tables t(dir);
    t.use("PEOPLE");
    for (const char* n : {"Berta", "Anton", "Cäsar"}) {
      t.append_blank();
      t.replace("NAME", Value(n));
    }
    t.index_on("NAME", "PNAME");
    t.index_on("ORT", "PORT");
  }
  testing::TempDir tmp_{"kw_disk"};
  const std::filesystem::path dir = tmp_.path();
};

TEST_F(DiskErrorTest, AnUnreadableIndexFileIsToldAndNotRebuilt) {
  const std::string before = bytes_of(dir / "PNAME.NTX");
  const auto when = std::filesystem::last_write_time(dir / "PNAME.NTX");
  for (int err : {EIO, EACCES}) {
    auto fs = std::make_shared<FaultFs>();
    fs->fail(FaultFs::Op::Read, 1, err, true, "PNAME");
    Tables t(dir, fs);
    t.use("PEOPLE");
    try {
      t.set_index({"PNAME", "PORT"});
      ADD_FAILURE() << "no error for " << err;
    } catch (const TableError& e) {
      EXPECT_EQ(e.file(), "PNAME.NTX");
      EXPECT_EQ(
          e.reason(),
          "Lesefehler: " + std::string(err == EIO ? "Ein-/Ausgabefehler" : "keine Berechtigung") +
              "; nicht neu aufgebaut");
      EXPECT_EQ(e.os_error(), err);
    }
    EXPECT_TRUE(t.take_rebuilt().empty());
    EXPECT_EQ(bytes_of(dir / "PNAME.NTX"), before);
    EXPECT_EQ(std::filesystem::last_write_time(dir / "PNAME.NTX"), when);
  }
  // Damage is still damage: rebuilt, and said.
  std::ofstream(dir / "PORT.NTX", std::ios::binary) << std::string(2048, 'x');
  Tables t(dir);
  t.declare_index("PORT", "ORT");
  t.use("PEOPLE");
  t.set_index({"PNAME", "PORT"});
  EXPECT_EQ(t.take_rebuilt(), std::vector<std::string>{"PORT.NTX"});
}

TEST_F(DiskErrorTest, ADirectoryThatCannotBeSyncedIsTold) {
  const std::string dir_name = dir.filename().string();
  {
    // The pack: the new table is in place and in use, and the user told.
    auto fs = std::make_shared<FaultFs>();
    Tables t(dir, fs);
    t.use("PEOPLE");
    t.go_to(2);
    t.delete_record();
    fs->fail(FaultFs::Op::Sync, 1, EIO, true, dir_name);
    try {
      t.pack();
      ADD_FAILURE() << "no error";
    } catch (const TableError& e) {
      EXPECT_EQ(e.file(), "PEOPLE.DBF");
      EXPECT_EQ(e.reason(),
                "Verzeichnis nicht gesichert, die Änderung übersteht einen Stromausfall "
                "vielleicht nicht: Ein-/Ausgabefehler");
    }
    fs->heal();
    EXPECT_EQ(t.reccount(), 2u);
    t.go_top();
    EXPECT_EQ(t.get("NAME").text(), "Berta     ");
  }
  {
    // An index built anew.
    auto fs = std::make_shared<FaultFs>();
    Tables t(dir, fs);
    t.use("PEOPLE");
    fs->fail(FaultFs::Op::Sync, 1, EIO, true, dir_name);
    try {
      t.index_on("NAME", "PNAME");
      ADD_FAILURE() << "no error";
    } catch (const TableError& e) {
      EXPECT_EQ(e.file(), "PNAME.NTX");
      EXPECT_NE(e.reason().find("Verzeichnis nicht gesichert"), std::string::npos) << e.reason();
    }
  }
}

}  // namespace
}  // namespace kw
