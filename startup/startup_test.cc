// Start-up and end of the program: the reserved record, the counters, the
// globals and switches, and "Programmende".
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "names/names.h"
#include "runtime/table/ntx.h"
#include "tests/support/program_fixture.h"
#include "tests/support/screen_expect.h"

namespace kw {
namespace {
using testing::blank_screen;
using testing::overlay;

using namespace kw::literals;
using testing::ProgramTest;
using testing::TableWriter;

// Fills M01.DBF with n records numbered 000001 ... (none reserved) and
// marks the first `deleted` of them.
void fill_m01(const std::filesystem::path& dir, int n, int deleted) {
  // Numbers start at 000001 and are padded to six digits because IDNR is a six-character text
  // field. With n = 9 and deleted = 3 the table holds 000001 to 000009, the first three marked: 9
  // records, 6 of them live, and 9 as the highest number in use. The reserved "000000" is left
  // out, so a test that wants it there beforehand appends it itself.
  TableWriter w(dir, "M01");
  for (int i = 1; i <= n; ++i) {
    char nr[16];
    std::snprintf(nr, sizeof nr, "%06d", i);
    w.append().set("IDNR", Value(nr)).set("NAME1", Value("Name " + std::to_string(i)));
    if (i <= deleted) w.mark_deleted();
  }
}

// PARAMET.DBF must already have a record 1: the counters are set in that record and none is
// appended here.
void set_counters(const std::filesystem::path& dir, int nr1, int nr2) {
  TableWriter w(dir, "PARAMET");
  w.tables().go_to(1);
  w.set("NR1", Value(nr1)).set("NR2", Value(nr2));
}

// The reserved record as the program writes it, field by field.
void expect_reserved(Tables& t) {
  // Text fields come back filled with blanks to their width, hence the trim_right before
  // comparing. ANRFLAG and GESCHL are compared untrimmed, so a stray blank in them would fail. The
  // table must already stand on the reserved record; this helper neither seeks nor moves.
  EXPECT_EQ(text::trim_right(t.get("IDNR").text()), "000000");
  EXPECT_EQ(text::trim_right(t.get("NAME1").text()), "KONTAKTWART Datentechnik GmbH");
  EXPECT_EQ(t.get("ANRFLAG").text(), "4");
  EXPECT_EQ(text::trim_right(t.get("ANREDE1").text()), "Firma");
  EXPECT_EQ(text::trim_right(t.get("ANREDE2").text()), "Sehr geehrte Damen und Herren,");
  EXPECT_EQ(text::trim_right(t.get("STRASSE").text()), "Lindenallee 14");
  EXPECT_EQ(t.get("GESCHL").text(), "3");
  EXPECT_EQ(text::trim_right(t.get("LKZ").text()), "D");
  EXPECT_EQ(text::trim_right(t.get("PLZ").text()), "34567");
  EXPECT_EQ(text::trim_right(t.get("ORT").text()), "Musterstadt");
  EXPECT_EQ(text::trim_right(t.get("TEL1").text()), "01234 / 56 78-0");
  // The seven notes are checked only for not being blank, so their wording in the maker's data can
  // change without touching this test.
  for (int i = 1; i <= 7; ++i)
    EXPECT_FALSE(text::trim(t.get("NOTIZ" + std::to_string(i)).text()).empty()) << "NOTIZ" << i;
}

// One table and counter state before the start, with what start-up has to make of it. DATINIT
// counts the deleted records in the table, whatever NR1 says, and the test expects LOESCH1 to
// equal nr1; so nr1 and deleted have to be the same number in every row.
struct CounterCase {
  const char* name;
  int records, deleted;
  bool reserved;  // a record "000000" is there already
  int nr1, nr2;
  uint32_t reccount_after;  // the reserved record appended when missing
  // The expected live count is reccount_after less deleted: in "ten_three_deleted" 10 - 3 = 7, in
  // "reserved_appended" 5 - 2 = 3. The reserved record counts as a live one.
  double ende1;
  double m01end;  // NR2, or the highest number in use when that is higher
  friend void PrintTo(const CounterCase& c, std::ostream* os) { *os << c.name; }
};

class StartupCounters : public ProgramTest, public ::testing::WithParamInterface<CounterCase> {};

// Runs the start-up over the prepared tables and checks the three globals, the work areas left
// open and the reserved record as reached through the index files. All preparation has to be done
// before boot(), which opens the same files.
TEST_P(StartupCounters, CountsAndReservedRecord) {
  const CounterCase& c = GetParam();
  fill_m01(dir(), c.records, c.deleted);
  // Here the reserved record comes after the addresses in the file although its key is the lowest,
  // so it is found only by key and not by being record 1.
  if (c.reserved) TableWriter(dir(), "M01").append().set("IDNR", Value("000000"));
  set_counters(dir(), c.nr1, c.nr2);
  boot();
  EXPECT_EQ(num("ENDE1"), c.ende1);
  EXPECT_EQ(num("LOESCH1"), c.nr1);
  EXPECT_EQ(num("M01END"), c.m01end);
  // After start-up: M01 in area 1 without index, current; help lines in 10.
  Tables& t = rt().tables;
  EXPECT_EQ(t.current(), 1);
  EXPECT_EQ(t.alias(), "M01");
  EXPECT_EQ(t.reccount(), c.reccount_after);
  // Selecting area 10 moves the current work area, so area 1 has to be selected again before the
  // checks on M01 go on.
  t.select(10);
  EXPECT_EQ(t.alias(), "HFENSTER");
  t.select(1);
  EXPECT_TRUE(t.deleted_switch());

  // The reserved record is the last one when it was appended, and every
  // index of the full set finds it.
  t.set_index(kw::address::m01_index_files());
  // SOFTREC writes the reserved record with all seven index files open. Had one of them missed the
  // write, opening the full set here would rebuild it and list it.
  EXPECT_TRUE(t.take_rebuilt().empty());
  t.seek("000000");
  // An assertion that ends the test, because after a failed seek there is no record whose fields
  // could be compared.
  ASSERT_TRUE(t.found());
  expect_reserved(t);
  // The two seeks use text SOFTREC put into NAME1 and ORT, so they show that the writes reached
  // indexes other than the one on the number. "KONTAKTWART" is only the beginning of the stored
  // name; the seek has to match on that leading part.
  t.set_index({"M012"});
  t.seek("KONTAKTWART");
  EXPECT_TRUE(t.found());
  t.set_index({"M017"});
  t.seek("Musterstadt");
  EXPECT_TRUE(t.found());
}

INSTANTIATE_TEST_SUITE_P(
    Startup, StartupCounters,
    ::testing::Values(CounterCase{"fresh_table", 0, 0, false, 0, 0, 1, 1, 0},
                      // ten records, the reserved one among them
                      CounterCase{"ten_three_deleted", 9, 3, true, 3, 9, 10, 7, 9},
                      CounterCase{"reserved_appended", 4, 2, false, 2, 41, 5, 3, 41},
                      // a table of one's own beside the delivered counters
                      CounterCase{"counter_behind_the_table", 9, 0, true, 0, 0, 10, 10, 9},
                      // the highest number marked deleted stays taken
                      CounterCase{"counter_behind_deleted_numbers", 9, 9, true, 9, 4, 10, 1, 9}),
    [](const auto& info) { return std::string(info.param.name); });

// The reserved record appended to a fresh table goes into all seven index
// files at once: none of them is out of date and rebuilt at start-up.
TEST_F(ProgramTest, ReservedRecordAppendedLeavesNoIndexToRebuild) {
  boot();
  // A notice of rebuilt files would be drawn over the box and show up as a difference. Nothing but
  // the box at (0, 0) may be on the screen.
  EXPECT_SCREEN(rt().screen, overlay(blank_screen(), 0, 0, testing::notice_box()))
      << "no notice of rebuilt index files";
  rt().tables.close_all();
  // A second, independent set of tables judges the files as they lie on disk, not the state the
  // running program holds. It is opened only after the program has closed its own.
  Tables t(dir());
  t.use("M01");
  for (int n = 1; n <= 7; ++n) {
    SCOPED_TRACE(n);
    // Each index is opened alone, so a rebuild is pinned to the one file that needed it.
    t.set_index({"M01" + std::to_string(n)});
    EXPECT_TRUE(t.take_rebuilt().empty());
    EXPECT_EQ(t.reccount(), 1u);
    // With an index in force the table stands on the first record of that index. An index without
    // the reserved record would be empty and leave the table at its end, although reccount still
    // says 1.
    EXPECT_FALSE(t.eof()) << "the reserved record is in the index";
  }
}

TEST_F(ProgramTest, ReservedRecordRewrittenWhenChanged) {
  {
    // The inner block ends the writer before SOFTREC opens the table. "000005" is record 1 and the
    // reserved record is record 2, so rewriting by position instead of by key would hit the wrong
    // address. AN1 is a field SOFTREC does not write, NOTIZ3 and ANRFLAG are fields it does.
    TableWriter w(dir(), "M01");
    w.append().set("IDNR", Value("000005")).set("NAME1", Value("Meier"));
    w.append()
        .set("IDNR", Value("000000"))
        .set("NAME1", Value("Geaendert"))
        .set("NOTIZ3", Value("eigene Notiz"))
        .set("ANRFLAG", Value("X"))
        .set("AN1", Value("bleibt"));
  }
  Runtime& r = rt();
  // Called directly, without INIT before it: SOFTREC has to manage with the private variables it
  // declares in its own frame, and these must be gone when it returns.
  SOFTREC(r);
  EXPECT_FALSE(r.tables.is_open()) << "SOFTREC closes all tables";
  EXPECT_EQ(r.tables.current(), 1);
  EXPECT_FALSE(r.vars.exists(var::MOD)) << "the module values were SOFTREC's own";
  EXPECT_FALSE(r.vars.exists(var::SPARAM3));

  Tables t(dir());
  t.use("M01");
  // Still two records: the changed one was overwritten in place.
  EXPECT_EQ(t.reccount(), 2u);
  t.go_to(2);
  expect_reserved(t);
  EXPECT_NE(text::trim_right(t.get("NOTIZ3").text()), "eigene Notiz");
  EXPECT_EQ(text::trim_right(t.get("AN1").text()), "bleibt") << "other fields are left as they are";
  // The neighbouring address has to come through the rewrite with its own name.
  t.go_to(1);
  EXPECT_EQ(text::trim_right(t.get("NAME1").text()), "Meier");
}

TEST_F(ProgramTest, ReservedRecordFoundWhenMarkedDeleted) {
  {
    TableWriter w(dir(), "M01");
    w.append().set("IDNR", Value("000000")).set("NAME1", Value("alt")).mark_deleted();
    w.append().set("IDNR", Value("000001")).set("NAME1", Value("Meier"));
  }
  // INIT has not run, so the deleted switch is still off and the seek in SOFTREC sees the marked
  // record. With the switch on it would be passed over and a second "000000" appended.
  SOFTREC(rt());
  Tables t(dir());
  t.use("M01");
  EXPECT_EQ(t.reccount(), 2u) << "found, not appended again";
  t.go_to(1);
  // Replacing fields leaves the deletion mark alone, so the record is up to date in content and
  // still marked.
  EXPECT_TRUE(t.deleted()) << "stays marked deleted until the next re-sort";
  expect_reserved(t);
}

// An index entry naming another record is caught, not written through:
// "000000" of M011.NTX pointing at address 5 (the stamp left as it was, so
// only the entry lies). The index is rebuilt with the notice, the reserved
// record written where it is, address 5 untouched.
TEST_F(ProgramTest, LyingNumberIndexDoesNotOverwriteAnAddress) {
  // Addresses 000001 to 000005 are records 1 to 5, and the reserved record appended next is record
  // 6. The false entry made below sends "000000" to record 5 instead of 6.
  fill_m01(dir(), 5, 0);
  TableWriter(dir(), "M01").append().set("IDNR", Value("000000"));
  {
    const std::filesystem::path file = dir() / "M011.NTX";
    auto ix = NtxIndex::open(file);
    std::vector<NtxEntry> es;
    // Walks the index in key order and copies every entry, since the file can only be written
    // again as a whole. "000000" sorts before the other numbers and is therefore the front entry,
    // which the assertion confirms before it is changed.
    for (auto e = ix->first(); e; e = ix->next(*e)) es.push_back(*e);
    ASSERT_EQ(es.front().key, "000000");
    es.front().recno = 5;
    // The stamp is what ties an index to the state of its table. Carrying it over keeps the index
    // from looking out of date, so the start has to notice the wrong entry itself.
    const uint64_t stamp = ix->stamp();
    // The index is closed before a new file is built under the same name.
    ix.reset();
    NtxIndex::build(file, "IDNR", 6, es, stamp);
  }
  bool told = false;
  probe().on_read = [&] {
    // The result is kept once it is true, because later key waits may show other screens. File
    // name and finding must stand in the same row, so an unrelated notice that mentions only one
    // of them does not count.
    for (int r = 0; r < kRows; ++r)
      told = told || (row(r).find("M011") != std::string::npos &&
                      row(r).find("beschädigt") != std::string::npos);
  };
  keys({'x'});
  boot();
  EXPECT_TRUE(told) << "the rebuilt index is told";
  rt().tables.close_all();
  Tables t(dir());
  t.use("M01");
  // Six records: the reserved one was found after the rebuild. Taking it for missing would have
  // given seven.
  ASSERT_EQ(t.reccount(), 6u);
  t.go_to(5);
  EXPECT_EQ(t.get("IDNR").text(), "000005");
  EXPECT_EQ(text::trim_right(t.get("NAME1").text()), "Name 5");
  t.go_to(6);
  expect_reserved(t);
}

// Puts bytes into a field of record 1 of PARAMET.DBF as another program
// might have left them.
void spoil_counter(const std::filesystem::path& dir, std::string_view field,
                   std::string_view bytes) {
  // Works out where the field lies in the file and overwrites exactly its width, past the table
  // layer, which would only store proper numbers. The position is header length + offset in the
  // record; for record 1 no record length has to be added.
  uint64_t at = 0;
  int width = 0;
  {
    // The table is open only inside this block, so it is closed before the raw write below.
    Tables t(dir);
    t.use("PARAMET");
    // In a helper this assertion ends only the helper. The failure is recorded, but the calling
    // test goes on.
    ASSERT_GE(t.reccount(), 1u);
    // Starts at 1 because the first byte of a DBF record is its deletion mark. With NR1 six wide,
    // NR1 begins at offset 1 and NR2 at offset 7.
    std::size_t off = 1;
    for (int i = 1; i <= t.field_count(); ++i) {
      if (t.field_info(i).name == field) break;
      off += static_cast<std::size_t>(t.field_info(i).width);
    }
    const std::string b = testing::read_bytes(dir / "PARAMET.DBF");
    // Bytes 8 and 9 of a DBF header hold the header length, low byte first. Without the casts a
    // byte from 0x80 up could be negative as a char and spoil the sum.
    const std::size_t hlen = static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9])
                                                                    << 8;
    at = hlen + off;
    width = t.field_info(*t.field_pos(field)).width;
  }
  std::string put(bytes);
  // Short values are filled with blanks and longer ones cut, so the neighbouring field and the
  // file length stay as they were. An empty value thus makes the whole field blank.
  put.resize(static_cast<std::size_t>(width), ' ');
  // Opened for reading and writing together: for output alone the stream would empty the file
  // first.
  std::fstream f(dir / "PARAMET.DBF", std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(at));
  f.write(put.data(), static_cast<std::streamsize>(put.size()));
}

// What is put into the two counter fields, and the counters and notices expected after the start.
// The test begins from 9 addresses, 3 of them marked, with NR1 = 3 and NR2 = 41.
struct CounterDamage {
  const char* name;
  // A null pointer and an empty string differ: null keeps the number written before, an empty
  // string overwrites it with blanks.
  const char* nr1;  // bytes put into the field, nullptr: left as written
  const char* nr2;
  double loesch1, m01end;
  // In the order of the notices: DATINIT reports NR1 before it comes to NR2.
  std::vector<std::string> told;  // the counters named by a notice
  friend void PrintTo(const CounterDamage& c, std::ostream* os) { *os << c.name; }
};

class UnreadableCounter : public ProgramTest,
                          public ::testing::WithParamInterface<CounterDamage> {};

// A counter that cannot be read is said so and found again in the address
// table (NR1: the records marked deleted; NR2: the highest number in use),
// never taken as 0; the value found is what "Programmende" saves.
TEST_P(UnreadableCounter, IsToldAndRecoveredFromTheTable) {
  const CounterDamage& c = GetParam();
  // The highest number in the table is 9 while the stored NR2 is 41. The two differ on purpose: 41
  // in M01END means the stored counter was used, 9 means it was found again from the addresses.
  fill_m01(dir(), 9, 3);
  set_counters(dir(), 3, 41);
  if (c.nr1) spoil_counter(dir(), "NR1", c.nr1);
  if (c.nr2) spoil_counter(dir(), "NR2", c.nr2);
  std::vector<std::string> told;
  // Runs at each key wait and adds an entry for each row that holds the first line of a counter
  // notice. As a notice waits for one key, a notice shown twice would appear twice in the list and
  // fail the comparison.
  probe().on_read = [&] {
    for (int r = 0; r < kRows; ++r)
      for (const char* f : {"NR1", "NR2"})
        if (row(r).find(std::string("Der Zähler ") + f + " in PARAMET.DBF ist unlesbar:") !=
            std::string::npos)
          told.push_back(f);
  };
  // Two keys, enough for the case in which both counters are reported.
  keys({'x', 'x'});
  boot();
  // The callback holds references to local variables of this test, so it is taken away as soon as
  // the start is over.
  probe().on_read = nullptr;
  EXPECT_EQ(told, c.told);
  EXPECT_EQ(num("LOESCH1"), c.loesch1);
  EXPECT_EQ(num("M01END"), c.m01end);
  // SOFTREC has appended the reserved record by now, which makes 10 records; with 3 marked the
  // live count is 7 in every case, whatever NR1 held.
  EXPECT_EQ(num("ENDE1"), 10 - c.loesch1) << "nine addresses and the reserved record";
  // PARAMET ends by selecting the work area named in SELBER, so SELBER must name one before the
  // call.
  rt().vars.set(var::SELBER, "1");
  PARAMET(rt());
  rt().tables.close_all();
  Tables t(dir());
  t.use("PARAMET");
  t.go_to(1);
  EXPECT_EQ(t.get("NR1").number(), c.loesch1);
  EXPECT_EQ(t.get("NR2").number(), c.m01end);
}

// "abc123" and "x1" fail at their first letter and the asterisks at the first one, so these are
// reported. A blank NR1 reads as 0 and "2038" as a number, so neither is reported, yet LOESCH1
// becomes 3 in both because the marked records are counted in the table. NR2 stays 41 where it is
// readable, being higher than 9.
INSTANTIATE_TEST_SUITE_P(
    Startup, UnreadableCounter,
    ::testing::Values(CounterDamage{"nr2_text", nullptr, "abc123", 3, 9, {"NR2"}},
                      CounterDamage{"nr1_text", "x1", nullptr, 3, 41, {"NR1"}},
                      CounterDamage{"both_asterisks", "******", "**", 3, 9, {"NR1", "NR2"}},
                      CounterDamage{"blank_counted", "", nullptr, 3, 41, {}},
                      // what a re-sort killed after its pack leaves: NR1 of
                      // records that are gone
                      CounterDamage{"stale_after_pack", "2038", nullptr, 3, 41, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A table of another layout (as a spreadsheet's export writes it) is
// refused when opened, before anything is written: the reason names the
// field, what was found and what is needed, and the file stays as it was.
// Wider fields are fine.
TEST_F(ProgramTest, TableOfAnotherLayoutIsRefusedUntouched) {
  // Each row changes one field of one table. The refused ones have the wrong type, too small a
  // width or too few decimals; the last two are wider than needed and must be accepted.
  const struct {
    const char* name;
    const char* table;
    FieldInfo changed;   // in place of the field of that name
    const char* reason;  // "" for a table that is used
  } cases[] = {
      {"IdnrNumber",
       "M01",
       {"IDNR", 'N', 2, 0},
       "Feld IDNR ist eine Zahl (N 2,0); gebraucht wird Text (C 6)."},
      {"AnrflagNumber",
       "M01",
       {"ANRFLAG", 'N', 1, 0},
       "Feld ANRFLAG ist eine Zahl (N 1,0); gebraucht wird Text (C 1)."},
      {"Name1Narrow",
       "M01",
       {"NAME1", 'C', 8, 0},
       "Feld NAME1 ist Text (C 8); gebraucht wird Text (C 30)."},
      {"NumkeyWithoutDecimals",
       "M01",
       {"NUMKEY1", 'N', 9, 0},
       "Feld NUMKEY1 ist eine Zahl (N 9,0); gebraucht wird eine Zahl (N 9,2)."},
      {"DateAsText",
       "M01",
       {"GEBDAT", 'C', 10, 0},
       "Feld GEBDAT ist Text (C 10); gebraucht wird ein Datum (D 8)."},
      {"Nr2Narrow",
       "PARAMET",
       {"NR2", 'N', 2, 0},
       "Feld NR2 ist eine Zahl (N 2,0); gebraucht wird eine Zahl (N 6,0)."},
      {"WiderIsFine", "M01", {"NAME1", 'C', 40, 0}, ""},
      {"WiderNumberIsFine", "M01", {"NUMKEY1", 'N', 12, 3}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* t : {"M01", "PARAMET"}) {
      // Both tables are built anew in each round, so the change of one case does not reach the
      // next. The layout starts out complete and then only the field named in the case is
      // exchanged, which leaves that field as the one thing to object to.
      std::vector<FieldInfo> fields =
          std::string(t) == "M01" ? address::m01_fields()
                                  : std::vector<FieldInfo>{{"NR1", 'N', 6, 0}, {"NR2", 'N', 6, 0}};
      if (std::string(t) == c.table)
        for (FieldInfo& f : fields)
          if (f.name == c.changed.name) f = c.changed;
      std::filesystem::remove(dir() / (std::string(t) + ".DBF"));
      Tables::create(dir() / (std::string(t) + ".DBF"), fields);
      Tables w(dir());
      w.use(t);
      // Three blank records, so that there is content a refused start could have changed. In the
      // accepted cases they become four with the reserved record.
      for (int i = 0; i < 3; ++i) w.append_blank();
    }
    // The index files at hand belong to the table just removed. Without them the start builds new
    // ones and reports it once, which is what the key pushed below is for.
    for (int n = 1; n <= 7; ++n)
      std::filesystem::remove(dir() / ("M01" + std::to_string(n) + ".NTX"));
    const std::filesystem::path refused = dir() / (std::string(c.table) + ".DBF");
    // Read after the table is finished and before the program opens it, as the measure for
    // "unchanged".
    const std::string before = testing::read_bytes(refused);
    struct NoPrinter : PrintSink {
      bool write(std::string_view) override { return true; }
      void end_job() override {}
    };
    // Each case gets a Runtime of its own, so no open table or variable is left over from a
    // refused start. It has to be registered first: the procedures are called by name and the
    // index keys must be declared before the index files are used.
    Runtime r(dir(), term(), std::make_unique<NoPrinter>());
    register_program(r);
    keys({'x'});  // for the notice of the index files built anew
    try {
      // The start-up steps in the order of MAIN. A wrong M01.DBF is refused in SOFTREC, a wrong
      // PARAMET.DBF only in DATINIT, after SOFTREC has already worked on the address table.
      SOFTREC(r);
      INIT(r);
      DATINIT(r);
      // Reached only when no step threw, which is right just for the rows without a reason. In the
      // other direction, an accepted table that throws fails below, since its expected text would
      // lack any reason.
      EXPECT_STREQ(c.reason, "") << "opened";
    } catch (const TableError& e) {
      EXPECT_EQ(e.file(), std::string(c.table) + ".DBF");
      EXPECT_EQ(e.reason(), std::string(c.reason) + " Die Tabelle wurde nicht verändert.");
    }
    // Closed before the file is read again, so the comparison sees what is really on disk.
    r.tables.close_all();
    if (*c.reason) {
      // Compared as a plain truth value, so a failure prints the message and not two whole binary
      // files.
      EXPECT_TRUE(testing::read_bytes(refused) == before) << "the refused table is unchanged";
    } else {
      EXPECT_EQ(reccount("M01"), 4u) << "the reserved record appended";
    }
  }
}

// An address table whose last record was cut short starts with its whole
// records; the user reads it first, and the cut bytes are kept beside it.
TEST_F(ProgramTest, CutShortAddressTableStartsWithANotice) {
  fill_m01(dir(), 5, 0);
  const std::filesystem::path m01 = dir() / "M01.DBF";
  std::string b = testing::read_bytes(m01);
  // Takes off the end byte and 100 bytes of the fifth record. The header still says 5 records
  // while only 4 are whole.
  b.resize(b.size() - 1 - 100);
  testing::write_bytes(m01, b);
  std::string told;
  probe().on_read = [&] {
    std::string all;
    // The notice box has its left border in column 8 and 62 columns inside, so columns 9 to 70 are
    // its text. They are cut out before the conversion to UTF-8, while one byte is still one
    // column. Joining the rows with blanks lets a sentence that was wrapped be found as one.
    for (int r = 0; r < kRows; ++r)
      all += text::trim(text::to_utf8(rt().screen.row_text(r).substr(9, 62))) + " ";
    if (all.find("M01.DBF endet mitten in einem Satz") != std::string::npos) {
      told = all;
      // Checked during the key wait itself: at this moment the user has been told but has not
      // answered, and the file must still be the cut one.
      EXPECT_TRUE(testing::read_bytes(m01) == b) << "nothing written before the user is told";
    }
  };
  // One key for the notice and one to spare.
  keys({'x', 'x'});
  boot();
  EXPECT_NE(told.find("der Kopf nennt 5 Sätze, ganz vorhanden sind 4."), std::string::npos) << told;
  EXPECT_TRUE(std::filesystem::exists(dir() / "M01.DBF.REST"));
  EXPECT_EQ(num("ENDE1"), 5) << "four whole addresses and the reserved record";
}

// What a write killed part-way left after the last record (here a part of
// an address begun over the end byte) is moved beside the table when the
// program opens it, with a notice: no other reader takes it for an address.
TEST_F(ProgramTest, RestOfAKilledWriteIsMovedAsideWithANotice) {
  fill_m01(dir(), 5, 0);
  const std::filesystem::path m01 = dir() / "M01.DBF";
  const std::string whole = testing::read_bytes(m01);
  // The blank in front is the deletion mark of a record that is not deleted, followed by the
  // number and the start of a name. 1 + 6 + 9 + 84 makes the 100 bytes that the notice has to
  // name.
  const std::string part = " 000006Imp011630" + std::string(84, ' ');
  // The end byte is dropped and the part put in its place, while the header still counts 5
  // records. So here the count is right and there is too much behind it, the reverse of a table
  // cut short.
  testing::write_bytes(m01, whole.substr(0, whole.size() - 1) + part);
  std::string told;
  probe().on_read = [&] {
    std::string all;
    for (int r = 0; r < kRows; ++r)
      all += text::trim(text::to_utf8(rt().screen.row_text(r).substr(9, 62))) + " ";
    if (all.find("M01.DBF endete mit") != std::string::npos) told = all;
  };
  keys({'x', 'x'});
  boot();
  EXPECT_NE(told.find("M01.DBF endete mit 100 Bytes eines abgebrochenen Schreibvorgangs."),
            std::string::npos)
      << told;
  EXPECT_NE(told.find("Sie wurden in M01.DBF.REST gesichert; die Tabelle hat 5 ganze Sätze."),
            std::string::npos)
      << told;
  // The saved bytes must be exactly the ones added, without the end byte or any part of a whole
  // record.
  EXPECT_EQ(testing::read_bytes(dir() / "M01.DBF.REST"), part);
  const std::string after = testing::read_bytes(m01);
  EXPECT_EQ(after.back(), '\x1A') << "the reserved record appended after the five";
  EXPECT_EQ(after.find("Imp011630"), std::string::npos);
  EXPECT_EQ(num("ENDE1"), 6);
}

TEST_F(ProgramTest, ParametWithoutRecordOneReadsZeroAndGetsItBackOnSave) {
  // A table with both fields and no record at all. DATINIT's go_to(1) then lands at the end of the
  // table, where the counters read as 0.
  Tables::create(dir() / "PARAMET.DBF", {{"NR1", 'N', 6, 0}, {"NR2", 'N', 6, 0}});
  boot();
  EXPECT_EQ(num("LOESCH1"), 0);
  // Stays 0 because the address table holds no address, only the reserved "000000", so the highest
  // number in use does not lift it either.
  EXPECT_EQ(num("M01END"), 0);
  rt().vars.set(var::LOESCH1, 4);
  rt().vars.set(var::M01END, 17);
  rt().vars.set(var::SELBER, "1");
  // The first save finds no record 1 and appends it; the second finds the one just appended and
  // only replaces its values.
  PARAMET(rt());
  PARAMET(rt());  // a second save writes the same record again
  rt().tables.close_all();

  Tables t(dir());
  t.use("PARAMET");
  ASSERT_EQ(t.reccount(), 1u) << "record 1 restored once, not appended at every save";
  ASSERT_EQ(t.field_count(), 2);
  EXPECT_EQ(t.field_info(1).name, "NR1");
  EXPECT_EQ(t.field_info(2).width, 6);
  t.go_to(1);
  EXPECT_EQ(t.get("NR1").number(), 4);
  EXPECT_EQ(t.get("NR2").number(), 17);
}

TEST_F(ProgramTest, ParametWritesTheCountersAndSelectsSelber) {
  set_counters(dir(), 2, 41);
  boot();
  // Other values than those in the file and in the table, so the check at the end can succeed only
  // if PARAMET writes the globals as they are at the time of the call.
  rt().vars.set(var::LOESCH1, 3);
  rt().vars.set(var::M01END, 42);
  rt().vars.set(var::SELBER, "1");
  PARAMET(rt());
  EXPECT_EQ(rt().tables.current(), 1);
  // PARAMET has gone back to area 1, so area 8 is selected by hand to see that the table is still
  // open there.
  rt().tables.select(8);
  EXPECT_EQ(rt().tables.alias(), "PARAMET") << "stays open in work area 8";
  rt().tables.close_all();

  Tables t(dir());
  t.use("PARAMET");
  EXPECT_EQ(t.reccount(), 1u);
  EXPECT_EQ(t.get("NR1").number(), 3);
  EXPECT_EQ(t.get("NR2").number(), 42);
}

// The first values are read after the whole start and not right after INIT, so the table below
// holds only globals that DATINIT leaves alone. LOESCH1, M01END and ENDE1 are therefore not in it.
TEST_F(ProgramTest, InitSetsSwitchesGlobalsAndFunctionKeys) {
  boot();
  Runtime& r = rt();
  EXPECT_FALSE(r.form.switches.delimiters);
  EXPECT_FALSE(r.form.switches.intensity);
  EXPECT_FALSE(r.form.switches.scoreboard);
  EXPECT_FALSE(r.form.switches.bell);
  EXPECT_FALSE(r.form.switches.escape);

  // First values the other parts of the program rely on, by type.
  struct Global {
    const char* name;
    Value value;
  };
  const Global globals[] = {
      {"FARBE1", "13"},
      {"FARBE2", "+/3"},
      {"FARBE3", "+/5"},
      {"FARBE5", "9"},
      {"FARBE6", "11"},
      {"WINDOW01", " AKTIVER ZWEIG   : "},
      {"MODALT", " KEINER            "},
      {"LINKS", 19},
      {"RECHTS", 4},
      {"RAUF", 5},
      {"RUNTER", 24},
      {"SEITETOP", 18},
      {"SEITEDOWN", 3},
      {"ANFANG", 1},
      {"END", 6},
      {"RET", 13},
      {"PARAM1", " "},
      {"SPARAM3", ""},
      {"SUCHID9", 0},
      {"x9", 0},
      {"y1", 0},
      {"uebueb9", ""},
      {"FEL1", ""},
      {"MASKSTR", " "},
      {"CONSW", "0"},
      {"MASKTYP", "N"},
      {"EIGNEU", "0"},
      {"KONSTH", "1"},
      {"HALFT", "1"},
      {"UEBPAR1", "0"},
      {"PROGEND", false},
      {"SPECIAL", false},
      {"HELP", 0},
  };
  // Looked up by the spelled-out name, so a member of a family such as "x9" or "uebueb9" is
  // reached like a single variable.
  for (const auto& g : globals) EXPECT_EQ(r.vars.get(Var(g.name)), g.value) << g.name;

  // F2 ... F10 type chr(254) ... chr(246), equal to the globals F2 ... F10.
  for (int n = 2; n <= 10; ++n) {
    term().push(key::fn(n));
    std::string k = r.keyboard.wait();
    // The length has to be right before the first character is looked at.
    ASSERT_EQ(k.size(), 1u) << "F" << n;
    // F2 gives 256 - 2 = 254 and F10 gives 246. The cast is needed because such a character can be
    // negative as a plain char.
    EXPECT_EQ(static_cast<unsigned char>(k[0]), 256 - n) << "F" << n;
    EXPECT_EQ(k, r.vars.text(Var("F" + std::to_string(n))));
  }
}

TEST_F(ProgramTest, F1OpensTheHelpWindowAfterInit) {
  boot();
  Runtime& r = rt();
  r.vars.set(var::SELBER, "1");
  r.vars.set(var::HELP, 17);
  // A copy of the page with characters and colours, taken before the help window is drawn over it.
  const Page before = r.screen.page(0);
  // The wait does not return for F1: it runs the help window, which takes "a", and then goes on
  // waiting until "b" arrives. The order of the three keys is therefore part of the test.
  term().push(key::kF1);
  term().push('a');  // closes the help window
  term().push('b');  // what the wait itself gets
  EXPECT_EQ(r.keyboard.wait(), "b");
  EXPECT_SCREEN(r.screen, testing::screen_rows(before)) << "screen back as before";
  EXPECT_TRUE(r.screen.page(0) == before) << "colours too";
  EXPECT_EQ(r.vars.text(var::MODULE), "");
}

// Index files rebuilt at start-up are told in one notice over the notice
// box, with what was found; the program waits there for a key.
TEST_F(ProgramTest, IndexFilesRebuiltAtStartAreToldOnce) {
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path&)> damage;
    std::vector<std::string> screen;
  } cases[] = {
      {"missing",
       [](const std::filesystem::path& d) {
         // All seven are removed, which the notice has to sum up as a range instead of seven
         // lines.
         for (int n = 1; n <= 7; ++n)
           std::filesystem::remove(d / ("M01" + std::to_string(n) + ".NTX"));
       },
       {
           "╔════════════════════════════════════════════╗",
           "║      (c) KONTAKTWART Datentechnik          ║",
           "║            K O N T A K T W A R T           ║",
           "║            Version 1.0                     ║",
           "║                                            ║",
           "║          Dieses Programm ist ein           ║",
           "║         lizenziertes Erzeugnis der         ║",
           "║       ╔══════════════════════════════════════════════════════════════╗",
           "║       ║                                                              ║",
           "║       ║ Die Indexdateien M011 bis M017 fehlten.                      ║",
           "╚═══════║                                                              ║",
           "        ║ Sie wurden aus der Tabelle neu aufgebaut; die Adressen       ║",
           "        ║ selbst sind unverändert.                                     ║",
           "        ║                                                              ║",
           "        ║ Weiter mit beliebiger Taste.                                 ║",
           "        ║                                                              ║",
           "        ╚══════════════════════════════════════════════════════════════╝",
           "",
           "",
           "",
           "",
           "",
           "",
           "",
           "",
       }},
      {"damaged",
       [](const std::filesystem::path& d) {
         // 1024 bytes of "x" replace the whole index, so the file is there but cannot be read as
         // an index. Only M013 may be named.
         std::ofstream(d / "M013.NTX", std::ios::binary | std::ios::trunc)
             << std::string(1024, 'x');
       },
       {
           "╔════════════════════════════════════════════╗",
           "║      (c) KONTAKTWART Datentechnik          ║",
           "║            K O N T A K T W A R T           ║",
           "║            Version 1.0                     ║",
           "║                                            ║",
           "║          Dieses Programm ist ein           ║",
           "║         lizenziertes Erzeugnis der         ║",
           "║       ╔══════════════════════════════════════════════════════════════╗",
           "║       ║                                                              ║",
           "║       ║ Die Indexdatei M013 war beschädigt.                          ║",
           "╚═══════║                                                              ║",
           "        ║ Sie wurde aus der Tabelle neu aufgebaut; die Adressen selbst ║",
           "        ║ sind unverändert.                                            ║",
           "        ║                                                              ║",
           "        ║ Weiter mit beliebiger Taste.                                 ║",
           "        ║                                                              ║",
           "        ╚══════════════════════════════════════════════════════════════╝",
           "",
           "",
           "",
           "",
           "",
           "",
           "",
           "",
       }},
      {"copied outside",
       [](const std::filesystem::path& d) {
         // The contents of the table stay the same and only its file time moves by an hour. That
         // alone makes all seven index files count as out of step with the table.
         std::filesystem::last_write_time(
             d / "M01.DBF",
             std::filesystem::last_write_time(d / "M01.DBF") + std::chrono::hours(1));
       },
       {
           "╔════════════════════════════════════════════╗",
           "║      (c) KONTAKTWART Datentechnik          ║",
           "║            K O N T A K T W A R T           ║",
           "║            Version 1.0                     ║",
           "║                                            ║",
           "║          Dieses Programm ist ein           ║",
           "║       ╔══════════════════════════════════════════════════════════════╗",
           "║       ║                                                              ║",
           "║       ║ Die Indexdateien M011 bis M017 passten nicht mehr zur        ║",
           "║       ║ Tabelle M01.DBF: sie wurde geändert oder kopiert, ohne dass  ║",
           "╚═══════║ die Indexdateien folgten (etwa durch einen abgebrochenen     ║",
           "        ║ Import oder ein anderes Programm).                           ║",
           "        ║                                                              ║",
           "        ║ Sie wurden aus der Tabelle neu aufgebaut; die Adressen       ║",
           "        ║ selbst sind unverändert.                                     ║",
           "        ║                                                              ║",
           "        ║ Weiter mit beliebiger Taste.                                 ║",
           "        ║                                                              ║",
           "        ╚══════════════════════════════════════════════════════════════╝",
           "",
           "",
           "",
           "",
           "",
           "",
       }},
  };
  // The cases share one directory and follow one another. Each start repairs what was damaged, and
  // the next case relies on it: a file still missing from the first would be named along with M013
  // in the second.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage(dir());
    std::vector<std::string> seen;
    int waits = 0;
    probe().on_read = [&] {
      // Only the first wait is kept as the picture, while every wait is counted, so a second
      // notice cannot go unnoticed behind a correct first one.
      if (waits++ == 0) seen = testing::screen_rows(rt().screen);
    };
    keys({'x'});
    // Draws the box that the notice partly covers; the expected screens show both, so it has to
    // come before SOFTREC.
    COPYRI(rt());
    SOFTREC(rt());
    EXPECT_EQ(waits, 1) << "one notice";
    EXPECT_EQ(seen, c.screen);
    rt().tables.close_all();
  }
}

TEST_F(ProgramTest, ProgrammendeShowsClosingBoxAndSavesCounters) {
  // Both addresses are marked deleted, so the 2 counted in the table agrees with the stored NR1.
  // The stored 41 is above the highest number 2 and must come back unchanged at the end.
  fill_m01(dir(), 2, 2);  // the two records NR1 counts
  set_counters(dir(), 2, 41);
  // Seven steps down and Enter choose "Programmende" in the main menu. No key follows, so the
  // closing box has to go by itself.
  keys(key::kDown, 7);
  keys({key::kEnter});
  ASSERT_TRUE(run(MAIN)) << "Programmende ends the run without a further key";

  const std::vector<std::string> closing = {
      "╔════════════════════════════════════════════╗",
      "║                                            ║",
      "║         KONTAKTWART DATENTECHNIK GMBH      ║",
      "║                                            ║",
      "║              Lindenallee 14                ║",
      "║             34567 Musterstadt              ║",
      "║                                            ║",
      "║            Tel. 01234 / 56 78-0            ║",
      "║                                            ║",
      "║                                            ║",
      "╚════════════════════════════════════════════╝",
  };
  // Nothing of the menu may be left around the box. The blanks ZEITLOOP writes for its delay fall
  // on an empty place of the box and leave no trace.
  EXPECT_SCREEN(rt().screen, overlay(blank_screen(), 0, 0, closing));
  // Column 10 of row 2 is the first letter of the firm's name; 0x0D is the 13 that FARBE1 holds.
  EXPECT_EQ(rt().screen.attr_at(2, 10), 0x0D) << "FARBE1";

  // The areas the run used: 1 for the addresses, 8 for the saved counters, 10 for the help lines.
  // All must be closed when MAIN returns.
  for (int area : {1, 8, 10}) {
    rt().tables.select(area);
    EXPECT_FALSE(rt().tables.is_open()) << "area " << area;
  }
  Tables t(dir());
  t.use("PARAMET");
  EXPECT_EQ(t.get("NR1").number(), 2);
  EXPECT_EQ(t.get("NR2").number(), 41);
  t.use("M01");
  EXPECT_EQ(t.reccount(), 3u) << "the reserved record appended";
}

// --- bad files: each named case ends in a start (with whatever notice the
// case calls for) or in a TableError naming the file with a German reason;
// never a crash, a hang or a silent wrong answer.

namespace bad {

namespace fs = std::filesystem;

// Two bytes read low byte first, as DBF headers store lengths: 0x41 0x01 gives 0x0141 = 321. Both
// at and at + 1 must lie inside the string.
uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}

// Changes the bytes of a file in place.
void edit(const fs::path& p, const std::function<void(std::string&)>& f) {
  // The file is read, changed in memory and written back as a whole, so the change may also make
  // it longer or shorter. No table may have it open meanwhile.
  std::string b = testing::read_bytes(p);
  f(b);
  testing::write_bytes(p, b);
}

// Bytes of field `field` of record n of M01.DBF.
void put_field(const fs::path& dir, uint32_t n, std::string_view field, std::string_view bytes) {
  // Offset 1 skips the deletion mark. Records count from 1, so record 3 starts two record lengths
  // behind the header. The bytes replace just as many old ones and are not padded: the caller
  // gives the full field width to leave no old characters behind.
  std::size_t off = 1;
  for (const FieldInfo& f : address::m01_fields()) {
    if (f.name == field) break;
    off += static_cast<std::size_t>(f.width);
  }
  edit(dir / "M01.DBF", [&](std::string& b) {
    b.replace(le16(b, 8) + (n - 1) * le16(b, 10) + off, bytes.size(), bytes);
  });
}

// The entries of an index file rewritten with its stamp kept.
void lie(const fs::path& file, const std::function<void(std::vector<NtxEntry>&)>& f) {
  // Key expression, key length and stamp are taken over from the old file, so the index differs
  // from a sound one only in the entries f has changed and does not look out of date.
  auto ix = NtxIndex::open(file);
  std::vector<NtxEntry> es;
  for (auto e = ix->first(); e; e = ix->next(*e)) es.push_back(*e);
  const std::string key = ix->key_expr();
  const int len = ix->key_len();
  const uint64_t stamp = ix->stamp();
  ix.reset();
  f(es);
  NtxIndex::build(file, key, len, es, stamp);
}

}  // namespace bad

// One way of harming a file and the outcome it must have. With refused_file set, reason is the
// beginning of the error's reason; with nullptr it is text that must have been on the screen
// during the start, or "" when no particular text is asked for.
struct BadFile {
  const char* name;
  std::function<void(const std::filesystem::path&)> harm;
  const char* refused_file;  // nullptr: the program starts
  const char* reason;        // start of the reason, or text seen on the screen during the start
  friend void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }
};

class BadFiles : public ProgramTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFiles, EndInAStartOrAReasonNamingTheFile) {
  const BadFile& c = GetParam();
  fill_m01(dir(), 3, 0);
  set_counters(dir(), 0, 3);
  // Done last, over tables and index files that are complete, so the harm in the case is the only
  // thing wrong.
  c.harm(dir());
  std::string seen;
  probe().on_read = [&] {
    // The screens of all key waits are collected, since the text looked for may be in any of
    // several notices.
    for (int r = 0; r < kRows; ++r) seen += text::to_utf8(rt().screen.row_text(r)) + "\n";
  };
  // Up to four notices can be answered. A start that wants more keys than that ends in
  // KeysExhausted and is reported as hanging.
  keys({'x', 'x', 'x', 'x'});
  try {
    boot();
    EXPECT_EQ(c.refused_file, nullptr) << "started";
    if (c.refused_file == nullptr && *c.reason) {
      EXPECT_NE(seen.find(c.reason), std::string::npos) << seen;
    }
    EXPECT_GE(num("ENDE1"), 1);
    // Every address is reached through the number index as it is now (an
    // entry the start did not reach is caught here).
    rt().tables.close_all();
    // A new set of tables knows no index keys yet; they are declared here because this one is not
    // set up through register_program.
    Tables t(dir());
    address::declare_m01_indexes(t);
    t.use("M01");
    t.set_index({"M011"});
    t.seek("000000");
    EXPECT_TRUE(t.found());
    for (const char* nr : {"000001", "000002", "000003"}) {
      t.seek(nr);
      EXPECT_TRUE(t.found()) << nr;
      EXPECT_EQ(t.get("IDNR").text(), nr);
    }
  } catch (const TableError& e) {
    ASSERT_NE(c.refused_file, nullptr) << e.what();
    EXPECT_EQ(e.file(), c.refused_file);
    // Finding the expected text at position 0 makes it a prefix, so a case needs to give only the
    // start of the reason and not its details.
    EXPECT_EQ(e.reason().rfind(c.reason, 0), 0u) << e.reason();
  } catch (const KeysExhausted&) {
    ADD_FAILURE() << "still waiting for a key";
  }
}

using bad::edit;
using bad::le16;
using bad::lie;
using bad::put_field;

INSTANTIATE_TEST_SUITE_P(
    Startup, BadFiles,
    ::testing::Values(
        BadFile{"TruncatedHeader",
                [](const auto& d) { std::filesystem::resize_file(d / "M01.DBF", 100); }, "M01.DBF",
                "Kopf beschädigt"},
        BadFile{"CountPastTheEnd",
                [](const auto& d) { edit(d / "M01.DBF", [](std::string& b) { b[4] = 9; }); },
                nullptr, "M01.DBF endet mitten in einem Satz"},
        BadFile{"MoreWholeRecordsThanTheCount",
                [](const auto& d) { edit(d / "M01.DBF", [](std::string& b) { b[4] = 1; }); },
                nullptr, ""},
        BadFile{"MissingTerminator",
                [](const auto& d) {
                  // The last header byte is the 0x0D that ends the field list; with another byte
                  // there the list has no end where the header says it must.
                  edit(d / "M01.DBF", [](std::string& b) { b[le16(b, 8) - 1] = 'A'; });
                },
                "M01.DBF", "Kopf beschädigt: Ende der Feldliste"},
        BadFile{"MissingEndByte",
                [](const auto& d) { edit(d / "M01.DBF", [](std::string& b) { b.pop_back(); }); },
                nullptr, ""},
        BadFile{"ExtraTerminator",
                [](const auto& d) {
                  // The header has 32 bytes and so has each field entry, so byte 32 + 5 * 32 = 192
                  // is the first of the sixth entry. An end mark there cuts the list to five
                  // fields, and PLZ is then the field reported as missing.
                  edit(d / "M01.DBF", [](std::string& b) { b[32 + 5 * 32] = 0x0D; });
                },
                "M01.DBF", "Feld PLZ fehlt"},
        BadFile{"RecordLengthShorterThanTheFields",
                [](const auto& d) {
                  // A record length of 20 is less than the deletion mark and the 30 characters of
                  // NAME1 alone would need.
                  edit(d / "M01.DBF", [](std::string& b) { b[10] = 20, b[11] = 0; });
                },
                "M01.DBF", "Kopf beschädigt: Satzlänge"},
        BadFile{"HeaderLengthOneRecordTooLong",
                [](const auto& d) {
                  edit(d / "M01.DBF", [](std::string& b) {
                    // The header length is raised by one record length, so the records would seem
                    // to begin at the second one. It is written back low byte first.
                    const uint16_t h = static_cast<uint16_t>(le16(b, 8) + le16(b, 10));
                    b[8] = static_cast<char>(h & 0xff), b[9] = static_cast<char>(h >> 8);
                  });
                },
                "M01.DBF", "Kopf beschädigt: Kopflänge"},
        BadFile{"UnknownLanguageByte",
                [](const auto& d) { edit(d / "M01.DBF", [](std::string& b) { b[29] = '\x99'; }); },
                nullptr, ""},
        BadFile{"InvalidDates",
                [](const auto& d) {
                  // A date of zeros, a blank one and 30 February: each fills the eight characters
                  // of the field, and none may stop the start.
                  put_field(d, 1, "GEBDAT", "00000000");
                  put_field(d, 2, "GEBDAT", "        ");
                  put_field(d, 3, "GEBDAT", "19990230");
                },
                nullptr, ""},
        BadFile{"NumberHoldingTextOrAsterisks",
                [](const auto& d) {
                  // Nine characters each, the width of these fields. The counters are not touched,
                  // so no notice is asked for.
                  put_field(d, 1, "NUMKEY1", "abc      ");
                  put_field(d, 2, "NUMKEY2", "*********");
                },
                nullptr, ""},
        BadFile{"IndexOfAnotherKey",
                [](const auto& d) {
                  // A sound index file, but built over another key than the number. It has to be
                  // recognised by its key, since its structure gives no cause for complaint.
                  std::filesystem::copy_file(d / "M012.NTX", d / "M011.NTX",
                                             std::filesystem::copy_options::overwrite_existing);
                },
                nullptr, "M011"},
        BadFile{"IndexCutShort",
                [](const auto& d) { std::filesystem::resize_file(d / "M011.NTX", 1500); }, nullptr,
                "M011"},
        BadFile{"IndexPageWithImpossibleCount",
                [](const auto& d) {
                  // The first page after the 1024-byte header begins with its entry count. 0xFF
                  // 0x7F, low byte first, is 32767, far more than a page of 1024 bytes can hold.
                  edit(d / "M011.NTX", [](std::string& b) { b[1024] = '\xff', b[1025] = '\x7f'; });
                },
                nullptr, "M011"},
        BadFile{"IndexRecordNumberZero",
                [](const auto& d) { lie(d / "M011.NTX", [](auto& es) { es[1].recno = 0; }); },
                nullptr, ""},
        BadFile{
            "IndexRecordNumberPastTheEnd",
            [](const auto& d) { lie(d / "M011.NTX", [](auto& es) { es.back().recno = 999999; }); },
            nullptr, ""},
        BadFile{"IndexRecordOfAnotherKey",
                [](const auto& d) { lie(d / "M011.NTX", [](auto& es) { es.back().recno = 1; }); },
                nullptr, ""},
        BadFile{"IndexOlderThanItsTable",
                [](const auto& d) {
                  // No index file is opened with the table, so the new address 000009 goes into
                  // the table alone and M011 is left behind it.
                  Tables t(d);
                  t.use("M01");
                  t.append_blank();
                  t.replace("IDNR", Value("000009"));
                },
                nullptr, "M011"},
        BadFile{"UnreadableCounters",
                [](const auto& d) {
                  // One replacement over both counters: after the deletion mark come six bytes of
                  // NR1, which become "x*x*x*", and six of NR2, which become "abcdef".
                  edit(d / "PARAMET.DBF",
                       [](std::string& b) { b.replace(le16(b, 8) + 1, 12, "x*x*x*abcdef"); });
                },
                nullptr, "PARAMET.DBF ist unlesbar"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kw
