#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>

#include "runtime/clock.h"
#include "runtime/file.h"
#include "runtime/table/dbf_format.h"
#include "runtime/table/ntx.h"
#include "runtime/table/tables.h"
#include "runtime/text/text.h"
#include "tests/support/fault_fs.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kw {
namespace {

namespace fs = std::filesystem;
using namespace kw::literals;

using testing::FaultFs;
using testing::read_bytes;
using testing::write_bytes;

uint32_t le32(const std::string& s, std::size_t at) {
  auto b = [&](std::size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at + i]));
  };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

std::string text_of(const Value& v) { return v.text(); }

class TableTest : public ::testing::Test {
 protected:
  testing::TempDir tmp_{"kw_table"};

  // PEOPLE.DBF: NAME C 10, ORT C 8, NR N 7.2, GEB D, OK L.
  void make_people(const std::vector<std::string>& names) {
    Tables::create(dir / "PEOPLE.DBF", {{"NAME", 'C', 10, 0},
                                        {"ORT", 'C', 8, 0},
                                        {"NR", 'N', 7, 2},
                                        {"GEB", 'D', 8, 0},
                                        {"OK", 'L', 1, 0}});
    Tables t(dir);
    t.use("people");
    for (std::size_t i = 0; i < names.size(); ++i) {
      t.append_blank();
      t.replace("NAME", Value(names[i]));
      t.replace("NR", Value(static_cast<int>(i + 1)));
    }
  }

  // Record numbers of a walk from the top in the current order.
  static std::vector<uint32_t> walk(Tables& t) {
    std::vector<uint32_t> out;
    for (t.go_top(); !t.eof(); t.skip()) out.push_back(t.recno());
    return out;
  }

  static std::vector<std::string> names(Tables& t) {
    std::vector<std::string> out;
    for (t.go_top(); !t.eof(); t.skip()) out.push_back(text::trim_right(t.get("NAME").text()));
    return out;
  }

  const fs::path dir = tmp_.path();
};

// ---------------------------------------------------------------- file bytes

TEST_F(TableTest, WritesDbaseIIIBytes) {
  Tables::create(dir / "T.DBF", {{"name", 'C', 5, 0}, {"NR", 'N', 4, 1}});
  std::string b = read_bytes(dir / "T.DBF");
  ASSERT_EQ(b.size(), 32u + 2 * 32 + 1 + 1);
  EXPECT_EQ(b[0], '\x03');
  Date today = clock::today();
  EXPECT_EQ(static_cast<unsigned char>(b[1]), today.year() - 1900);
  EXPECT_EQ(b[2], today.month());
  EXPECT_EQ(b[3], today.day());
  EXPECT_EQ(le32(b, 4), 0u);
  EXPECT_EQ(static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9]) << 8, 97);
  EXPECT_EQ(static_cast<unsigned char>(b[10]) | static_cast<unsigned char>(b[11]) << 8, 10);
  EXPECT_EQ(b[29], '\x01');
  EXPECT_EQ(b.substr(32, 11), std::string("NAME\0\0\0\0\0\0\0", 11));
  EXPECT_EQ(b[43], 'C');
  EXPECT_EQ(b[48], 5);
  EXPECT_EQ(b.substr(64, 3), std::string("NR\0", 3));
  EXPECT_EQ(b[75], 'N');
  EXPECT_EQ(b[80], 4);
  EXPECT_EQ(b[81], 1);
  EXPECT_EQ(b[96], '\x0D');
  EXPECT_EQ(b[97], '\x1A');

  Tables t(dir);
  t.use("T");
  t.append_blank();
  t.replace("NAME", Value("Jürgen"_cp));
  t.replace("NR", Value(-2.5));
  t.append_blank();
  t.delete_record();
  b = read_bytes(dir / "T.DBF");
  EXPECT_EQ(le32(b, 4), 2u);
  ASSERT_EQ(b.size(), 97u + 2 * 10 + 1);
  EXPECT_EQ(b.substr(97, 10), std::string(" J") + "\x81" + "rge-2.5");  // name cut to 5
  EXPECT_EQ(b.substr(107, 10), "*         ");
  EXPECT_EQ(b.back(), '\x1A');
}

// Bytes other writers put into the header survive our rewrites; records
// start at the header length even when the field list ends before it.
TEST_F(TableTest, KeepsForeignHeaderBytesAndPadding) {
  make_people({"A", "B"});
  std::string b = read_bytes(dir / "PEOPLE.DBF");
  const std::size_t hlen = 32 + 5 * 32 + 1;
  b[12] = '\x55';
  b[24] = '\x66';
  b[30] = '\x77';
  b.insert(hlen, std::string(7, '\0'));  // padding after the 0Dh
  b[8] = static_cast<char>(hlen + 7);
  write_bytes(dir / "PEOPLE.DBF", b);
  {
    Tables t(dir);
    t.use("PEOPLE");
    EXPECT_EQ(t.get("NAME").text(), "A         ");
    t.go_to(2);
    t.replace("NAME", Value("C"));
    t.append_blank();
    t.go_to(1);
    t.delete_record();
    t.pack();
    EXPECT_EQ(names(t), (std::vector<std::string>{"C", ""}));
  }
  std::string after = read_bytes(dir / "PEOPLE.DBF");
  EXPECT_EQ(after[12], '\x55');
  EXPECT_EQ(after[24], '\x66');
  EXPECT_EQ(after[30], '\x77');
  EXPECT_EQ(after.substr(32, hlen + 7 - 32), b.substr(32, hlen + 7 - 32));
  EXPECT_EQ(le32(after, 4), 2u);
  EXPECT_GT(le32(after, 16), le32(b, 16));  // the change counter moved
  EXPECT_EQ(after.size(), hlen + 7 + 2 * 35 + 1);
}

TEST_F(TableTest, FieldsReadBackByType) {
  make_people({"Anna"});
  Tables t(dir);
  t.use("PEOPLE");
  t.go_to(1);
  Date d = Date::from_ymd(1961, 2, 28);
  t.replace("NAME", Value("Größer als zehn"_cp));
  t.replace("ORT", Value("Köln"_cp));
  t.replace("NR", Value(1234.5));
  t.replace("GEB", Value(d));
  t.replace("OK", Value(true));
  t.close();
  t.use("PEOPLE");
  EXPECT_EQ(t.get("name").text(), "Größer als"_cp);
  EXPECT_EQ(t.get("ORT").text(), "Köln    "_cp);
  EXPECT_DOUBLE_EQ(t.get("NR").number(), 1234.5);
  EXPECT_EQ(t.get("NR").width(), 7);
  EXPECT_EQ(t.get("NR").decimals(), 2);
  EXPECT_EQ(t.get("GEB").date(), d);
  EXPECT_TRUE(t.get("OK").logical());
  EXPECT_EQ(t.field_count(), 5);
  EXPECT_EQ(t.field_info(3).name, "NR");
  EXPECT_EQ(t.field_info(3).type, 'N');
  EXPECT_EQ(t.field_info(4).type, 'D');
  EXPECT_THROW(t.field_info(6), TableError);
  EXPECT_THROW(t.get("NOPE"), TableError);
}

TEST_F(TableTest, BlankAndZeroDatesAreEmpty) {
  make_people({"A", "B", "C"});
  std::string b = read_bytes(dir / "PEOPLE.DBF");
  std::size_t hlen = 32 + 5 * 32 + 1, reclen = 1 + 10 + 8 + 7 + 8 + 1, geb = 1 + 10 + 8 + 7;
  b.replace(hlen + 0 * reclen + geb, 8, "        ");
  b.replace(hlen + 1 * reclen + geb, 8, "00000000");
  b.replace(hlen + 2 * reclen + geb, 8, "19990230");  // impossible
  write_bytes(dir / "PEOPLE.DBF", b);
  Tables t(dir);
  t.use("PEOPLE");
  for (uint32_t n = 1; n <= 3; ++n) {
    t.go_to(n);
    EXPECT_TRUE(t.get("GEB").date().empty()) << n;
  }
}

TEST_F(TableTest, RefusesValuesThatDoNotFit) {
  make_people({"A"});
  Tables t(dir);
  t.use("PEOPLE");
  std::string before = read_bytes(dir / "PEOPLE.DBF");
  EXPECT_THROW(t.replace("NR", Value(123456.0)), TableError);  // 7.2 holds at most 9999.99
  EXPECT_THROW(t.replace("NR", Value("12")), TableError);
  EXPECT_THROW(t.replace("NAME", Value(3)), TableError);
  EXPECT_THROW(t.replace("GEB", Value("19990101")), TableError);
  EXPECT_EQ(read_bytes(dir / "PEOPLE.DBF"), before);
  EXPECT_DOUBLE_EQ(t.get("NR").number(), 1);
}

// ---------------------------------------------------------------- navigation

TEST_F(TableTest, NavigationAtBothEnds) {
  make_people({"A", "B", "C"});
  Tables t(dir);
  t.use("PEOPLE");
  EXPECT_EQ(t.recno(), 1u);
  EXPECT_FALSE(t.bof());
  EXPECT_FALSE(t.eof());

  t.skip(-1);  // back from the first: bof, stays on the first
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.recno(), 1u);
  EXPECT_EQ(text_of(t.get("NAME")), "A         ");
  t.skip();
  EXPECT_FALSE(t.bof());
  EXPECT_EQ(t.recno(), 2u);

  t.go_bottom();
  EXPECT_EQ(t.recno(), 3u);
  t.skip();  // past the last: the blank record
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.recno(), 4u);
  EXPECT_EQ(text_of(t.get("NAME")), std::string(10, ' '));
  EXPECT_DOUBLE_EQ(t.get("NR").number(), 0);
  EXPECT_TRUE(t.get("GEB").date().empty());
  EXPECT_FALSE(t.get("OK").logical());
  t.skip(5);  // stays at the end
  EXPECT_EQ(t.recno(), 4u);
  t.skip(-1);  // back to the last
  EXPECT_FALSE(t.eof());
  EXPECT_EQ(t.recno(), 3u);

  t.go_top();
  t.skip(10);
  EXPECT_TRUE(t.eof());
  t.go_to(2);
  t.skip(-5);
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.recno(), 1u);
  t.go_to(99);
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.recno(), 4u);
  t.go_to(0);
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.reccount(), 3u);
}

TEST_F(TableTest, EmptyTableIsAtBothEnds) {
  make_people({});
  Tables t(dir);
  t.use("PEOPLE");
  for (auto move : std::vector<std::function<void()>>{[&] { t.go_top(); }, [&] { t.go_bottom(); },
                                                      [&] { t.skip(-1); }, [&] { t.skip(1); }}) {
    move();
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.recno(), 1u);
    EXPECT_EQ(t.count(), 0u);
  }
  t.go_top();
  EXPECT_TRUE(t.bof());
}

TEST_F(TableTest, DeletedSwitch) {
  make_people({"A", "B", "C", "D"});
  Tables t(dir);
  t.use("PEOPLE");
  t.go_to(1);
  t.delete_record();
  t.go_to(3);
  t.delete_record();
  EXPECT_TRUE(t.deleted());

  EXPECT_EQ(walk(t), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(t.count(), 4u);
  EXPECT_TRUE(t.eof());

  t.set_deleted(true);
  EXPECT_EQ(walk(t), (std::vector<uint32_t>{2, 4}));
  EXPECT_EQ(t.count(), 2u);
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.recno(), 5u);
  t.go_bottom();
  EXPECT_EQ(t.recno(), 4u);
  t.skip(-1);
  EXPECT_EQ(t.recno(), 2u);
  t.skip(-1);  // record 1 is deleted: bof, stays on 2
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.recno(), 2u);
  t.go_to(3);  // by number a deleted record is reached
  EXPECT_EQ(t.recno(), 3u);
  EXPECT_TRUE(t.deleted());
  EXPECT_EQ(text_of(t.get("NAME")), "C         ");
  EXPECT_EQ(t.reccount(), 4u);

  t.go_to(2);
  t.delete_record();
  t.go_to(4);
  t.delete_record();
  t.go_top();  // nothing left to show
  EXPECT_TRUE(t.eof());
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.count(), 0u);
}

TEST_F(TableTest, ChangesAtEndOfTableDoNothing) {
  make_people({"A"});
  Tables t(dir);
  t.use("PEOPLE");
  t.go_bottom();
  t.skip();
  ASSERT_TRUE(t.eof());
  std::string before = read_bytes(dir / "PEOPLE.DBF");
  t.replace("NAME", Value("X"));
  t.delete_record();
  EXPECT_EQ(read_bytes(dir / "PEOPLE.DBF"), before);
  EXPECT_EQ(t.reccount(), 1u);
  EXPECT_EQ(text_of(t.get("NAME")), std::string(10, ' '));
}

// ---------------------------------------------------------------- work areas and names

TEST_F(TableTest, WorkAreasAndAliases) {
  make_people({"A", "B"});
  Tables::create(dir / "other.dbf", {{"NAME", 'C', 4, 0}});
  Tables t(dir);
  EXPECT_EQ(t.current(), 1);
  EXPECT_FALSE(t.is_open());
  EXPECT_EQ(t.alias(), "");
  EXPECT_THROW(t.get("NAME"), TableError);

  t.use("People.dbf");
  EXPECT_EQ(t.alias(), "PEOPLE");
  t.select(7);
  t.use("OTHER");  // found as other.dbf
  EXPECT_EQ(t.alias(), "OTHER");
  t.append_blank();
  t.replace("NAME", Value("Uwe"));
  t.select("people");
  EXPECT_EQ(t.current(), 1);
  t.go_to(2);
  EXPECT_EQ(text_of(t.get("NAME")), "B         ");
  EXPECT_EQ(text_of(t.get("other", "NAME")), "Uwe ");
  EXPECT_EQ(t.current(), 1);
  t.select("7");
  EXPECT_EQ(t.alias(), "OTHER");

  EXPECT_THROW(t.select(0), TableError);
  EXPECT_THROW(t.select(251), TableError);
  EXPECT_THROW(t.select("NIRGENDS"), TableError);
  EXPECT_THROW(t.get("NIRGENDS", "NAME"), TableError);
  t.select(3);
  EXPECT_THROW(t.use("PEOPLE"), TableError);  // open in area 1 already
  EXPECT_FALSE(t.is_open());

  t.select(1);
  t.close();
  t.select(7);
  t.use("PEOPLE");  // closes OTHER in this area
  EXPECT_EQ(t.alias(), "PEOPLE");
  EXPECT_THROW(t.select("OTHER"), TableError);
  t.close_all();
  EXPECT_EQ(t.current(), 1);
  EXPECT_FALSE(t.is_open());
  t.select(7);
  EXPECT_FALSE(t.is_open());
}

TEST_F(TableTest, MissingFileNamedInCapitals) {
  Tables t(dir);
  try {
    t.use("m01");
    FAIL() << "opened a missing table";
  } catch (const TableError& e) {
    EXPECT_EQ(e.file(), "M01.DBF");
    EXPECT_EQ(e.reason(), "Datei nicht gefunden");
  }
}

// ---------------------------------------------------------------- durability

TEST_F(TableTest, ChangesReachTheFileAtOnce) {
  make_people({"A"});
  Tables t(dir);
  t.use("PEOPLE");
  t.replace("NAME", Value("Zeppelin"));
  EXPECT_NE(read_bytes(dir / "PEOPLE.DBF").find("Zeppelin"), std::string::npos);
  t.append_blank();
  EXPECT_EQ(le32(read_bytes(dir / "PEOPLE.DBF"), 4), 2u);
  EXPECT_EQ(read_bytes(dir / "PEOPLE.DBF").back(), '\x1A');
}

// The header's date of last change is the clock's day: when the table is
// made, changed and written anew.
TEST_F(TableTest, HeaderDatesComeFromTheClock) {
  auto day = [&] {
    std::string b = read_bytes(dir / "PEOPLE.DBF");
    return Date::from_ymd(1900 + static_cast<unsigned char>(b[1]), b[2], b[3]);
  };
  clock::set_today(Date::from_ymd(2001, 2, 3));
  make_people({"A", "B"});
  EXPECT_EQ(day(), Date::from_ymd(2001, 2, 3));
  {
    Tables t(dir);
    t.use("PEOPLE");
    clock::set_today(Date::from_ymd(2024, 2, 29));
    t.replace("NAME", Value("Zeppelin"));
    EXPECT_EQ(day(), Date::from_ymd(2024, 2, 29));
    clock::set_today(Date::from_ymd(2099, 12, 31));
    t.delete_record();
    t.pack();
    EXPECT_EQ(day(), Date::from_ymd(2099, 12, 31));
  }
  clock::set_today(Date());
}

TEST_F(TableTest, RecordsPastTheCountAreTakenIn) {
  make_people({"A", "B", "C"});
  std::string b = read_bytes(dir / "PEOPLE.DBF");
  b[4] = 1;  // the header says 1: as if the process ended before updating it
  write_bytes(dir / "PEOPLE.DBF", b);
  Tables t(dir);
  t.use("PEOPLE");
  EXPECT_EQ(t.reccount(), 3u);
  t.go_to(3);
  EXPECT_EQ(text_of(t.get("NAME")), "C         ");
  std::string after = read_bytes(dir / "PEOPLE.DBF");
  EXPECT_EQ(le32(after, 4), 3u);
  EXPECT_EQ(after.substr(32), b.substr(32));  // only the header changed

  // Bytes after the counted records that are no end byte alone (a write
  // killed part-way: a part of a record after the end byte, or one begun
  // over it) are no record. They are moved beside the table at opening, so
  // that no other reader takes them for one, and the user told; the next
  // append goes where they began.
  for (const std::string& tail : {std::string("\x1A Teil"), std::string(" Teil eines Satzes")}) {
    SCOPED_TRACE(tail);
    t.close();
    fs::remove(dir / "PEOPLE.DBF.REST");
    write_bytes(dir / "PEOPLE.DBF", after.substr(0, after.size() - 1) + tail);
    std::vector<Tables::CutTable> told;
    t.on_cut([&](const Tables::CutTable& c) { told.push_back(c); });
    t.use("PEOPLE");
    EXPECT_EQ(t.reccount(), 3u);
    EXPECT_EQ(read_bytes(dir / "PEOPLE.DBF"), after) << "the table ends at its end byte";
    EXPECT_EQ(read_bytes(dir / "PEOPLE.DBF.REST"), tail);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].unfinished);
    EXPECT_EQ(told[0].bytes, tail.size());
    EXPECT_EQ(told[0].whole, 3u);
    EXPECT_EQ(told[0].rest_file, "PEOPLE.DBF.REST");
  }
  t.append_blank();
  t.replace("NAME", Value("D"));
  t.close();
  t.use("PEOPLE");
  EXPECT_EQ(names(t), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(read_bytes(dir / "PEOPLE.DBF").size(), after.size() + 35);
}

// The two faults these tests put the files in. A full disk: a write that
// would grow a file fails, after writing the part that fits. A broken one:
// every write (to the files whose name holds only) fails half-way with EIO.
void disk_full(FaultFs& f) {
  f.heal();
  f.set_disk_full(true);
}
void disk_broken(FaultFs& f, const std::string& only = "") {
  f.heal();
  f.fail(FaultFs::Op::Write, 1, EIO, true, only, true);
}

TEST_F(TableTest, FailedWritesGiveTableErrorAndKeepTheFileValid) {
  make_people({"A", "B"});
  auto ffs = std::make_shared<FaultFs>();
  Tables t(dir, ffs);
  t.use("PEOPLE");
  std::string before = read_bytes(dir / "PEOPLE.DBF");

  disk_full(*ffs);
  EXPECT_THROW(t.append_blank(), TableError);
  EXPECT_EQ(t.reccount(), 2u);
  EXPECT_EQ(read_bytes(dir / "PEOPLE.DBF"), before);
  t.replace("NAME", Value("Neu"));  // in place: a full disk does not stop it

  disk_broken(*ffs);
  EXPECT_THROW(t.replace("NAME", Value("Neuer")), TableError);
  EXPECT_EQ(text_of(t.get("NAME")), "Neu       ");
  t.go_to(2);
  EXPECT_THROW(t.delete_record(), TableError);
  EXPECT_FALSE(t.deleted());
  t.close();

  Tables again(dir);
  again.use("PEOPLE");
  EXPECT_EQ(again.reccount(), 2u);
  EXPECT_EQ(names(again), (std::vector<std::string>{"Neu", "B"}));
}

// Several records in one write: the same records as appending and
// replacing one by one; a write that fails leaves none of them.
TEST_F(TableTest, AppendRecordsAtOnce) {
  make_people({"A"});
  fs::copy_file(dir / "PEOPLE.DBF", dir / "ONEBYONE.DBF");
  const std::vector<std::string_view> fields = {"ort", "NAME", "GEB", "NR"};
  const std::vector<std::vector<Value>> rows = {
      {Value("Köln"_cp), Value("B"), Value(Date::from_ymd(1960, 2, 29)), Value(-1.5)},
      {Value("Bonn"), Value("C"), Value(Date()), Value(0)}};
  auto ffs = std::make_shared<FaultFs>();
  {
    Tables t(dir, ffs);
    t.use("PEOPLE");
    t.append_records(fields, rows);
    EXPECT_EQ(t.recno(), 3u);
    EXPECT_EQ(text_of(t.get("NAME")), "C         ");
    t.use("ONEBYONE");
    for (const auto& row : rows) {
      t.append_blank();
      for (std::size_t i = 0; i < fields.size(); ++i) t.replace(fields[i], row[i]);
    }
  }
  const std::string a = read_bytes(dir / "PEOPLE.DBF"), b = read_bytes(dir / "ONEBYONE.DBF");
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(le32(a, 4), 3u);
  const std::size_t hlen = static_cast<uint8_t>(a[8]) | static_cast<uint8_t>(a[9]) << 8;
  EXPECT_EQ(a.substr(hlen), b.substr(hlen));

  Tables t(dir, ffs);
  t.use("PEOPLE");
  disk_full(*ffs);
  EXPECT_THROW(t.append_records(fields, rows), TableError);
  EXPECT_EQ(t.reccount(), 3u);
  EXPECT_EQ(read_bytes(dir / "PEOPLE.DBF"), a);
  ffs->heal();
  EXPECT_THROW(t.append_records({"GIBTSNICHT"}, {{Value("x")}}), TableError);
  EXPECT_EQ(names(t), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(TableTest, FailedRewriteLeavesTheOldFile) {
  make_people({"A", "B", "C"});
  auto ffs = std::make_shared<FaultFs>();
  Tables t(dir, ffs);
  t.use("PEOPLE");
  t.go_to(2);
  t.delete_record();
  std::string before = read_bytes(dir / "PEOPLE.DBF");
  for (void (*fault)(FaultFs&) : {disk_full, +[](FaultFs& f) { disk_broken(f); }}) {
    fault(*ffs);
    EXPECT_THROW(t.pack(), TableError);
    EXPECT_THROW(t.zap(), TableError);
    EXPECT_EQ(read_bytes(dir / "PEOPLE.DBF"), before);
    EXPECT_FALSE(fs::exists(dir / "PEOPLE.DBF.NEU"));
  }
  ffs->heal();
  EXPECT_EQ(t.reccount(), 3u);
  t.go_to(3);
  EXPECT_EQ(text_of(t.get("NAME")), "C         ");
  t.pack();
  EXPECT_EQ(t.reccount(), 2u);
}

// Index files and new tables go through the same files: a failing write
// is a TableError naming the file, and leaves no half-written file.
TEST_F(TableTest, FailedIndexWritesAndCreatesNameTheFile) {
  make_people({"A", "B"});
  auto ffs = std::make_shared<FaultFs>();
  Tables t(dir, ffs);
  t.use("PEOPLE");
  t.index_on("NAME", "PEOPLE1");
  auto expect_failure = [](const std::function<void()>& f, const std::string& file,
                           const std::string& reason) {
    try {
      f();
      ADD_FAILURE() << "no error";
    } catch (const TableError& e) {
      EXPECT_EQ(e.file(), file);
      EXPECT_EQ(e.reason(), reason);
    }
  };

  disk_broken(*ffs, ".NTX");  // a page written in place
  expect_failure([&] { t.replace("NAME", Value("Z")); }, "PEOPLE1.NTX",
                 "Schreibfehler: Ein-/Ausgabefehler");
  disk_full(*ffs);  // a new index
  const std::string index = read_bytes(dir / "PEOPLE1.NTX");
  expect_failure([&] { t.index_on("NAME", "PEOPLE1"); }, "PEOPLE1.NTX",
                 "Schreibfehler: Datenträger voll");
  EXPECT_TRUE(read_bytes(dir / "PEOPLE1.NTX") == index);
  EXPECT_FALSE(fs::exists(dir / "PEOPLE1.NTX.NEU"));

  expect_failure(
      [&] {
        Tables::create(*ffs, dir / "NEU.DBF", {{"NAME", 'C', 5, 0}});
      },
      "NEU.DBF", "Schreibfehler: Datenträger voll");
  EXPECT_FALSE(fs::exists(dir / "NEU.DBF"));
  EXPECT_FALSE(fs::exists(dir / "NEU.DBF.NEU"));
}

TEST_F(TableTest, SecondProcessIsRefused) {
  make_people({"A", "B"});
  Tables t(dir);
  t.use("PEOPLE");
  auto try_in_child = [&]() -> int {
    pid_t pid = fork();
    if (pid == 0) {
      int code = 1;
      try {
        Tables other(dir);
        other.use("people");
        code = 2;  // got in
      } catch (const TablesInUse& e) {
        // the table, and the directory whose tables are in use
        code = (e.file() == "PEOPLE.DBF" &&
                e.reason() == "wird von einem anderen Programm benutzt" && e.dir() == dir)
                   ? 0
                   : 3;
      } catch (...) {
        code = 4;
      }
      _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(try_in_child(), 0);
  t.go_to(1);
  t.delete_record();
  t.pack();  // the new file is renamed over the old: still locked
  EXPECT_EQ(try_in_child(), 0);
  t.close();
  Tables later(dir);
  EXPECT_NO_THROW(later.use("PEOPLE"));
  later.close();

  // A second directory whose table is a symbolic link to this one: the
  // lock is the linked file's, so the two never work on it at once, and a
  // pack there keeps the link.
  const fs::path second = tmp_ / "second";
  fs::create_directories(second);
  fs::create_symlink(dir / "PEOPLE.DBF", second / "PEOPLE.DBF");
  Tables linked(second);
  linked.use("PEOPLE");
  EXPECT_EQ(try_in_child(), 0) << "the table itself is locked";
  linked.close();
  t.use("PEOPLE");
  pid_t pid = fork();
  if (pid == 0) {
    int code = 1;
    try {
      Tables other(second);
      other.use("people");
      code = 2;
    } catch (const TableError& e) {
      code = e.reason() == "wird von einem anderen Programm benutzt" ? 0 : 3;
    } catch (...) {
      code = 4;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the link's directory is refused";
  t.close();
  linked.use("PEOPLE");
  linked.append_blank();
  linked.pack();
  EXPECT_TRUE(fs::is_symlink(second / "PEOPLE.DBF"));
  linked.close();
  Tables first(dir);
  first.use("PEOPLE");
  EXPECT_EQ(first.reccount(), 2u) << "the change is in the linked table";
}

// A child appends and changes records with an index open and is killed at
// some moment; every change it reported done is in the file, the file
// opens, and the index is either right or rebuilt.
TEST_F(TableTest, KilledMidWayLosesNothingDone) {
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    make_people({});
    {
      Tables t(dir);
      t.use("PEOPLE");
      t.index_on("NAME", "PEOPLE1");
    }
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(pipefd[0]);
      Tables t(dir);
      t.use("PEOPLE");
      t.set_index({"PEOPLE1"});
      for (uint32_t n = 1;; ++n) {
        t.append_blank();
        t.replace("NAME", Value("N" + std::to_string(1000000 - n)));  // each new key goes first
        if (n % 7 == 0) {
          t.go_to(n / 2);
          t.replace("ORT", Value("X" + std::to_string(n)));
        }
        if (write(pipefd[1], &n, sizeof n) != sizeof n) _exit(1);
      }
    }
    close(pipefd[1]);
    uint32_t done = 0, n = 0;
    if (read(pipefd[0], &n, sizeof n) == sizeof n) done = n;
    usleep(static_cast<useconds_t>(1000 + 2500 * round));  // the kill lands anywhere in the work
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    while (read(pipefd[0], &n, sizeof n) == sizeof n) done = n;
    close(pipefd[0]);
    ASSERT_GT(done, 0u);

    Tables t(dir);
    t.use("PEOPLE");
    ASSERT_GE(t.reccount(), done);
    for (uint32_t r = 1; r <= done; ++r) {
      t.go_to(r);
      ASSERT_EQ(text::trim_right(t.get("NAME").text()), "N" + std::to_string(1000000 - r)) << r;
    }
    t.set_index({"PEOPLE1"});
    t.take_rebuilt();
    std::vector<uint32_t> order = walk(t);
    t.index_on("NAME", "CHECK1");
    EXPECT_EQ(order, walk(t));
  }
}

// Walks read records in blocks: a change made in the middle of a walk, in
// either direction, is seen by the records read after it, and a table
// opened in the same area shows its own records.
TEST_F(TableTest, RecordsReadInBlocksFollowChanges) {
  std::vector<std::string> start;
  for (int i = 1; i <= 300; ++i) start.push_back("N" + std::to_string(i));
  make_people(start);
  Tables t(dir);
  t.use("PEOPLE");
  for (int dir_step : {1, -1}) {
    SCOPED_TRACE(dir_step);
    if (dir_step > 0)
      t.go_top();
    else
      t.go_bottom();
    t.skip(dir_step);
    t.skip(dir_step);  // the second step in a row reads the block around the walk
    const uint32_t ahead = t.recno() + static_cast<uint32_t>(dir_step * 3);
    t.go_to(ahead);
    t.replace("NAME", Value("Neu" + std::to_string(dir_step)));
    t.delete_record();
    t.go_to(ahead - static_cast<uint32_t>(dir_step * 2));
    t.skip(dir_step);
    t.skip(dir_step);
    ASSERT_EQ(t.recno(), ahead);
    EXPECT_EQ(text::trim_right(t.get("NAME").text()), "Neu" + std::to_string(dir_step));
    EXPECT_TRUE(t.deleted());
  }
  {
    Tables::create(dir / "SECOND.DBF", {{"NAME", 'C', 10, 0}});
    Tables w(dir);
    w.use("SECOND");
    w.append_blank();
    w.replace("NAME", Value("Zweite"));
  }
  t.close();
  t.use("SECOND");
  EXPECT_EQ(text::trim_right(t.get("NAME").text()), "Zweite");
}

// ---------------------------------------------------------------- pack and zap

TEST_F(TableTest, PackRemovesMarkedRecords) {
  make_people({"A", "B", "C", "D", "E"});
  Tables t(dir);
  t.use("PEOPLE");
  for (uint32_t n : {1u, 3u, 5u}) {
    t.go_to(n);
    t.delete_record();
  }
  t.pack();
  EXPECT_EQ(t.reccount(), 2u);
  EXPECT_EQ(t.recno(), 1u);
  EXPECT_EQ(names(t), (std::vector<std::string>{"B", "D"}));
  std::string b = read_bytes(dir / "PEOPLE.DBF");
  EXPECT_EQ(le32(b, 4), 2u);
  EXPECT_EQ(b.size(), 32u + 5 * 32 + 1 + 2 * 35 + 1);
  EXPECT_EQ(b.back(), '\x1A');
  t.append_blank();  // the new file takes changes
  EXPECT_EQ(t.recno(), 3u);
  t.close();
  t.use("PEOPLE");
  EXPECT_EQ(t.reccount(), 3u);
}

TEST_F(TableTest, ZapEmptiesTheTable) {
  make_people({"A", "B"});
  Tables t(dir);
  t.use("PEOPLE");
  t.zap();
  EXPECT_EQ(t.reccount(), 0u);
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(read_bytes(dir / "PEOPLE.DBF").size(), 32u + 5 * 32 + 1 + 1);
  t.close();
  t.use("PEOPLE");  // no old records come back
  EXPECT_EQ(t.reccount(), 0u);
}

// ---------------------------------------------------------------- damaged files

struct Damage {
  const char* name;
  std::function<void(std::string&)> harm;
  const char* reason;  // start of the reason
};

TEST_F(TableTest, DamagedFilesAreRefusedUntouched) {
  const std::size_t hlen = 32 + 5 * 32 + 1;
  const std::vector<Damage> cases = {
      {"TruncatedHeader", [](std::string& b) { b.resize(20); }, "Kopf beschädigt: Datei kürzer"},
      {"HeaderLengthPastEnd",
       [](std::string& b) {
         b[8] = '\xff';
         b[9] = '\x7f';
       },
       "Kopf beschädigt: Kopflänge"},
      {"HeaderLengthTooSmall",
       [](std::string& b) {
         b[8] = 40;
         b[9] = 0;
       },
       "Kopf beschädigt: Kopflänge"},
      {"HeaderLengthOneRecordTooLong",
       [&](std::string& b) {
         const std::size_t longer = hlen + (static_cast<unsigned char>(b[10]) | b[11] << 8);
         b[8] = static_cast<char>(longer & 0xff);
         b[9] = static_cast<char>(longer >> 8);
       },
       "Kopf beschädigt: Kopflänge 228 passt nicht zur Feldliste, die mit Byte 193 endet"},
      {"BadFieldType", [](std::string& b) { b[32 + 32 + 11] = 'X'; }, "Kopf beschädigt: Feld 2"},
      {"FieldWidthZero", [](std::string& b) { b[32 + 16] = 0; }, "Kopf beschädigt: Feld 1"},
      {"BadDateWidth", [](std::string& b) { b[32 + 3 * 32 + 16] = 6; }, "Kopf beschädigt: Feld 4"},
      {"MissingTerminator", [&](std::string& b) { b[hlen - 1] = 'A'; },
       "Kopf beschädigt: Ende der Feldliste"},
      {"RecordLengthTooShort",
       [](std::string& b) {
         b[10] = 5;
         b[11] = 0;
       },
       "Kopf beschädigt: Satzlänge"},
      {"NotADbf", [](std::string& b) { b = "Name;Ort\nMeier;Köln\n"; }, "keine dBASE-Tabelle"},
      {"EmptyFile", [](std::string& b) { b.clear(); }, "keine dBASE-Tabelle"},
  };
  make_people({"A", "B"});
  const std::string good = read_bytes(dir / "PEOPLE.DBF");
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    std::string b = good;
    c.harm(b);
    write_bytes(dir / "PEOPLE.DBF", b);
    Tables t(dir);
    try {
      t.use("PEOPLE");
      ADD_FAILURE() << "opened";
    } catch (const TableError& e) {
      EXPECT_EQ(e.file(), "PEOPLE.DBF");
      EXPECT_EQ(e.reason().rfind(c.reason, 0), 0u) << e.reason();
    }
    EXPECT_FALSE(t.is_open());
    EXPECT_EQ(read_bytes(dir / "PEOPLE.DBF"), b);
  }
}

// Whatever byte of the head is spoilt, the table is refused with a
// TableError or opens and reads without going past its records.
TEST_F(TableTest, AnySpoiltHeadByteIsRefusedOrReadSafely) {
  make_people({"A", "B", "C"});
  const std::string good = read_bytes(dir / "PEOPLE.DBF");
  const std::size_t hlen = 32 + 5 * 32 + 1;
  for (std::size_t at = 0; at < hlen; ++at) {
    for (unsigned char v : {0x00, 0x01, 0x0D, 0x20, 0x7F, 0xFF}) {
      std::string b = good;
      b[at] = static_cast<char>(v);
      write_bytes(dir / "PEOPLE.DBF", b);
      Tables t(dir);
      try {
        t.use("PEOPLE");
      } catch (const TableError& e) {
        EXPECT_EQ(e.file(), "PEOPLE.DBF");
        continue;
      }
      ASSERT_LE(t.reccount(), 3u) << at << " " << int(v);
      for (t.go_top(); !t.eof(); t.skip())
        for (int f = 1; f <= t.field_count(); ++f) t.get(t.field_info(f).name);
    }
  }
}

// Language byte 00 says nothing of the code page; other tools write UTF-8
// under it. Text that is valid UTF-8 with characters of several bytes is
// refused before anything is written; anything else reads as CP437.
TEST_F(TableTest, Utf8TextUnderLanguageByteZeroIsRefusedUntouched) {
  const struct {
    const char* name;
    uint8_t lang;
    std::string street;
    bool refused;
  } cases[] = {
      {"Utf8", 0x00,
       "F\xC3\xBCrstenstra\xC3\x9F"
       "e",
       true},
      {"Ascii", 0x00, "Hauptstrasse", false},
      {"Cp437", 0x00, std::string("Fürstenstraße"_cp), false},
      {"Utf8UnderCp437Byte", 0x01,
       "F\xC3\xBCrstenstra\xC3\x9F"
       "e",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_people({"A", "B"});
    {
      Tables t(dir);
      t.use("PEOPLE");
      t.go_to(2);
      t.replace("ORT", Value(std::string("x")));
    }
    fs::path p = dir / "PEOPLE.DBF";
    std::string b = read_bytes(p);
    b[29] = static_cast<char>(c.lang);
    const std::size_t hlen = static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9])
                                                                    << 8;
    const std::size_t reclen = static_cast<unsigned char>(b[10]) | static_cast<unsigned char>(b[11])
                                                                       << 8;
    b.replace(hlen + reclen + 1, 10, text::pad(c.street, 10).substr(0, 10));  // NAME of record 2
    b[4] = 3;  // one record more than the header says: a write at opening, were it let through
    b.insert(b.size() - 1, std::string(" ") + std::string(reclen - 1, ' '));
    write_bytes(p, b);
    Tables t(dir);
    if (c.refused) {
      try {
        t.use("PEOPLE");
        ADD_FAILURE() << "opened";
      } catch (const TableError& e) {
        EXPECT_EQ(e.file(), "PEOPLE.DBF");
        EXPECT_EQ(e.reason(),
                  "Die Texte sind in UTF-8 gespeichert (Sprachbyte 00), das Programm braucht "
                  "CP437. Die Tabelle wurde nicht verändert.");
      }
      EXPECT_EQ(read_bytes(p), b);
    } else {
      t.use("PEOPLE");
      t.go_to(2);
      EXPECT_EQ(t.get("NAME").text(), text::pad(c.street, 10).substr(0, 10));
    }
  }
}

// Another program that does not heed the lock changes the table between
// two changes of this one: it appends a record and raises the count, or
// writes the table anew beside it and renames it over the old one (as
// editors and spreadsheets save). The next change takes that state in
// first: nothing of the other program's is overwritten, the change lands in
// the file the name leads to, the index holds every record, and the user is
// told (on_outside).
TEST_F(TableTest, ChangesOfAnotherProgramAreTakenInBeforeTheNextChange) {
  struct Case {
    const char* name;
    bool rename;  // written beside and renamed over, else appended in place
    std::vector<std::string> after;
  };
  for (const Case& c : {Case{"appended", false, {"A1", "B", "Extern", "Neu"}},
                        Case{"replaced", true, {"A1", "Ersetzt", "Extern", "Neu"}}}) {
    SCOPED_TRACE(c.name);
    make_people({"A", "B"});
    Tables t(dir);
    std::vector<Tables::OutsideChange> told;
    t.on_outside([&](const Tables::OutsideChange& o) { told.push_back(o); });
    t.use("PEOPLE");
    t.index_on("NAME", "PEOPLE1");
    t.go_to(1);
    t.replace("NAME", Value("A1"));

    // the other program: one record more, the count raised
    const fs::path p = dir / "PEOPLE.DBF";
    std::string b = read_bytes(p);
    const std::size_t hlen = static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9])
                                                                    << 8;
    const std::size_t reclen = static_cast<unsigned char>(b[10]) | static_cast<unsigned char>(b[11])
                                                                       << 8;
    std::string rec(reclen, ' ');
    rec.replace(1, 6, "Extern");
    b.insert(hlen + 2 * reclen, rec);
    b[4] = 3;
    if (c.rename) {
      b.replace(hlen + reclen + 1, 10, "Ersetzt   ");
      write_bytes(dir / "PEOPLE.NEW", b);
      fs::rename(dir / "PEOPLE.NEW", p);
    } else {
      std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);  // the same file
      f.write(b.data(), static_cast<std::streamsize>(b.size()));
    }

    t.append_blank();
    t.replace("NAME", Value("Neu"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, "PEOPLE.DBF");
    EXPECT_EQ(told[0].replaced, c.rename);
    EXPECT_EQ(told[0].before, 2u);
    EXPECT_EQ(told[0].now, 3u);
    std::vector<std::string> in_order = c.after;
    std::sort(in_order.begin(), in_order.end());
    EXPECT_EQ(names(t), in_order) << "the index holds every record";
    t.close_all();
    Tables u(dir);
    u.use("PEOPLE");
    std::vector<std::string> on_disk;
    for (uint32_t r = 1; r <= u.reccount(); ++r) {
      u.go_to(r);
      on_disk.push_back(text::trim_right(u.get("NAME").text()));
    }
    EXPECT_EQ(on_disk, c.after);
  }
}

// The last record cut short: the whole records are used and nothing is
// written at opening; the cut bytes are saved beside the table before the
// first change, so that the append that follows cannot lose them.
TEST_F(TableTest, RecordCutShortAtTheEndOpensTheWholeOnes) {
  make_people({"A", "B", "C"});
  const fs::path p = dir / "PEOPLE.DBF";
  std::string b = read_bytes(p);
  b.resize(b.size() - 1 - 10);  // end byte and ten bytes of record 3 gone
  write_bytes(p, b);
  const std::size_t reclen = static_cast<unsigned char>(b[10]);
  const std::string rest = b.substr(b.size() - (reclen - 10));

  Tables t(dir);
  std::vector<Tables::CutTable> told;
  t.on_cut([&](const Tables::CutTable& c) { told.push_back(c); });
  t.use("PEOPLE");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].file, "PEOPLE.DBF");
  EXPECT_EQ(told[0].stated, 3u);
  EXPECT_EQ(told[0].whole, 2u);
  EXPECT_EQ(told[0].rest_file, "PEOPLE.DBF.REST");
  EXPECT_EQ(t.reccount(), 2u);
  EXPECT_EQ(names(t), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(read_bytes(p), b) << "nothing written at opening";
  EXPECT_FALSE(fs::exists(dir / "PEOPLE.DBF.REST"));

  t.append_blank();
  t.replace("NAME", Value("D"));
  EXPECT_EQ(read_bytes(dir / "PEOPLE.DBF.REST"), rest);
  t.close_all();
  Tables u(dir);
  u.use("PEOPLE");
  EXPECT_EQ(names(u), (std::vector<std::string>{"A", "B", "D"}));
}

// A table of more than 4 GB (a sparse file: only its first and last records
// hold bytes): records past 2^31 and 2^32 bytes are read, changed and
// appended where their offsets say.
TEST_F(TableTest, TablesPastFourGigabytesUseWholeOffsets) {
  std::vector<FieldInfo> fields{{"NAME", 'C', 10, 0}};
  for (int i = 1; i < 200; ++i) fields.push_back({"F" + std::to_string(i), 'C', 250, 0});
  Tables::create(dir / "BIG.DBF", fields);
  {
    Tables t(dir);
    t.use("BIG");
    t.append_blank();
    t.replace("NAME", Value("erster"));
  }
  const uint64_t reclen = 1 + 10 + 199 * 250;
  const uint32_t count = 100000;
  const std::string head = read_bytes(dir / "BIG.DBF");
  const uint64_t hlen = static_cast<unsigned char>(head[8]) |
                        static_cast<uint64_t>(static_cast<unsigned char>(head[9])) << 8;
  ASSERT_EQ(head.size(), hlen + reclen + 1);
  auto offset = [&](uint64_t n) { return hlen + (n - 1) * reclen; };
  ASSERT_GT(offset(count), uint64_t{1} << 32);
  // the first record that starts past 2^31 bytes
  const uint32_t mid = static_cast<uint32_t>(((uint64_t{1} << 31) - hlen) / reclen + 2);
  ASSERT_GT(offset(mid), uint64_t{1} << 31);
  ASSERT_LE(offset(mid - 1), uint64_t{1} << 31);
  {
    // the header's count, every record but the first and the last a hole
    std::fstream f(dir / "BIG.DBF", std::ios::in | std::ios::out | std::ios::binary);
    const char c[4] = {static_cast<char>(count & 0xff), static_cast<char>(count >> 8 & 0xff),
                       static_cast<char>(count >> 16 & 0xff), static_cast<char>(count >> 24)};
    f.seekp(4);
    f.write(c, 4);
    // live records just past 2^31 bytes and at the end (past 2^32)
    for (uint64_t n : {uint64_t{mid}, uint64_t{count}}) {
      std::string rec = " " + ("Satz " + std::to_string(n) + "     ").substr(0, 10) +
                        std::string(static_cast<std::size_t>(reclen) - 11, ' ');
      f.seekp(static_cast<std::streamoff>(offset(n)));
      f.write(rec.data(), static_cast<std::streamsize>(rec.size()));
    }
    f.seekp(static_cast<std::streamoff>(offset(count + 1)));
    f.put('\x1a');
  }

  Tables t(dir);
  t.use("BIG");
  EXPECT_EQ(t.reccount(), count);
  t.go_to(1);
  EXPECT_EQ(text_of(t.get("NAME")), "erster    ");
  t.go_to(mid);
  EXPECT_EQ(text_of(t.get("NAME")), ("Satz " + std::to_string(mid)).substr(0, 10));
  t.go_bottom();
  EXPECT_EQ(t.recno(), count);
  EXPECT_EQ(text_of(t.get("NAME")), "Satz 10000");
  t.replace("NAME", Value("letzter"));
  t.append_blank();
  t.replace("NAME", Value("neu"));
  EXPECT_EQ(t.recno(), count + 1);
  t.close();

  std::ifstream f(dir / "BIG.DBF", std::ios::binary);
  auto bytes_at = [&](uint64_t at, std::size_t n) {
    std::string b(n, '\0');
    f.seekg(static_cast<std::streamoff>(at));
    f.read(b.data(), static_cast<std::streamsize>(n));
    return b;
  };
  EXPECT_EQ(bytes_at(4, 4), std::string("\xa1\x86\x01\x00", 4));  // 100001
  EXPECT_EQ(bytes_at(offset(count), 11), " letzter   ");
  EXPECT_EQ(bytes_at(offset(count + 1), 11), " neu       ");
  EXPECT_EQ(fs::file_size(dir / "BIG.DBF"), offset(count + 2) + 1);
  EXPECT_EQ(bytes_at(offset(count + 2), 1), "\x1a");
}

TEST_F(TableTest, RefusesBadNewTables) {
  const std::vector<std::vector<FieldInfo>> bad = {
      {},
      {{"ELFZEICHEN_X", 'C', 3, 0}},
      {{"A", 'C', 0, 0}},
      {{"A", 'X', 3, 0}},
      {{"A", 'C', 3, 0}, {"a", 'C', 3, 0}},
      {{"A", 'N', 5, 4}},
      {{"A", 'N', 21, 0}},
  };
  for (const auto& fields : bad) {
    EXPECT_THROW(Tables::create(dir / "BAD.DBF", fields), TableError);
    EXPECT_FALSE(fs::exists(dir / "BAD.DBF"));
  }
}

// ---------------------------------------------------------------- indexes

class IndexTest : public TableTest {
 protected:
  // A table whose NAME values test the key order; NR is the record number.
  void make_order_table() {
    make_people({std::string("Müller"_cp), "Mueller", "meier", "Meier", "Muller", "Zander",
                 std::string("Ärger"_cp), "Adam", "Muller"});
  }
};

TEST_F(IndexTest, BaseLetterAndCaseOrder) {
  make_order_table();
  Tables t(dir);
  t.use("PEOPLE");
  t.index_on("NAME", "people1");
  EXPECT_TRUE(fs::exists(dir / "PEOPLE1.NTX"));
  // "Ä" counts as "A", "ü" as "u" (ties by record number); capitals before small letters.
  EXPECT_EQ(walk(t), (std::vector<uint32_t>{8, 7, 4, 2, 1, 5, 9, 6, 3}));
  t.go_bottom();
  EXPECT_EQ(t.recno(), 3u);
  t.skip(-2);
  EXPECT_EQ(t.recno(), 9u);
  t.go_top();
  t.skip(-1);
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.recno(), 8u);
  t.go_bottom();
  t.skip();
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.recno(), 10u);
  t.skip(-1);
  EXPECT_EQ(t.recno(), 3u);
}

TEST_F(IndexTest, SeekFoundAndNotFound) {
  make_order_table();
  Tables t(dir);
  t.use("PEOPLE");
  t.index_on("name", "PEOPLE1");
  struct Case {
    std::string text;
    bool found;
    uint32_t recno;
  };
  const std::vector<Case> cases = {
      {"Mu", true, 2},                   // first key not below: Mueller
      {std::string("Mül"_cp), true, 1},  // ü is u: Müller before Muller by number
      {"Muller", true, 1},
      {"Muller    ", true, 1},  // the whole key
      {"Mullerx", false, 10},
      {"Meier", true, 4},
      {"meier", true, 3},  // case counts
      {"Zz", false, 10},
      {"", true, 8},
      {std::string("Ar"), true, 7},
  };
  for (bool exact : {false, true}) {  // seek follows its own rule either way
    t.set_exact(exact);
    EXPECT_EQ(t.exact_switch(), exact);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text + (exact ? " exact" : ""));
      t.seek(std::string(c.text));
      EXPECT_EQ(t.found(), c.found);
      EXPECT_EQ(t.eof(), !c.found);
      EXPECT_EQ(t.recno(), c.recno);
    }
  }
  t.set_deleted(true);
  t.go_to(4);
  t.delete_record();
  t.seek("Meier");  // the deleted one is passed over
  EXPECT_FALSE(t.found());
  t.seek("M");
  EXPECT_TRUE(t.found());
  EXPECT_EQ(t.recno(), 2u);
  t.close_indexes();
  EXPECT_THROW(t.seek("A"), TableError);
}

// The walk of the open index agrees with a fresh build after the changes.
TEST_F(IndexTest, IndexesFollowReplaceAndAppend) {
  make_order_table();
  Tables t(dir);
  t.use("PEOPLE");
  t.index_on("ORT", "PEOPLE2");
  t.index_on("NAME", "PEOPLE1");
  t.set_index({"PEOPLE1", "people2"});
  EXPECT_TRUE(t.take_rebuilt().empty());

  t.go_to(8);
  t.replace("NAME", Value("Zzz"));  // Adam moves to the end
  t.replace("ORT", Value("Berlin"));
  t.append_blank();  // a blank key comes first
  uint32_t blank = t.recno();
  t.append_blank();
  t.replace("NAME", Value("Mf"));
  t.replace("ORT", Value("Aachen"));
  uint32_t mf = t.recno();
  t.go_to(3);
  t.replace("NAME", Value("Aaa"));

  std::vector<uint32_t> by_name = walk(t);
  EXPECT_EQ(by_name.front(), blank);
  EXPECT_EQ(by_name.back(), 8u);
  t.seek("Mf");
  EXPECT_EQ(t.recno(), mf);

  t.set_index({"PEOPLE2"});  // not stale: it followed every change
  EXPECT_TRUE(t.take_rebuilt().empty());
  std::vector<uint32_t> by_ort = walk(t);
  t.seek("Aachen");
  EXPECT_EQ(t.recno(), mf);

  t.index_on("NAME", "FRESH1");
  EXPECT_EQ(walk(t), by_name);
  t.index_on("ORT", "FRESH2");
  EXPECT_EQ(walk(t), by_ort);
  EXPECT_EQ(by_name.size(), 11u);
}

// index_on leaves deleted records out while the switch is on; an index
// repaired on open holds every record, since the switch only filters the walk.
TEST_F(IndexTest, DeletedRecordsInBuiltAndRepairedIndexes) {
  make_people({"C", "B", "A"});
  Tables t(dir);
  t.use("PEOPLE");
  t.go_to(2);
  t.delete_record();
  t.set_deleted(true);
  t.index_on("NAME", "PEOPLE1");
  t.set_deleted(false);
  EXPECT_EQ(walk(t), (std::vector<uint32_t>{3, 1}));
  EXPECT_EQ(t.count(), 2u);  // counts along the index
  t.index_on("NAME", "PEOPLE1");
  EXPECT_EQ(walk(t), (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_EQ(t.count(), 3u);

  t.close_indexes();
  fs::remove(dir / "PEOPLE1.NTX");
  t.set_deleted(true);
  t.set_index({"PEOPLE1"});  // missing: rebuilt
  EXPECT_EQ(t.take_rebuilt(), std::vector<std::string>{"PEOPLE1.NTX"});
  EXPECT_EQ(walk(t), (std::vector<uint32_t>{3, 1}));
  t.set_deleted(false);
  EXPECT_EQ(walk(t), (std::vector<uint32_t>{3, 2, 1}));
  t.seek("B");
  EXPECT_TRUE(t.found());
  EXPECT_EQ(t.recno(), 2u);
}

TEST_F(IndexTest, KeyMustBeAField) {
  make_people({"A"});
  Tables t(dir);
  t.use("PEOPLE");
  for (const char* bad : {"NOPE", "NAME+ORT", "UPPER(NAME)", ""}) {
    EXPECT_THROW(t.index_on(bad, "X1"), TableError) << bad;
  }
  EXPECT_THROW(t.index_on("NR", "X1"), TableError);  // numbers would order as text
  EXPECT_FALSE(fs::exists(dir / "X1.NTX"));
}

TEST_F(IndexTest, PackAndZapRebuildOpenIndexes) {
  make_people({"D", "C", "B", "A"});
  Tables t(dir);
  t.use("PEOPLE");
  t.index_on("NAME", "PEOPLE1");
  t.go_to(2);
  t.delete_record();
  t.pack();
  EXPECT_EQ(names(t), (std::vector<std::string>{"A", "B", "D"}));
  t.seek("B");
  EXPECT_EQ(t.recno(), 2u);
  t.set_index({"PEOPLE1"});
  EXPECT_TRUE(t.take_rebuilt().empty());
  t.zap();
  t.go_top();
  EXPECT_TRUE(t.eof());
  t.set_index({"PEOPLE1"});
  EXPECT_TRUE(t.take_rebuilt().empty());
  t.append_blank();
  t.replace("NAME", Value("Q"));
  EXPECT_EQ(names(t), (std::vector<std::string>{"Q"}));
}

// Each way an index file goes wrong while closed leads to a rebuild.
TEST_F(IndexTest, UnusableIndexIsRebuilt) {
  struct Case {
    const char* name;
    std::function<void(Tables&, const fs::path&)> spoil;
  };
  const std::vector<Case> cases = {
      {"Fresh", [](Tables&, const fs::path&) {}},
      {"Missing", [](Tables&, const fs::path& dir) { fs::remove(dir / "PEOPLE1.NTX"); }},
      {"Garbage",
       [](Tables&, const fs::path& dir) {
         write_bytes(dir / "PEOPLE1.NTX", std::string(3000, 'x'));
       }},
      {"Truncated",
       [](Tables&, const fs::path& dir) { fs::resize_file(dir / "PEOPLE1.NTX", 700); }},
      {"OtherKey",
       [](Tables& t, const fs::path& dir) {
         t.index_on("ORT", "OTHER");
         t.close_indexes();
         fs::copy_file(dir / "OTHER.NTX", dir / "PEOPLE1.NTX",
                       fs::copy_options::overwrite_existing);
       }},
      {"AppendedWhileClosed",
       [](Tables& t, const fs::path&) {
         t.close_indexes();
         t.append_blank();
         t.replace("NAME", Value("Neu"));
       }},
      {"ReplacedWhileClosed",
       [](Tables& t, const fs::path&) {
         t.close_indexes();
         t.go_to(1);
         t.replace("NAME", Value("ZZ"));
       }},
      {"ReplacedWithinOneClockTick",
       [](Tables& t, const fs::path& dir) {
         // Two changes, the file time put back: only the change counter shows them.
         t.close_indexes();
         auto when = fs::last_write_time(dir / "PEOPLE.DBF");
         t.go_to(2);
         t.replace("NAME", Value("Y"));
         t.replace("NAME", Value("YY"));
         fs::last_write_time(dir / "PEOPLE.DBF", when);
       }},
      {"DeletedWhileClosed",
       [](Tables& t, const fs::path&) {
         t.close_indexes();
         t.go_to(1);
         t.delete_record();
       }},
      {"PackedWhileClosed",
       [](Tables& t, const fs::path&) {
         t.close_indexes();
         t.go_to(1);
         t.delete_record();
         t.pack();
       }},
      {"EditedByAnotherProgram",
       [](Tables& t, const fs::path& dir) {
         // Same size, same header: only a field changed and the file time moved.
         t.close();
         fs::path p = dir / "PEOPLE.DBF";
         auto when = fs::last_write_time(p);
         std::string b = read_bytes(p);
         b[32 + 5 * 32 + 1 + 1] = 'Z';
         write_bytes(p, b);
         fs::last_write_time(p, when + std::chrono::seconds(2));
         t.use("PEOPLE");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "PEOPLE1.NTX");
    make_people({"C", "B", "A"});
    Tables t(dir);
    t.use("PEOPLE");
    t.index_on("NAME", "PEOPLE1");
    c.spoil(t, dir);
    t.set_index({"people1"});
    std::vector<std::string> rebuilt = t.take_rebuilt();
    if (std::string(c.name) == "Fresh") {
      EXPECT_TRUE(rebuilt.empty());
    } else {
      EXPECT_EQ(rebuilt, std::vector<std::string>{"PEOPLE1.NTX"});
    }
    EXPECT_TRUE(t.take_rebuilt().empty());
    std::vector<uint32_t> order = walk(t);
    t.index_on("NAME", "CHECK1");
    EXPECT_EQ(order, walk(t));
    t.set_index({"PEOPLE1"});  // rebuilt once, then trusted
    EXPECT_TRUE(t.take_rebuilt().empty());
  }
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

// An index file whose entries lie, rewritten with the stamp it had, so that
// nothing but the entries themselves can give it away.
void falsify_index(const fs::path& file, const std::function<void(std::vector<NtxEntry>&)>& lie) {
  auto ix = NtxIndex::open(file);
  std::vector<NtxEntry> entries;
  for (auto e = ix->first(); e; e = ix->next(*e)) entries.push_back(*e);
  const std::string key = ix->key_expr();
  const int len = ix->key_len();
  const uint64_t stamp = ix->stamp();
  ix.reset();
  lie(entries);
  NtxIndex::build(file, key, len, std::move(entries), stamp);
}

// Every record reached through an index is checked against the entry's key
// and number: an entry naming another record, a record past the end or
// record 0 is index damage. The index is rebuilt, the repair reported, and
// the move or seek gives what a sound index gives.
TEST_F(IndexTest, LyingIndexEntryIsCaughtAndRepaired) {
  struct Case {
    const char* name;
    const char* key;  // entry that lies
    uint32_t recno;   // what it says
  };
  const Case cases[] = {
      {"OtherRecord", "A", 1},
      {"OtherRecordInTheMiddle", "B", 3},
      {"PastTheEnd", "A", 999999},
      {"RecordZero", "B", 0},
  };
  using Op = std::function<std::string(Tables&)>;
  const std::vector<std::pair<const char*, Op>> ops = {
      {"seek",
       [](Tables& t) {
         t.seek("B");
         return t.found() ? text::trim_right(t.get("NAME").text()) : std::string("-");
       }},
      {"walk", [](Tables& t) { return joined(names(t)); }},
      {"bottom_up",
       [](Tables& t) {
         std::string out;
         for (t.go_bottom(); !t.bof(); t.skip(-1)) out += text::trim_right(t.get("NAME").text());
         return out;
       }},
  };
  const std::map<std::string, std::string> want = {
      {"seek", "B"}, {"walk", "A,B,C"}, {"bottom_up", "CBA"}};
  for (const Case& c : cases) {
    for (const auto& [op_name, op] : ops) {
      SCOPED_TRACE(std::string(c.name) + " " + op_name);
      fs::remove(dir / "PEOPLE1.NTX");
      make_people({"C", "B", "A"});
      {
        Tables t(dir);
        t.use("PEOPLE");
        t.index_on("NAME", "PEOPLE1");
      }
      falsify_index(dir / "PEOPLE1.NTX", [&](std::vector<NtxEntry>& es) {
        for (auto& e : es)
          if (text::trim_right(e.key) == c.key) e.recno = c.recno;
      });
      Tables t(dir);
      t.use("PEOPLE");
      t.set_index({"PEOPLE1"});  // the stamp fits: taken as sound until a move finds out
      std::string got;
      ASSERT_NO_THROW(got = op(t));
      EXPECT_EQ(got, want.at(op_name));
      EXPECT_EQ(t.take_rebuilt(), std::vector<std::string>{"PEOPLE1.NTX"}) << "rebuilt once";
      EXPECT_EQ(t.reccount(), 3u) << "nothing written to the table";
      t.close_all();
      t.use("PEOPLE");
      t.set_index({"PEOPLE1"});  // the repaired file is trusted and true
      EXPECT_EQ(joined(names(t)), "A,B,C");
      EXPECT_TRUE(t.take_rebuilt().empty());
    }
  }
}

// Files that may be read but not written, as on a protected file or a
// read-only mount (the tests may run with rights that ignore file modes).
class ProtectingFs : public FileSystem {
 public:
  std::set<std::string> protected_names;
  std::unique_ptr<File> open(const fs::path& p, Mode m) override {
    if (m != Mode::Read && protected_names.count(p.filename().string())) {
      errno = EACCES;
      return nullptr;
    }
    return real_->open(p, m);
  }
  bool rename(const fs::path& a, const fs::path& b) override { return real_->rename(a, b); }
  bool remove(const fs::path& p) override { return real_->remove(p); }
  void copy_mode(const fs::path& a, const fs::path& b) override { real_->copy_mode(a, b); }
  bool sync_dir(const fs::path& d) override { return real_->sync_dir(d); }
  bool is_file(const fs::path& p) override { return real_->is_file(p); }
  std::vector<std::string> list(const fs::path& d) override { return real_->list(d); }
  std::unique_ptr<FileLock> lock(const fs::path& p) override { return real_->lock(p); }

 private:
  std::shared_ptr<FileSystem> real_ = posix_file_system();
};

// A protected index is used as it is while it fits the table; a change
// that would have to write it, or a rebuild it would need, is refused with
// a reason naming it, and the file is never replaced.
TEST_F(IndexTest, ProtectedIndexIsUsedAsItIsOrNamed) {
  make_people({"C", "B", "A"});
  {
    Tables t(dir);
    t.use("PEOPLE");
    t.index_on("NAME", "PEOPLE1");
  }
  const std::string index = read_bytes(dir / "PEOPLE1.NTX");
  auto pfs = std::make_shared<ProtectingFs>();
  pfs->protected_names = {"PEOPLE1.NTX"};
  {
    Tables t(dir, pfs);
    t.use("PEOPLE");
    t.set_index({"PEOPLE1"});
    EXPECT_TRUE(t.take_rebuilt().empty());
    EXPECT_EQ(names(t), (std::vector<std::string>{"A", "B", "C"}));
    t.seek("B");
    EXPECT_TRUE(t.found());
    const std::string table = read_bytes(dir / "PEOPLE.DBF");
    try {
      t.replace("NAME", Value("X"));
      ADD_FAILURE() << "changed";
    } catch (const TableError& e) {
      EXPECT_EQ(e.file(), "PEOPLE1.NTX");
      EXPECT_NE(e.reason().find("schreibgeschützt"), std::string::npos) << e.reason();
    }
    EXPECT_EQ(read_bytes(dir / "PEOPLE.DBF"), table);
  }
  // The table changed behind the index: it would need a rebuild.
  {
    Tables t(dir);
    t.use("PEOPLE");
    t.append_blank();
  }
  Tables t(dir, pfs);
  t.use("PEOPLE");
  try {
    t.set_index({"PEOPLE1"});
    ADD_FAILURE() << "opened";
  } catch (const TableError& e) {
    EXPECT_EQ(e.file(), "PEOPLE1.NTX");
    EXPECT_EQ(e.reason(),
              "Indexdatei ist schreibgeschützt und passt nicht zur Tabelle; sie muss "
              "neu aufgebaut werden, wurde aber nicht ersetzt");
  }
  EXPECT_EQ(read_bytes(dir / "PEOPLE1.NTX"), index) << "not replaced";
}

// Leftovers of an interrupted pack or index build are removed when the
// table and the index are next opened.
TEST_F(IndexTest, LeftoverTemporaryFilesAreRemoved) {
  make_people({"B", "A"});
  write_bytes(dir / "PEOPLE.DBF.NEU", std::string(100, 'x'));
  write_bytes(dir / "PEOPLE1.NTX.NEU", std::string(1024, 'x'));
  Tables t(dir);
  t.use("PEOPLE");
  EXPECT_FALSE(fs::exists(dir / "PEOPLE.DBF.NEU"));
  t.declare_index("PEOPLE1", "NAME");
  t.set_index({"PEOPLE1"});
  EXPECT_FALSE(fs::exists(dir / "PEOPLE1.NTX.NEU"));
  EXPECT_EQ(names(t), (std::vector<std::string>{"A", "B"}));
}

// A lock that cannot be taken says why, in German, naming the lock file.
TEST_F(TableTest, LockFailureIsToldInGerman) {
  make_people({"A"});
  struct NoLockFs : ProtectingFs {
    std::unique_ptr<FileLock> lock(const fs::path&) override {
      errno = EACCES;
      return nullptr;
    }
  };
  Tables t(dir, std::make_shared<NoLockFs>());
  try {
    t.use("PEOPLE");
    ADD_FAILURE() << "opened";
  } catch (const TableError& e) {
    EXPECT_EQ(e.file(), "PEOPLE.DBF");
    EXPECT_EQ(e.reason(),
              "Sperre nicht möglich (Sperrdatei PEOPLE.LCK nicht anlegbar): keine Berechtigung");
  }
}

// A record flag other than blank and "*" (written by some other program):
// only "*" marks a record deleted, so the record is live for the program;
// the re-sort writes it with a blank flag, as every reader takes it.
// A table of several of the blocks the pack copies in, read side by side:
// marked records alone, at block edges and as a whole block, foreign flags.
TEST_F(TableTest, PackOfManyBlocksKeepsExactlyTheLiveRecordsInOrder) {
  make_people({});
  const fs::path p = dir / "PEOPLE.DBF";
  std::string b = read_bytes(p);
  const std::size_t hlen = 32 + 5 * 32 + 1, reclen = 35;
  b.resize(hlen);
  const uint32_t n = 200000;  // about 7 MB
  std::string want;
  for (uint32_t i = 1; i <= n; ++i) {
    char num[16];
    std::snprintf(num, sizeof num, "N%07u  ", i);
    std::string r = std::string(1, ' ') + num + std::string(reclen - 11, ' ');
    if (i % 97 == 0 || (i >= 29000 && i <= 61000) || i == 1 || i == n)
      r[0] = '*';
    else if (i % 1001 == 5)
      r[0] = 'X';
    b += r;
    if (r[0] == '*') continue;
    r[0] = ' ';
    want += r;
  }
  b += '\x1A';
  const uint32_t count = n;
  for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<char>(count >> (8 * k));
  write_bytes(p, b);

  Tables t(dir);
  t.use("PEOPLE");
  t.pack();
  const uint32_t kept = static_cast<uint32_t>(want.size() / reclen);
  EXPECT_EQ(t.reccount(), kept);
  t.close_all();
  const std::string packed = read_bytes(p);
  EXPECT_EQ(le32(packed, 4), kept);
  ASSERT_EQ(packed.size(), hlen + want.size() + 1) << "the room taken ahead cut to the records";
  EXPECT_TRUE(packed.compare(hlen, want.size(), want) == 0) << "the records kept, in order";
  EXPECT_EQ(packed.back(), '\x1A');
}

TEST_F(TableTest, ForeignRecordFlagIsLiveAndBlankAfterPack) {
  make_people({"A", "B", "C"});
  fs::path p = dir / "PEOPLE.DBF";
  std::string b = read_bytes(p);
  const std::size_t hlen = 32 + 5 * 32 + 1, reclen = 35;
  b[hlen + reclen] = 'X';  // record 2
  write_bytes(p, b);
  Tables t(dir);
  t.set_deleted(true);
  t.use("PEOPLE");
  EXPECT_EQ(names(t), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(t.count(), 3u);
  t.go_to(2);
  EXPECT_FALSE(t.deleted());
  t.go_to(1);
  t.delete_record();
  t.pack();
  EXPECT_EQ(names(t), (std::vector<std::string>{"B", "C"}));
  t.close_all();
  const std::string packed = read_bytes(p);
  EXPECT_EQ(packed[hlen], ' ') << "the foreign flag written as blank";
  if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") == 0) {
    const std::string cmd =
        "/usr/bin/python3 -c 'import dbfread,sys; print(len(list(dbfread.DBF(sys.argv[1]))))' '" +
        p.string() + "' > '" + (dir / "n.txt").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_bytes(dir / "n.txt"), "2\n") << "an independent reader sees both";
  }
}

// The re-sort and the index sets of the address table: pack, seven index
// files built, the table closed and opened again; the files are then
// trusted as they are, in whichever set they are opened.
TEST_F(IndexTest, IndexSetsAfterResort) {
  Tables::create(dir / "M01.DBF", {{"IDNR", 'C', 6, 0},
                                   {"NAME1", 'C', 30, 0},
                                   {"NAME2", 'C', 30, 0},
                                   {"STRASSE", 'C', 30, 0},
                                   {"LKZ", 'C', 3, 0},
                                   {"PLZ", 'C', 6, 0},
                                   {"ORT", 'C', 30, 0}});
  Tables::create(dir / "PARAMET.DBF", {{"NR1", 'N', 6, 0}});
  const std::vector<std::vector<std::string>> rows = {
      {"000003", "Zimmer", "Berta", "Hauptstr. 1", "D", "80331", "München"},
      {"000000", "Firma", "", "Postfach", "D", "10115", "Berlin"},
      {"000001", "Adler", "Xaver", "Ringweg 2", "A", "1010", "Wien"},
      {"000002", "Weg", "Anna", "Gasse 3", "D", "50667", "Köln"},
  };
  const char* fields[] = {"IDNR", "NAME1", "NAME2", "STRASSE", "LKZ", "PLZ", "ORT"};
  Tables t(dir);
  t.use("M01");
  for (const auto& row : rows) {
    t.append_blank();
    for (int i = 0; i < 7; ++i) t.replace(fields[i], Value(row[static_cast<std::size_t>(i)]));
  }
  t.go_to(4);
  t.delete_record();

  t.set_deleted(false);
  t.use("M01");
  t.pack();
  for (int i = 0; i < 7; ++i) t.index_on(fields[i], "M01" + std::to_string(i + 1));
  t.use("PARAMET");  // closes M01
  t.use("M01");
  EXPECT_EQ(t.count(), 3u);
  t.set_deleted(true);

  const std::vector<std::string> full = {"m011", "m012", "m013", "m014", "m015", "m016", "m017"};
  t.set_index(full);
  EXPECT_TRUE(t.take_rebuilt().empty());
  EXPECT_EQ(text_of(t.get("IDNR")), "000000");
  t.set_index({"m013"});
  EXPECT_TRUE(t.take_rebuilt().empty());
  EXPECT_EQ(text_of(t.get("IDNR")), "000000");  // blank first name first
  t.skip();
  EXPECT_EQ(text_of(t.get("NAME2")), text::pad("Berta", 30));

  // A new record with the full set open keeps all seven right.
  t.set_index(full);
  t.append_blank();
  t.replace("IDNR", Value("000004"));
  t.replace("NAME2", Value("Aaron"));
  t.close_all();
  t.use("M01");
  t.set_index({"M013"});
  EXPECT_TRUE(t.take_rebuilt().empty());
  t.skip();
  EXPECT_EQ(text_of(t.get("IDNR")), "000004");
  t.set_index(full);
  EXPECT_TRUE(t.take_rebuilt().empty());
}

TEST_F(IndexTest, MissingIndexKeyFromDeclarationOnly) {
  Tables::create(dir / "M01.DBF",
                 {{"IDNR", 'C', 6, 0}, {"NAME1", 'C', 10, 0}, {"NAME2", 'C', 10, 0}});
  Tables t(dir);
  t.use("m01");
  t.append_blank();
  t.replace("IDNR", Value("000002"));
  t.replace("NAME1", Value("Bauer"));
  t.replace("NAME2", Value("Anna"));
  t.append_blank();
  t.replace("IDNR", Value("000001"));
  t.replace("NAME1", Value("Albers"));
  t.replace("NAME2", Value("Zora"));

  // A name says nothing about the key: table + digit n is not field n.
  try {
    t.set_index({"m013"});
    ADD_FAILURE() << "built without a known key";
  } catch (const TableError& e) {
    EXPECT_EQ(e.file(), "M013.NTX");
    EXPECT_EQ(e.reason(), "Datei nicht gefunden");
  }
  EXPECT_FALSE(fs::exists(dir / "M013.NTX"));

  t.declare_index("m013", "NAME2");
  t.declare_index("M011", "name1");
  t.set_index({"m013", "m011"});  // neither exists: built on the declared keys
  EXPECT_EQ(t.take_rebuilt(), (std::vector<std::string>{"M013.NTX", "M011.NTX"}));
  EXPECT_TRUE(fs::exists(dir / "M013.NTX"));
  EXPECT_EQ(walk(t), (std::vector<uint32_t>{1, 2}));  // by first name
  t.seek("Zo");
  EXPECT_EQ(t.recno(), 2u);

  t.declare_index("NACHNAME", "NAME1");
  t.set_index({"nachname"});
  EXPECT_EQ(t.take_rebuilt(), std::vector<std::string>{"NACHNAME.NTX"});
  EXPECT_EQ(walk(t), (std::vector<uint32_t>{2, 1}));

  EXPECT_THROW(t.set_index({"UNBEKANNT"}), TableError);  // no file, no key known
  t.declare_index("M013", "NAME1");  // an existing file on another key is rebuilt
  t.set_index({"M013"});
  EXPECT_EQ(t.take_rebuilt(), std::vector<std::string>{"M013.NTX"});
  EXPECT_EQ(walk(t), (std::vector<uint32_t>{2, 1}));

  // Undeclared, an existing file is trusted on the key its header names.
  t.close_all();
  Tables other(dir);
  other.use("M01");
  other.set_index({"M013"});
  EXPECT_TRUE(other.take_rebuilt().empty());
  EXPECT_EQ(walk(other), (std::vector<uint32_t>{2, 1}));
}

// A file system whose process dies at the n-th change it is asked for (a
// write, sync, rename, removal or a file created), before making it: a
// crash between two of the re-sort's steps. Everything is done in a fixed
// order.
class CrashFs : public FileSystem {
 public:
  explicit CrashFs(int die_at) : die_at_(die_at) {}
  std::unique_ptr<File> open(const fs::path& p, Mode m) override {
    if (m == Mode::Create || m == Mode::CreateNew) step();
    auto f = real_->open(p, m);
    if (!f) return nullptr;
    return std::make_unique<Counted>(std::move(f), *this);
  }
  bool rename(const fs::path& a, const fs::path& b) override { return step(), real_->rename(a, b); }
  bool remove(const fs::path& p) override { return step(), real_->remove(p); }
  void copy_mode(const fs::path& a, const fs::path& b) override { real_->copy_mode(a, b); }
  bool sync_dir(const fs::path& d) override { return step(), real_->sync_dir(d); }
  bool is_file(const fs::path& p) override { return real_->is_file(p); }
  std::vector<std::string> list(const fs::path& d) override { return real_->list(d); }
  std::unique_ptr<File> open_temp(const fs::path& d) override {
    auto f = real_->open_temp(d);  // no name: nothing of it outlives the process
    if (!f) return nullptr;
    return std::make_unique<Counted>(std::move(f), *this);
  }
  std::unique_ptr<FileLock> lock(const fs::path& p) override { return real_->lock(p); }
  bool one_at_a_time() const override { return true; }

 private:
  void step() {
    if (++done_ == die_at_) _exit(3);
  }
  struct Counted : File {
    Counted(std::unique_ptr<File> f, CrashFs& fs) : f_(std::move(f)), fs_(fs) {}
    int64_t read_at(uint64_t o, char* b, std::size_t n) override { return f_->read_at(o, b, n); }
    bool write_at(uint64_t o, const char* b, std::size_t n) override {
      return fs_.step(), f_->write_at(o, b, n);
    }
    bool write_parts_at(uint64_t o, const std::vector<std::string_view>& parts) override {
      return fs_.step(), f_->write_parts_at(o, parts);  // one call
    }
    int64_t size() override { return f_->size(); }
    bool truncate(uint64_t n) override { return fs_.step(), f_->truncate(n); }
    bool sync() override { return fs_.step(), f_->sync(); }
    int64_t mtime_ns() override { return f_->mtime_ns(); }
    std::unique_ptr<File> f_;
    CrashFs& fs_;
  };
  int die_at_;
  int done_ = 0;
  std::shared_ptr<FileSystem> real_ = posix_file_system();
};

// The re-sort killed before each of its changes in turn: the table is the
// old one or the packed one, never a mix; every index file is right for it
// or rebuilt when opened; the records marked deleted are all there (old
// table) or all gone (new one).
TEST_F(IndexTest, ResortKilledAtEveryStepLeavesOldOrNew) {
  const std::vector<FieldInfo> layout = {
      {"IDNR", 'C', 6, 0}, {"NAME1", 'C', 30, 0}, {"NAME2", 'C', 30, 0}, {"STRASSE", 'C', 30, 0},
      {"LKZ", 'C', 3, 0},  {"PLZ", 'C', 6, 0},    {"ORT", 'C', 30, 0}};
  const char* keys[] = {"IDNR", "NAME1", "NAME2", "STRASSE", "LKZ", "PLZ", "ORT"};
  std::vector<std::string> files;
  for (int i = 1; i <= 7; ++i) files.push_back("M01" + std::to_string(i));
  auto declare = [&](Tables& t) {
    for (int i = 0; i < 7; ++i) t.declare_index(files[static_cast<std::size_t>(i)], keys[i]);
  };

  // 3,000 records (a few pages of table, trees of several levels), every
  // fifth marked deleted, names with umlauts and repeats.
  Tables::create(dir / "M01.DBF", layout);
  {
    Tables t(dir);
    t.use("M01");
    const std::vector<std::string> names = {std::string("Müller"_cp),
                                            "Mueller",
                                            "Muller",
                                            std::string("Öztürk"_cp),
                                            "Oz",
                                            "",
                                            "Weiß",
                                            "Weiss"};
    std::vector<std::string_view> fields(keys, keys + 7);
    std::vector<std::vector<Value>> rows;
    for (int i = 0; i < 3000; ++i) {
      std::string n = names[static_cast<std::size_t>(i % 8)] + std::to_string(i % 97);
      rows.push_back({Value(std::string(6 - std::to_string(i).size(), '0') + std::to_string(i)),
                      Value(n), Value(std::to_string(i % 13)),
                      Value("Weg " + std::to_string(i % 31)), Value(i % 3 ? "D" : "A"),
                      Value(std::to_string(10000 + i % 50)), Value(names[(i / 8) % 8])});
    }
    t.append_records(fields, rows);
    for (uint32_t r = 5; r <= 3000; r += 5) {
      t.go_to(r);
      t.delete_record();
    }
    for (int i = 0; i < 7; ++i) t.index_on(keys[i], files[static_cast<std::size_t>(i)]);
  }
  const fs::path saved = dir / "saved";
  fs::create_directory(saved);
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) fs::copy_file(e.path(), saved / e.path().filename());
  const std::string old_table = read_bytes(dir / "M01.DBF");

  auto resort = [&](std::shared_ptr<FileSystem> fsys, std::size_t memory) {
    Tables t(dir, fsys);
    declare(t);
    t.use("M01");
    t.set_sort_memory(memory);
    t.pack_and_index(files);
  };
  auto restore = [&] {
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(saved))
      fs::copy_file(e.path(), dir / e.path().filename());
  };
  resort(posix_file_system(), std::size_t(1) << 30);
  const std::string new_table = read_bytes(dir / "M01.DBF");
  ASSERT_EQ(le32(new_table, 4), 2400u);

  // In memory, and with the keys sorted in parts on disk (some six parts),
  // whose writes are further places to be killed at.
  std::vector<int> changes;
  for (std::size_t memory : {std::size_t(1) << 30, std::size_t(60000)})
    for (int die_at = 1;; ++die_at) {
      SCOPED_TRACE(die_at);
      SCOPED_TRACE(memory);
      restore();
      pid_t pid = fork();
      if (pid == 0) {
        resort(std::make_shared<CrashFs>(die_at), memory);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      const bool finished = WEXITSTATUS(status) == 0;
      if (!finished) {
        ASSERT_EQ(WEXITSTATUS(status), 3);
      }

      std::string now = read_bytes(dir / "M01.DBF");
      const bool is_new = now == new_table;
      ASSERT_TRUE(is_new || now == old_table);
      if (finished) {
        ASSERT_TRUE(is_new);
      }
      Tables t(dir);
      declare(t);
      t.use("M01");
      uint32_t marked = 0;
      for (uint32_t r = 1; r <= t.reccount(); ++r) {
        t.go_to(r);
        marked += t.deleted();
      }
      EXPECT_EQ(marked, is_new ? 0u : 600u);
      t.set_index(files);
      std::vector<std::string> rebuilt = t.take_rebuilt();
      if (finished) {
        EXPECT_TRUE(rebuilt.empty());
      }
      for (int i = 0; i < 7; ++i) {
        t.set_index({files[static_cast<std::size_t>(i)]});
        std::vector<uint32_t> order = walk(t);
        t.index_on(keys[i], "CHECK");
        ASSERT_EQ(order, walk(t)) << files[static_cast<std::size_t>(i)];
      }
      if (finished) {
        changes.push_back(die_at);
        break;
      }
    }
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_GT(changes[1], changes[0] + 20);
}

// An index entry whose key is not its record's (changed outside, the order
// of the entries kept): a walk that steps on from the record's key would
// come back to the same entry for ever. The entry is index damage like a
// wrong record number: rebuilt, and the walk gives each record once.
// Bulk builds beyond their memory sort in parts on disk: the re-sort and
// the repair of missing files then write the same bytes as in memory, and
// a part that cannot be written leaves the old table and indexes.
TEST_F(IndexTest, BuildsBeyondTheirMemoryWriteTheSameFiles) {
  Tables::create(dir / "M01.DBF", {{"IDNR", 'C', 6, 0}, {"NAME1", 'C', 30, 0}, {"PLZ", 'C', 6, 0}});
  const std::vector<std::string> files = {"M011", "M012", "M016"};
  const char* keys[] = {"IDNR", "NAME1", "PLZ"};
  const std::size_t all = std::size_t(1) << 30;  // every key in memory
  auto open = [&](Tables& t, std::size_t memory) {
    for (int i = 0; i < 3; ++i) t.declare_index(files[static_cast<std::size_t>(i)], keys[i]);
    t.use("M01");
    t.set_sort_memory(memory);
  };
  {
    Tables t(dir);
    open(t, all);
    const std::vector<std::string> names = {std::string("Müller"_cp), "Mueller", "", "Weiß",
                                            std::string("Öz"_cp),     "weiss"};
    std::vector<std::vector<Value>> rows;
    for (int i = 0; i < 3000; ++i)
      rows.push_back({Value(std::to_string(100000 + i)),
                      Value(names[static_cast<std::size_t>(i % 6)] + std::to_string(i % 7)),
                      Value(std::to_string(10000 + i % 50))});
    t.append_records({"IDNR", "NAME1", "PLZ"}, rows);
    for (uint32_t r = 5; r <= 3000; r += 5) {
      t.go_to(r);
      t.delete_record();
    }
  }
  const fs::path saved = dir / "saved";
  fs::create_directory(saved);
  fs::copy_file(dir / "M01.DBF", saved / "M01.DBF");
  // The index files without their stamps (the table's time is in them).
  auto index_bytes = [&] {
    std::vector<std::string> out;
    for (const auto& f : files) {
      std::string b = read_bytes(dir / (f + ".NTX"));
      if (b.size() >= 1024) b.replace(1016, 8, 8, '\0');
      out.push_back(b);
    }
    return out;
  };
  auto left_over = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string n = e.path().filename().string();
      if (n.find(".NEU") != std::string::npos || n.find(".TMP") != std::string::npos)
        out.push_back(n);
    }
    return out;
  };
  auto resort = [&](std::size_t memory, std::shared_ptr<FileSystem> fsys) {
    Tables t(dir, fsys);
    open(t, memory);
    t.set_deleted(true);
    t.pack_and_index(files);
  };
  resort(all, posix_file_system());
  const std::string packed = read_bytes(dir / "M01.DBF");
  const std::vector<std::string> in_memory = index_bytes();
  fs::copy_file(saved / "M01.DBF", dir / "M01.DBF", fs::copy_options::overwrite_existing);
  for (std::size_t memory : {std::size_t(1), std::size_t(4000), std::size_t(60000)}) {  // bytes
    SCOPED_TRACE(memory);
    for (const auto& f : files) fs::remove(dir / (f + ".NTX"));
    fs::copy_file(saved / "M01.DBF", dir / "M01.DBF", fs::copy_options::overwrite_existing);
    resort(memory, posix_file_system());
    EXPECT_TRUE(read_bytes(dir / "M01.DBF") == packed);
    EXPECT_TRUE(index_bytes() == in_memory);
    EXPECT_EQ(left_over(), std::vector<std::string>{});
  }

  // The repair of missing files, every record in (deleted ones too).
  std::vector<std::string> repaired;
  for (std::size_t memory : {all, std::size_t(4000)}) {
    for (const auto& f : files) fs::remove(dir / (f + ".NTX"));
    Tables t(dir);
    open(t, memory);
    t.set_index(files);
    EXPECT_EQ(t.take_rebuilt().size(), 3u);
    t.close();
    if (repaired.empty())
      repaired = index_bytes();
    else
      EXPECT_TRUE(index_bytes() == repaired);
  }

  // A part that cannot be written: the re-sort fails and nothing changed.
  const std::string before = read_bytes(dir / "M01.DBF");
  auto faulty = std::make_shared<FaultFs>();
  faulty->fail(FaultFs::Op::Write, 2, ENOSPC, false, ".TMP");
  try {
    resort(4000, faulty);
    ADD_FAILURE() << "the re-sort went on without its sorted parts";
  } catch (const TableError& e) {
    EXPECT_EQ(e.reason().rfind("Schreibfehler", 0), 0u) << e.reason();
  }
  EXPECT_TRUE(read_bytes(dir / "M01.DBF") == before);
  EXPECT_TRUE(index_bytes() == repaired);
  EXPECT_EQ(left_over(), std::vector<std::string>{});
}

TEST_F(IndexTest, EntryWithAnotherKeyDoesNotTrapTheWalk) {
  struct Case {
    const char* name;
    const char* was;  // an entry's key in the file
    const char* now;  // written over it
    int dir;
    const char* want;
  } cases[] = {
      {"forwards", "Anna      ", "Azzz      ", 1, "Anna,Bert,Carl"},
      {"backwards", "Carl      ", "Bzzz      ", -1, "Carl,Bert,Anna"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "PEOPLE1.NTX");
    make_people({"Anna", "Bert", "Carl"});
    {
      Tables t(dir);
      t.use("PEOPLE");
      t.index_on("NAME", "PEOPLE1");
    }
    std::string ix = read_bytes(dir / "PEOPLE1.NTX");
    std::size_t at = ix.find(c.was);
    ASSERT_NE(at, std::string::npos);
    ix.replace(at, 10, c.now);
    write_bytes(dir / "PEOPLE1.NTX", ix);

    Tables t(dir);
    t.use("PEOPLE");
    t.set_index({"PEOPLE1"});  // the stamp fits: taken as sound until a move finds out
    std::vector<std::string> seen;
    if (c.dir > 0)
      t.go_top();
    else
      t.go_bottom();
    while (!(c.dir > 0 ? t.eof() : t.bof()) && seen.size() <= 3) {
      seen.push_back(text::trim_right(t.get("NAME").text()));
      t.skip(c.dir);
    }
    EXPECT_EQ(joined(seen), c.want);
    EXPECT_EQ(t.take_rebuilt(), std::vector<std::string>{"PEOPLE1.NTX"});
  }
}

// A step through an index reads its record only up to the end of the key;
// whatever is asked of the record after that must see all of it.
TEST_F(IndexTest, RecordReachedByAStepIsWholeWhenAsked) {
  std::vector<std::string> start;
  for (int i = 1; i <= 3000; ++i) start.push_back("N" + std::to_string(i));
  make_people(start);
  std::vector<std::string> ort(3001);
  {
    Tables t(dir);
    t.use("PEOPLE");
    std::mt19937 rng(7);
    for (uint32_t r = 1; r <= 3000; ++r) {
      t.go_to(r);
      ort[r] = "O" + std::to_string(rng() % 100000);
      t.replace("ORT", Value(ort[r]));
      t.replace("OK", Value(r % 3 == 0));
    }
    t.index_on("ORT", "PEOPLE2");  // the key lies between NAME and NR
  }
  Tables t(dir);
  t.use("PEOPLE");
  t.set_index({"PEOPLE2"});
  uint32_t seen = 0;
  for (t.go_top(); !t.eof(); t.skip()) {
    const uint32_t r = t.recno();
    ASSERT_EQ(text::trim_right(t.get("NAME").text()), "N" + std::to_string(r));
    ASSERT_EQ(t.get("NR").number(), double(r));
    ASSERT_EQ(t.get("OK").logical(), r % 3 == 0);
    ASSERT_EQ(text::trim_right(t.get("ORT").text()), ort[r]);
    ++seen;
  }
  EXPECT_EQ(seen, 3000u);

  // A change after a step writes the field alone and keeps the rest.
  t.go_top();
  t.skip(5);
  const uint32_t changed = t.recno();
  t.replace("NR", Value(-1));
  t.skip();
  t.skip(-1);
  t.delete_record();
  const std::string bytes = read_bytes(dir / "PEOPLE.DBF");
  const std::size_t head = le32(bytes, 8) & 0xFFFF;
  EXPECT_EQ(
      bytes.substr(head + 35 * (changed - 1), 26),
      "*" + text::pad("N" + std::to_string(changed), 10) + text::pad(ort[changed], 8) + "  -1.00");

  // The rest of the record gone before it is read: the German error, not
  // the bytes of another record.
  t.go_bottom();
  t.skip(-1);
  const uint32_t last = t.recno();
  fs::resize_file(dir / "PEOPLE.DBF", head + 35 * (last - 1) + 20);
  try {
    t.get("NR");
    ADD_FAILURE() << "the rest of the record was not read";
  } catch (const TableError& e) {
    EXPECT_EQ(e.reason(), "Satz " + std::to_string(last) + " unvollständig");
  }
}

}  // namespace
// Files larger than the blocks read ahead, changed, grown and cut short
// by another program while open.
TEST_F(IndexTest, LargeFilesFollowChangesAndSurviveBeingShortened) {
  std::vector<std::string> start;
  for (int i = 1; i <= 5000; ++i) start.push_back("N" + std::to_string(100000 + i));
  make_people(start);
  Tables t(dir);
  t.use("PEOPLE");
  t.index_on("NAME", "PEOPLE1");
  ASSERT_GT(fs::file_size(dir / "PEOPLE.DBF"), 128u << 10);
  ASSERT_GT(fs::file_size(dir / "PEOPLE1.NTX"), 96u << 10);
  t.go_to(4000);
  t.replace("NAME", Value("A-Erster"));
  for (uint32_t r = 7; r <= 5000; r += 7) {
    t.go_to(r);
    t.delete_record();
  }
  // Through every leaf and the entries between them, both ways.
  t.set_deleted(true);
  std::vector<uint32_t> order{4000};
  for (uint32_t r = 1; r <= 5000; ++r)
    if (r % 7 != 0 && r != 4000) order.push_back(r);
  EXPECT_EQ(walk(t), order);
  std::vector<uint32_t> back;
  for (t.go_bottom(); !t.bof(); t.skip(-1)) back.push_back(t.recno());
  EXPECT_EQ(back, std::vector<uint32_t>(order.rbegin(), order.rend()));
  t.set_deleted(false);
  for (int i = 0; i < 40000; ++i) {  // grows the table well past the size it had when opened
    t.append_blank();
    if (i == 39999) t.replace("NAME", Value("Z-Letzter"));
  }
  t.go_bottom();
  EXPECT_EQ(t.recno(), 45000u);
  EXPECT_EQ(text::trim_right(t.get("NAME").text()), "Z-Letzter");

  // Another program cuts both files short while they are open.
  fs::resize_file(dir / "PEOPLE1.NTX", 2048);
  try {
    t.seek("N102500");
    ADD_FAILURE() << "index read past the end";
  } catch (const TableError& e) {
    EXPECT_EQ(e.reason(), "Indexdatei beschädigt: Seite nicht lesbar");
  }
  t.close_indexes();
  const uint64_t head = le32(read_bytes(dir / "PEOPLE.DBF"), 8) & 0xFFFF;
  fs::resize_file(dir / "PEOPLE.DBF", head + 35 * 100);
  try {
    t.go_to(30000);
    ADD_FAILURE() << "read past the end";
  } catch (const TableError& e) {
    EXPECT_EQ(e.reason(), "Satz 30000 unvollständig");
  }
}

}  // namespace kw
