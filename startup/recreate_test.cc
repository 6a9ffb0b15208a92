// A data directory that lacks a table without addresses: the table is made
// anew from the delivered contents, and one notice names it.
#include "startup/recreate.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "names/names.h"
#include "startup/delivered.h"
#include "tests/support/fault_fs.h"
#include "tests/support/program_fixture.h"

namespace kw {
namespace {

using testing::ProgramTest;
using testing::TableWriter;

class Recreate : public ProgramTest {
 protected:
  // Runs the start-up up to DATINIT; gives back, for each key wait, the
  // text inside the notice box (columns 10 to 69), its lines joined.
  std::vector<std::string> boot_and_watch() {
    std::vector<std::string> seen;
    probe().on_read = [&] {
      std::string all;
      for (int r = 0; r < kRows; ++r) {
        const std::string line = text::trim(text_at(r, 10, 60));
        if (!line.empty()) all += (all.empty() ? "" : " ") + line;
      }
      seen.push_back(all);
    };
    boot();
    probe().on_read = nullptr;
    return seen;
  }
};

TEST_F(Recreate, EachMissingTableIsMadeFromTheDeliveredContents) {
  for (const char* name : {"AUSWERT", "HELP", "HFENSTER", "KOMMUN"}) {
    SCOPED_TRACE(name);
    const std::string file = std::string(name) + ".DBF";
    std::filesystem::remove(dir() / file);
    keys({'x'});
    const auto seen = boot_and_watch();
    ASSERT_EQ(seen.size(), 1u) << "one notice";
    EXPECT_NE(seen[0].find("Die Tabelle " + file + " fehlte im Datenverzeichnis " + dir().string()),
              std::string::npos)
        << seen[0];
    EXPECT_NE(seen[0].find("mit dem mitgelieferten Inhalt neu angelegt"), std::string::npos);
    rt().tables.close_all();
    EXPECT_EQ(testing::read_bytes(dir() / file), std::string(*delivered_table(name)));
  }
}

// Made through the program's files: a table that cannot be written (the
// disk fills half-way) is not left half made and not named as made; the
// other missing one is.
TEST_F(Recreate, TableThatCannotBeWrittenIsNotLeftHalfMade) {
  auto ffs = std::make_shared<testing::FaultFs>();
  use_file_system(ffs);
  ffs->fail(testing::FaultFs::Op::Write, 1, ENOSPC, true, "AUSWERT.DBF", true);
  std::filesystem::remove(dir() / "AUSWERT.DBF");
  std::filesystem::remove(dir() / "KOMMUN.DBF");
  keys({'x'});
  const auto seen = boot_and_watch();
  ASSERT_EQ(seen.size(), 1u) << "one notice";
  EXPECT_NE(seen[0].find("Die Tabelle KOMMUN.DBF fehlte"), std::string::npos) << seen[0];
  EXPECT_EQ(seen[0].find("AUSWERT"), std::string::npos) << seen[0];
  rt().tables.close_all();
  EXPECT_FALSE(std::filesystem::exists(dir() / "AUSWERT.DBF"));
  EXPECT_EQ(testing::read_bytes(dir() / "KOMMUN.DBF"), std::string(*delivered_table("KOMMUN")));
}

// F1 with HELP.DBF missing at start: the help window shows the delivered
// text, and the notice came once, at start.
TEST_F(Recreate, HelpShowsAfterHelpTableWasMissing) {
  std::filesystem::remove(dir() / "HELP.DBF");
  keys({'x'});
  ASSERT_EQ(boot_and_watch().size(), 1u);
  std::string first_line;
  {
    Tables t(dir());
    t.use("HELP");
    t.go_to(17);
    first_line = text::trim(text::to_utf8(t.get("FELD1").text()));
  }
  ASSERT_FALSE(first_line.empty());
  rt().vars.set(var::HELP, 17);
  rt().vars.set(var::SELBER, "1");
  std::string shown;
  probe().on_read = [&] {
    for (int r = 0; r < kRows; ++r) shown += row(r) + "\n";
  };
  keys({'x'});
  HELP(rt());
  EXPECT_NE(shown.find("H I L F S M E N U E"), std::string::npos) << shown;
  EXPECT_NE(shown.find(first_line), std::string::npos) << first_line << "\n" << shown;
  EXPECT_EQ(shown.find("fehlte"), std::string::npos) << "no second notice";
}

TEST_F(Recreate, ExistingTablesAreNeverTouchedWhateverTheirCase) {
  std::filesystem::rename(dir() / "HELP.DBF", dir() / "help.dbf");
  const std::string before = testing::read_bytes(dir() / "help.dbf");
  const auto seen = boot_and_watch();  // no key pushed: no notice may wait
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(std::filesystem::exists(dir() / "HELP.DBF"));
  EXPECT_EQ(testing::read_bytes(dir() / "help.dbf"), before);
}

// A new PARAMET.DBF counts from the address table: the highest number in
// use, also when it is marked deleted, and the records marked deleted.
TEST_F(Recreate, NewParametTakesItsCountersFromTheAddressTable) {
  {
    TableWriter w(dir(), "M01");
    for (const char* nr : {"000007", "000041", "000003", "000050", "000012"}) {
      w.append().set("IDNR", Value(nr));
      if (std::string(nr) == "000050" || std::string(nr) == "000003") w.mark_deleted();
    }
    w.append();  // appended but never numbered: a blank key
  }
  std::filesystem::remove(dir() / "PARAMET.DBF");
  keys({'x'});
  const auto seen = boot_and_watch();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("Die Tabelle PARAMET.DBF fehlte"), std::string::npos) << seen[0];
  EXPECT_NE(seen[0].find("zuletzt vergebene Nummer 000050, 2"), std::string::npos) << seen[0];
  EXPECT_EQ(num("M01END"), 50);
  EXPECT_EQ(num("LOESCH1"), 2);
  EXPECT_EQ(num("ENDE1"), 5) << "six records and the reserved one, two marked deleted";
  rt().tables.close_all();
  Tables t(dir());
  t.use("PARAMET");
  EXPECT_EQ(t.reccount(), 1u);
  EXPECT_EQ(t.get("NR1").number(), 2);
  EXPECT_EQ(t.get("NR2").number(), 50);
}

TEST_F(Recreate, SeveralMissingAreNamedInOneNotice) {
  std::filesystem::remove(dir() / "KOMMUN.DBF");
  std::filesystem::remove(dir() / "PARAMET.DBF");
  keys({'x'});
  const auto seen = boot_and_watch();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("Die Tabellen PARAMET.DBF und KOMMUN.DBF fehlten"), std::string::npos)
      << seen[0];
  EXPECT_NE(seen[0].find("zuletzt vergebene Nummer 000000, 0"), std::string::npos) << seen[0];
}

}  // namespace
}  // namespace kw
