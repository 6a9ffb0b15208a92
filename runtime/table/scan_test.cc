// The block scan against the work areas: the same records in the same
// order with the same values, deleted ones passed over on demand, a header
// count behind the file, and a file cut short while it is read.
#include "runtime/table/scan.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "runtime/os_reason.h"
#include "runtime/table/tables.h"
#include "runtime/text/text.h"
#include "tests/support/fault_fs.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kw {
namespace {

namespace fs = std::filesystem;
using namespace kw::literals;

using testing::read_bytes;
using testing::write_bytes;

// One record as both readers give it: number, deletion flag, every value.
struct Seen {
  uint32_t recno;
  bool deleted;
  std::vector<Value> values;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  *os << "#" << s.recno << (s.deleted ? "*" : "");
  for (const Value& v : s.values) {
    *os << " [";
    switch (v.type()) {
      case Value::Type::Text:
        *os << text::to_utf8(v.text());
        break;
      case Value::Type::Number:
        *os << v.number();
        break;
      case Value::Type::Date:
        *os << v.date().dbf();
        break;
      case Value::Type::Logical:
        *os << (v.logical() ? "T" : "F");
        break;
    }
    *os << "]";
  }
}

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tables::create(dir / "PEOPLE.DBF", {{"NAME", 'C', 10, 0},
                                        {"ORT", 'C', 8, 0},
                                        {"NR", 'N', 7, 2},
                                        {"GEB", 'D', 8, 0},
                                        {"OK", 'L', 1, 0}});
    Tables t(dir);
    t.use("people");
    const char* names[] = {"Anna", "Bärbel", "Carl", "Dora", "Emil", "Frieda", "Gustav"};
    for (int i = 0; i < 7; ++i) {
      t.append_blank();
      t.replace("NAME", Value(std::string(text::from_utf8(names[i]))));
      t.replace("ORT", Value(i % 2 ? "Köln"_cp : "Bonn"));
      if (i != 3) t.replace("NR", Value(i * 1.25 - 2));
      if (i != 4) t.replace("GEB", Value(Date::from_ymd(1950 + i, 2, 28)));
      t.replace("OK", Value(i % 3 == 0));
      if (i == 0 || i == 2 || i == 6) t.delete_record();  // first, middle, last
    }
  }

  std::vector<Seen> by_tables(bool deleted_switch) {
    Tables t(dir);
    t.set_deleted(deleted_switch);
    t.use("PEOPLE");
    std::vector<Seen> out;
    for (t.go_top(); !t.eof(); t.skip()) {
      Seen s{t.recno(), t.deleted(), {}};
      for (int f = 1; f <= t.field_count(); ++f) s.values.push_back(t.get(t.field_info(f).name));
      out.push_back(s);
    }
    return out;
  }

  std::vector<Seen> by_scan(bool skip_deleted, std::size_t block_bytes) {
    TableScan scan(dir / "PEOPLE.DBF", posix_file_system(), block_bytes);
    scan.set_skip_deleted(skip_deleted);
    std::vector<Seen> out;
    while (scan.next()) {
      Seen s{scan.recno(), scan.deleted(), {}};
      for (const auto& f : scan.fields()) s.values.push_back(scan.value(*scan.field(f.info.name)));
      out.push_back(s);
    }
    return out;
  }

  testing::TempDir tmp{"kw_scan"};
  const fs::path dir = tmp.path();
};

// Block sizes: one record and a bit, three records, all at once.
TEST_F(ScanTest, SameRecordsAndValuesAsTables) {
  for (bool skip : {false, true}) {
    std::vector<Seen> want = by_tables(skip);
    ASSERT_EQ(want.size(), skip ? 4u : 7u);
    for (std::size_t block : {40, 3 * 35, 1 << 20})
      EXPECT_EQ(by_scan(skip, block), want) << "skip " << skip << ", block " << block;
  }
}

// Parts of the table, read side by side or one after the other, give the
// records of the whole in order: split at every record, past the end, and
// read after the whole has been read.
TEST_F(ScanTest, PartsTogetherAreTheWhole) {
  for (bool skip : {false, true}) {
    const std::vector<Seen> want = by_tables(skip);
    for (std::size_t block : {40, 1 << 20}) {
      TableScan whole(dir / "PEOPLE.DBF", posix_file_system(), block);
      whole.set_skip_deleted(skip);
      while (whole.next()) {
      }
      for (uint32_t cut = 0; cut <= 8; ++cut) {
        std::vector<Seen> got;
        for (auto [first, last] : {std::pair<uint32_t, uint32_t>{1, cut}, {cut + 1, 99}}) {
          TableScan part = whole.part(first, last);
          while (part.next()) {
            Seen s{part.recno(), part.deleted(), {}};
            for (const auto& f : part.fields())
              s.values.push_back(part.value(*part.field(f.info.name)));
            got.push_back(s);
          }
          EXPECT_FALSE(part.next());
        }
        EXPECT_EQ(got, want) << "skip " << skip << ", block " << block << ", cut after " << cut;
      }
    }
  }
  TableScan whole(dir / "PEOPLE.DBF", posix_file_system());
  EXPECT_FALSE(whole.part(5, 4).next()) << "an empty part";
}

// A table of other tools stored in Windows ANSI: texts come out as CP437.
TEST_F(ScanTest, TextOfAnotherCodePage) {
  std::string b = read_bytes(dir / "PEOPLE.DBF");
  b[29] = 0x57;
  std::size_t at = b.find("K\x94ln");
  ASSERT_NE(at, std::string::npos);
  b[at + 1] = '\xF6';  // "ö" in code page 1252
  write_bytes(dir / "PEOPLE.DBF", b);
  EXPECT_EQ(by_scan(false, 1 << 20), by_tables(false));

  TableScan scan = TableScan::open(dir, "people", posix_file_system());
  ASSERT_TRUE(scan.next());
  ASSERT_TRUE(scan.next());
  std::string scratch;
  EXPECT_EQ(scan.text(*scan.field("ort"), scratch), "Köln    "_cp);
  EXPECT_EQ(scan.raw(*scan.field("ORT")), "K\xF6ln    ");
}

// The header says 2 of 7 (the writer ended before updating it): the scan
// takes the rest in as opening the table does, and writes nothing.
TEST_F(ScanTest, HeaderCountBehindTheFile) {
  std::string b = read_bytes(dir / "PEOPLE.DBF");
  b[4] = 2;
  write_bytes(dir / "PEOPLE.DBF", b + "  Teil");  // and part of a record after the end
  TableScan scan(dir / "PEOPLE.DBF", posix_file_system());
  EXPECT_EQ(scan.count(), 7u);
  std::vector<Seen> seen = by_scan(false, 50);
  EXPECT_EQ(read_bytes(dir / "PEOPLE.DBF"), b + "  Teil") << "the scan writes nothing";
  EXPECT_EQ(seen, by_tables(false));  // Tables corrects the header here
  EXPECT_EQ(seen.size(), 7u);
}

TEST_F(ScanTest, EmptyTableHasNoRecord) {
  Tables::create(dir / "LEER.DBF", {{"A", 'C', 3, 0}});
  TableScan scan = TableScan::open(dir, "leer", posix_file_system());
  EXPECT_EQ(scan.count(), 0u);
  EXPECT_FALSE(scan.next());
  EXPECT_FALSE(scan.next());
}

TEST_F(ScanTest, FailuresNameTheFileAsTablesDoes) {
  auto reason = [&](auto&& f) -> std::string {
    try {
      f();
    } catch (const TableError& e) {
      return e.file() + ": " + e.reason();
    }
    return "no error";
  };
  EXPECT_EQ(reason([&] { TableScan::open(dir, "fehlt", posix_file_system()); }),
            "FEHLT.DBF: Datei nicht gefunden");
  EXPECT_FALSE(TableScan::open(dir, "people", posix_file_system()).field("GIBTSNICHT"));

  // A header length one record too long: refused like Tables does.
  std::string b = read_bytes(dir / "PEOPLE.DBF");
  std::string spoilt = b;
  spoilt[8] = static_cast<char>(static_cast<unsigned char>(spoilt[8]) + 35);
  write_bytes(dir / "PEOPLE.DBF", spoilt);
  std::string by_tables = reason([&] {
    Tables t(dir);
    t.use("PEOPLE");
  });
  EXPECT_EQ(reason([&] { TableScan scan(dir / "PEOPLE.DBF", posix_file_system()); }), by_tables);
  EXPECT_NE(by_tables.find("Kopf besch"), std::string::npos) << by_tables;

  // Cut short after opening: the record that is missing is named.
  write_bytes(dir / "PEOPLE.DBF", b);
  TableScan scan(dir / "PEOPLE.DBF", posix_file_system(), 2 * 35);
  ASSERT_TRUE(scan.next());
  fs::resize_file(dir / "PEOPLE.DBF", b.size() - 35 * 3);
  EXPECT_EQ(reason([&] {
              while (scan.next()) {
              }
            }),
            "PEOPLE.DBF: Satz 5 unvollständig");
}

// The program's scans read through the files its tables use: a read that
// fails there fails the scan, with the German reason.
TEST_F(ScanTest, ProgramScansReadThroughTheFilesOfTheTables) {
  auto ffs = std::make_shared<testing::FaultFs>();
  Tables t(dir, ffs);
  TableScan scan = t.scan("people");
  ffs->fail(testing::FaultFs::Op::Read, 1, EIO, true, "PEOPLE.DBF");
  try {
    while (scan.next()) {
    }
    ADD_FAILURE() << "the scan read past the tables' files";
  } catch (const TableError& e) {
    EXPECT_EQ(e.file(), "PEOPLE.DBF");
    EXPECT_EQ(e.reason(), "Lesefehler: " + os_reason(EIO));
  }
  ffs->heal();
  try {
    t.scan("fehlt");
    ADD_FAILURE() << "a missing table scanned";
  } catch (const TableError& e) {
    EXPECT_EQ(e.file() + ": " + e.reason(), "FEHLT.DBF: Datei nicht gefunden");
  }
}

}  // namespace
}  // namespace kw
