// The options page: the address into the selection table, the message about
// the word processor, F8, and a transfer that fails.
#include "address/options.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "address/masks.h"
#include "frame/transfer.h"
#include "names/names.h"
#include "tests/support/address_fixture.h"
#include "tests/support/fault_fs.h"

namespace kw {
namespace {

class OptionsTest : public testing::AddressTest {
 protected:
  // Berg current in work area 1 with the seven indexes, page 5 in front.
  void page5() {
    berg();
    boot();
    Runtime& r = rt();
    r.vars.set(var::SELBER, "1");
    r.tables.select(1);
    r.tables.use("M01");
    r.tables.set_index(address::m01_index_files());
    r.tables.go_to(1);
    M0105MSK(r);
    probe().on_read = [this] { shots.push_back(rt().screen.page(0)); };
  }
  // The address table is still current and on Berg.
  void expect_address_table_current() {
    EXPECT_EQ(rt().tables.current(), 1);
    EXPECT_EQ(rt().tables.alias(), "M01");
    EXPECT_EQ(rt().tables.recno(), 1u);
  }
  // The notice's eight text lines (rows 4 to 11 from column 20).
  std::vector<std::string> notice_lines(size_t i) {
    std::vector<std::string> out;
    for (int r = 4; r <= 11; ++r) out.push_back(text::trim_right(text_at_in(shot(i), r, 20, 44)));
    return out;
  }
  static std::string text_at_in(const Screen& s, int r, int c, int n) {
    return text::to_utf8(s.row_text(r).substr(static_cast<size_t>(c), static_cast<size_t>(n)));
  }
};

// Enter on the first option copies the 19 fields of the address, as they
// are stored, into a new record of AUSWERT.DBF; the help lines of record
// 18 wait for a key. A second transfer adds the address again.
TEST_F(OptionsTest, TransferAppendsTheNineteenFieldsEachTime) {
  page5();
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE("transfer " + std::to_string(n));
    shots.clear();
    keys({key::kEnter, 'a'});
    M0105STR(rt());
    EXPECT_EQ(term().pending(), 0u);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(text_at_in(shot(1), 23, 1, 13), "Hilfe 18 oben");
    EXPECT_EQ(num("HELP"), 18);
    expect_address_table_current();
  }
  Tables& m01 = rt().tables;
  Tables sel(dir());
  sel.use("AUSWERT");
  ASSERT_EQ(sel.reccount(), 2u);
  for (uint32_t n = 1; n <= 2; ++n) {
    sel.go_to(n);
    for (std::string_view f : address::description().selection_fields)
      EXPECT_TRUE(sel.get(f) == m01.get(f)) << "record " << n << ", field " << f;
  }
  sel.go_to(1);
  EXPECT_EQ(sel.get("IDNR").text(), "000001");
  EXPECT_EQ(sel.get("NUMKEY2").number(), -3.25);
  EXPECT_EQ(sel.get("GEBDAT").date(), Date::from_ymd(1960, 3, 7));
  EXPECT_EQ(text::trim_right(sel.get("ANREDE2").text()), "Sehr geehrte Frau Berg,");
}

// F8 in the option menu: nothing written.
TEST_F(OptionsTest, F8ChangesNothing) {
  page5();
  const std::string m01_before = testing::read_bytes(dir() / "M01.DBF");
  fkey(8);
  M0105STR(rt());
  EXPECT_EQ(term().pending(), 0u);
  EXPECT_EQ(num("MWAHL"), 0);
  expect_address_table_current();
  rt().tables.close_all();
  EXPECT_EQ(reccount("AUSWERT"), 0u);
  EXPECT_EQ(testing::read_bytes(dir() / "M01.DBF"), m01_before);
}

// The second option only shows message 6. The mark stands beside the
// first option, and after Down beside the second.
TEST_F(OptionsTest, WordProcessorShowsMessage6) {
  page5();
  keys({key::kDown, key::kEnter, 'a'});
  M0105STR(rt());
  EXPECT_EQ(term().pending(), 0u);
  ASSERT_EQ(shots.size(), 3u);
  auto row = [&](size_t i, int r) { return text::trim_right(text_at_in(shot(i), r, 0, 80)); };
  EXPECT_EQ(row(0, 7), "║   ║  ►   Adresse an Sonderdatei übergeben      ║");
  EXPECT_EQ(row(0, 8), "║   ║      Adresse an Textverarbeitung           ║");
  EXPECT_EQ(row(1, 7), "║   ║      Adresse an Sonderdatei übergeben      ║");
  EXPECT_EQ(row(1, 8), "║   ║  ►   Adresse an Textverarbeitung           ║");
  EXPECT_EQ(text::trim_right(text_at_in(shot(2), 4, 20, 20)), testing::message_line(6, 1));
  expect_address_table_current();
  rt().tables.close_all();
  EXPECT_EQ(reccount("AUSWERT"), 0u);
}

// A selection table that is missing or that the disk takes no more of: a
// notice names the file and the reason, the table holds no part of the
// address, and the address table stays current.
TEST_F(OptionsTest, AFailedTransferIsToldAndLeavesNoRecord) {
  struct Case {
    const char* what;
    bool remove;
    const char* reason;  // the start of the line: the wording is the table layer's
  };
  // (in this order: the second run finds the first one's tables)
  for (const Case& c : {Case{"disk full", false, "Grund: Schreibfehler"},
                        Case{"missing", true, "Grund: Datei nicht gefunden"}}) {
    SCOPED_TRACE(c.what);
    page5();
    shots.clear();
    const auto size = c.remove ? 0 : std::filesystem::file_size(dir() / "AUSWERT.DBF");
    if (c.remove) std::filesystem::remove(dir() / "AUSWERT.DBF");
    keys({key::kEnter, 'a'});
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = size;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    if (!c.remove) {
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    M0105STR(rt());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(term().pending(), 0u) << "the notice took the key; no help lines wait after it";
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(text_at_in(shot(1), 3, 21, 25), "S Y S T E M M E L D U N G");
    std::vector<std::string> lines = notice_lines(1);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[3].rfind(c.reason, 0), 0u) << lines[3];
    lines[3] = c.reason;
    EXPECT_EQ(lines, (std::vector<std::string>{"Die Adresse konnte nicht in die Auswertung",
                                               "übernommen werden.", "Datei: AUSWERT.DBF", c.reason,
                                               "", "Die Auswertung enthält sie nicht.",
                                               "Weiter mit beliebiger Taste.", ""}));
    expect_address_table_current();
    EXPECT_FALSE(rt().tables.is_open() && rt().tables.alias() != "M01");
    rt().tables.select(2);
    EXPECT_FALSE(rt().tables.is_open()) << "work area 2 closed again";
    rt().tables.close_all();
    if (!c.remove) {
      EXPECT_EQ(std::filesystem::file_size(dir() / "AUSWERT.DBF"), size);
      EXPECT_EQ(reccount("AUSWERT"), 0u);
    }
  }
}

// Through the shell: page 5 with PgUp, Enter runs the options, the
// A transfer after one that succeeded, failing at a field write after its
// record was appended: the half record is marked deleted, the earlier one
// stays live, and the notice says the selection does not hold the address.
TEST_F(OptionsTest, AFailedTransferAfterAGoodOneMarksOnlyItsOwnRecord) {
  auto ffs = std::make_shared<testing::FaultFs>();
  use_file_system(ffs);
  page5();
  keys({key::kEnter, 'a'});
  M0105STR(rt());
  ASSERT_EQ(term().pending(), 0u);
  // AUSWERT.DBF's writes: the record behind the end byte, its flag over
  // it, the header, then the first field.
  ffs->fail(testing::FaultFs::Op::Write, 4, EIO, false, "AUSWERT.DBF", true);
  shots.clear();
  keys({key::kEnter, 'a'});
  M0105STR(rt());
  EXPECT_EQ(term().pending(), 0u);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(notice_lines(1)[5], "Die Auswertung enthält sie nicht.");
  expect_address_table_current();
  rt().tables.close_all();
  Tables sel(dir());
  sel.use("AUSWERT");
  ASSERT_EQ(sel.reccount(), 2u);
  sel.go_to(1);
  EXPECT_FALSE(sel.deleted()) << "the earlier transfer stays";
  EXPECT_EQ(sel.get("IDNR").text(), "000001");
  sel.go_to(2);
  EXPECT_TRUE(sel.deleted()) << "the half record is marked";
}

// transfer, a key, and the submenu shows page 5 again as before.
TEST_F(OptionsTest, FromTheSubmenuAndBackToPage5) {
  berg();
  start();
  find_berg();
  push(key::kPgUp);
  push(key::kEnter);  // the submenu: the page's action
  push(key::kEnter);  // the first option
  push('a');          // after the help lines of record 18
  fkey(8);
  EXPECT_TRUE(run_module());
  ASSERT_EQ(shots.size(), 11u);
  EXPECT_EQ(shots[10], shots[7]) << "page 5 in front again, as before Enter";
  EXPECT_EQ(reccount("AUSWERT"), 1u);
  EXPECT_EQ(field("AUSWERT", 1, "NAME1"), "Berg");
}

}  // namespace
}  // namespace kw
