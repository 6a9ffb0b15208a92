// The delivered tables as built into build/data, and the tool that builds
// them refusing bad sources.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "address/layout.h"
#include "runtime/table/tables.h"
#include "runtime/text/text.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using kw::FieldInfo;
using kw::Tables;

namespace {

const fs::path kBuilt = KW_DATA_DIR;
const fs::path kSources = fs::path(KW_SOURCE_DIR) / "data";

// A private copy of the built tables, so opening them never touches build/data.
class DeliveredTables : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& e : fs::directory_iterator(kBuilt)) {
      auto ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".DBF" && ext != ".NTX")) continue;
      // The time of last change goes along: an index knows its table by it.
      fs::copy_file(e.path(), dir_ / e.path().filename());
      fs::last_write_time(dir_ / e.path().filename(), fs::last_write_time(e.path()));
    }
  }
  std::string text(Tables& t, const std::string& field) { return t.get(field).text(); }

  kw::testing::TempDir tmp_{"kw-data-test"};
  const fs::path dir_ = tmp_.path();
};

std::vector<FieldInfo> numbered(const char* prefix, int n, int width) {
  std::vector<FieldInfo> out;
  for (int i = 1; i <= n; ++i) out.push_back({prefix + std::to_string(i), 'C', width, 0});
  return out;
}

TEST_F(DeliveredTables, LayoutsAndRecordCounts) {
  struct Case {
    const char* file;
    std::vector<FieldInfo> fields;
    uint32_t records;
  };
  const Case cases[] = {
      {"PARAMET", {{"NR1", 'N', 6, 0}, {"NR2", 'N', 6, 0}}, 1},
      {"HFENSTER", {{"NR1", 'C', 78, 0}, {"NR2", 'C', 78, 0}}, 29},
      {"HELP", numbered("FELD", 12, 60), 29},
      {"KOMMUN", numbered("FELD", 8, 44), 14},
      {"M01", kw::address::m01_fields(), 0},
      {"AUSWERT", kw::address::auswert_fields(), 0},
  };
  ASSERT_EQ(kw::address::m01_fields().size(), 34u);
  ASSERT_EQ(kw::address::auswert_fields().size(), 19u);
  Tables t(dir_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    t.use(c.file);
    EXPECT_EQ(t.reccount(), c.records);
    ASSERT_EQ(t.field_count(), static_cast<int>(c.fields.size()));
    for (int i = 0; i < t.field_count(); ++i) {
      FieldInfo got = t.field_info(i + 1);
      const FieldInfo& want = c.fields[i];
      EXPECT_EQ(got.name, want.name);
      EXPECT_EQ(got.type, want.type) << want.name;
      EXPECT_EQ(got.width, want.width) << want.name;
      EXPECT_EQ(got.decimals, want.decimals) << want.name;
    }
  }
}

TEST_F(DeliveredTables, CountersStartAtZero) {
  Tables t(dir_);
  t.use("PARAMET");
  t.go_to(1);
  ASSERT_FALSE(t.eof());
  EXPECT_EQ(t.get("NR1").number(), 0);
  EXPECT_EQ(t.get("NR2").number(), 0);
}

// Every screen has its help lines and its help text; screens that wait for
// a key point to F1.
TEST_F(DeliveredTables, EveryScreenHasHelpLinesAndHelpText) {
  Tables t(dir_);
  t.use("HFENSTER");
  for (uint32_t r = 2; r <= 29; ++r) {
    SCOPED_TRACE("HFENSTER " + std::to_string(r));
    t.go_to(r);
    std::string both = text(t, "NR1") + text(t, "NR2");
    EXPECT_NE(kw::text::trim(both), "");
    bool waits_for_a_key = r != 14 && r != 20;  // re-sorting and the running search
    if (waits_for_a_key) {
      EXPECT_NE(both.find("F1 "), std::string::npos);
    }
  }
  // While the search runs its progress figures are written over row 23
  // from column 35: the help line must not reach under them.
  t.go_to(20);
  EXPECT_EQ(kw::text::trim(text(t, "NR1").substr(33)), "") << text(t, "NR1");
  t.use("HELP");
  for (uint32_t r = 2; r <= 29; ++r) {
    SCOPED_TRACE("HELP " + std::to_string(r));
    t.go_to(r);
    EXPECT_NE(kw::text::trim(text(t, "FELD1")), "");
  }
  // The main menu's help and the form's help explain the Esc-digit keys.
  for (uint32_t r : {3u, 17u}) {
    t.go_to(r);
    std::string all;
    for (int f = 1; f <= 12; ++f) all += text(t, "FELD" + std::to_string(f));
    EXPECT_NE(all.find("Esc"), std::string::npos) << "HELP " << r;
  }
}

TEST_F(DeliveredTables, MessagesFitTheirSituation) {
  Tables t(dir_);
  t.use("KOMMUN");
  for (uint32_t r = 1; r <= 14; ++r) {
    t.go_to(r);
    std::string all;
    for (int f = 1; f <= 8; ++f) all += text(t, "FELD" + std::to_string(f)) + "\n";
    EXPECT_NE(kw::text::trim(all), "") << "message " << r;
    // Questions: only F10 means yes, every other key no.
    bool question = r == 2 || r == 3 || (r >= 10 && r <= 14);
    if (question) {
      EXPECT_NE(all.find("F10"), std::string::npos) << "message " << r;
      EXPECT_NE(all.find("andere Taste"), std::string::npos) << "message " << r;
    }
  }
  // The count of message 10 is written over positions 2 to 7 of line 3.
  t.go_to(10);
  std::string third = text(t, "FELD3");
  ASSERT_EQ(third.size(), 44u);
  EXPECT_EQ(third.substr(1, 6), "      ");
  EXPECT_NE(kw::text::trim(third.substr(7)), "");
}

TEST_F(DeliveredTables, AddressIndexesAreReadyForUse) {
  Tables t(dir_);
  t.use("M01");
  t.set_index(kw::address::m01_index_files());
  EXPECT_TRUE(t.take_rebuilt().empty());
  EXPECT_TRUE(t.eof());
  for (int n = 1; n <= 7; ++n)
    EXPECT_TRUE(fs::exists(dir_ / ("M01" + std::to_string(n) + ".NTX"))) << n;
}

// An independent reader of the format sees the same texts, umlauts included.
TEST_F(DeliveredTables, DbfreadReadsTheMessagesWithUmlauts) {
  if (!kw::testing::command_succeeds("/usr/bin/python3 -c 'import dbfread'"))
    GTEST_SKIP() << "python3-dbfread is missing";
  const std::string script =
      "import sys, dbfread\n"
      "for r in dbfread.DBF(sys.argv[1], encoding='cp437'):\n"
      "    for i in range(1, 9):\n"
      "        sys.stdout.buffer.write((r['FELD%d' % i].rstrip() + '\\n').encode('utf-8'))\n";
  fs::path py = dir_ / "read.py";
  std::ofstream(py) << script;
  const auto [status, got] = kw::testing::run_command("/usr/bin/python3 " + py.string() + " " +
                                                      (dir_ / "KOMMUN.DBF").string());
  ASSERT_EQ(status, 0) << got;

  std::string want;
  Tables t(dir_);
  t.use("KOMMUN");
  for (t.go_top(); !t.eof(); t.skip())
    for (int f = 1; f <= 8; ++f)
      want += kw::text::to_utf8(kw::text::trim_right(text(t, "FELD" + std::to_string(f)))) + "\n";
  EXPECT_EQ(got, want);
  EXPECT_NE(got.find("gelöscht"), std::string::npos);
  EXPECT_NE(got.find("enthält"), std::string::npos);
}

// --- the tool refuses bad sources ---

int line_of(const std::string& text, std::size_t pos) {
  int line = 1;
  for (std::size_t i = 0; i < pos && i < text.size(); ++i) line += text[i] == '\n';
  return line;
}

TEST(Mkdata, RefusesBadSourcesNamingFileAndLine) {
  struct Case {
    const char* name;
    const char* file;
    std::string needle;  // first occurrence is replaced
    std::string replacement;
    int line;  // reported line, counted from the replacement's first line; -1: the last line
  };
  const Case cases[] = {
      {"line longer than its field", "KOMMUN.txt",
       " Hier geht es nicht weiter:", " Hier geht es nicht weiter, die Zeile ist zu lang", 0},
      {"character not in CP437", "HELP.txt", " Weiter mit beliebiger Taste.",
       " Weiter mit beliebiger Taste \xE2\x82\xAC", 0},
      {"invalid UTF-8", "HFENSTER.txt", " Die Adressen werden neu sortiert.",
       " Die Adressen werden neu sortiert \xC3(", 0},
      {"record out of order", "HFENSTER.txt", "# 7\n", "# 8\n", 0},
      {"record with too many lines", "KOMMUN.txt", "# 5\n", "# 5\n1\n2\n3\n4\n5\n6\n7\n8\n9\n", 9},
      {"a record too many", "KOMMUN.txt", "# 14\n", "# 14\n\n# 15\n", -1},
      {"a record too few", "HELP.txt", "# 29\n", "", -1},
      {"number expected", "PARAMET.txt", "# 1\n0\n", "# 1\nnull\n", 1},
  };
  const kw::testing::TempDir base("kw-mkdata-test");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(base / "src");
    fs::remove_all(base / "out");
    fs::create_directories(base / "src");
    for (const char* f : {"PARAMET.txt", "HFENSTER.txt", "HELP.txt", "KOMMUN.txt"})
      fs::copy_file(kSources / f, base / "src" / f);
    std::string text = kw::testing::read_bytes(base / "src" / c.file);
    auto pos = text.find(c.needle);
    ASSERT_NE(pos, std::string::npos);
    text.replace(pos, c.needle.size(), c.replacement);
    std::ofstream(base / "src" / c.file, std::ios::binary | std::ios::trunc) << text;
    int line = c.line < 0 ? line_of(text, text.size() - 1) : line_of(text, pos) + c.line;

    const auto [status, out] =
        kw::testing::run_command(std::string(KW_MKDATA) + " " + (base / "src").string() + " " +
                                 (base / "out").string() + " 2>&1");
    EXPECT_NE(status, 0) << out;
    std::string where = (base / "src" / c.file).string() + ":" + std::to_string(line) + ":";
    EXPECT_NE(out.find(where), std::string::npos) << "want " << where << " in:\n" << out;
    EXPECT_FALSE(fs::exists(base / "out" / "KOMMUN.DBF"));
  }
}

// A second run over an existing set replaces it and leaves no scratch
// folder; the tables match the ones the build made (the header's date of
// last change, bytes 1 to 3, aside; index files carry the time of their
// table and are not compared).
TEST(Mkdata, RebuildsOverAnExistingSet) {
  const kw::testing::TempDir tmp("kw-mkdata-again");
  const fs::path out = tmp / "out";
  const std::string command =
      std::string(KW_MKDATA) + " " + kSources.string() + " " + out.string() + " 2>&1";
  for (int pass = 1; pass <= 2; ++pass) {
    const auto [status, log] = kw::testing::run_command(command);
    ASSERT_EQ(status, 0) << "pass " << pass << ": " << log;
  }
  for (const char* f :
       {"PARAMET.DBF", "HFENSTER.DBF", "HELP.DBF", "KOMMUN.DBF", "M01.DBF", "AUSWERT.DBF"}) {
    std::string a = kw::testing::read_bytes(out / f), b = kw::testing::read_bytes(kBuilt / f);
    ASSERT_GT(a.size(), 4u) << f;
    a.replace(1, 3, b.substr(1, 3));
    EXPECT_EQ(a, b) << f;
  }
  for (int n = 1; n <= 7; ++n)
    EXPECT_TRUE(fs::exists(out / ("M01" + std::to_string(n) + ".NTX"))) << n;
  EXPECT_FALSE(fs::exists(out / ".mkdata-neu"));
}

}  // namespace
