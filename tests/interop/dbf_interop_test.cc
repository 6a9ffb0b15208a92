// Tables against independent readers and writers of the format: what the
// program writes reads back field for field with python dbfread, and what
// GDAL's ogr2ogr writes reads correctly here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/table/tables.h"
#include "runtime/text/text.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace kw {
namespace {

namespace fs = std::filesystem;
using namespace kw::literals;

const char* kPython = "/usr/bin/python3";

// Standard output of a command, its exit code added when that is not 0.
std::string run(const std::string& cmd) {
  const testing::CommandResult r = testing::run_command(cmd);
  return r.ok() ? r.out : r.out + "\n[exit " + std::to_string(r.status) + "]";
}

bool has_dbfread() {
  return testing::command_succeeds(std::string(kPython) + " -c 'import dbfread'");
}

class DbfInterop : public ::testing::Test {
 protected:
  testing::TempDir tmp_{"kw_interop"};
  const fs::path dir = tmp_.path();

  // Every record (deleted ones after "--- deleted"), one "FIELD=json" line
  // per field, as dbfread decodes it with code page 437.
  std::string dbfread(const fs::path& file) {
    std::ofstream(dir / "read.py") << R"(import sys, json, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp437', char_decode_errors='strict')
print('lang', t.header.language_driver, 'count', t.header.numrecords)
for f in t.fields:
    print('field', f.name, f.type, f.length, f.decimal_count)
def show(recs):
    for r in recs:
        for k, v in r.items():
            if hasattr(v, 'isoformat'):
                v = v.isoformat()
            print(k + '=' + json.dumps(v, ensure_ascii=False))
show(t)
print('--- deleted')
show(t.deleted)
)";
    return run(std::string(kPython) + " " + (dir / "read.py").string() + " " + file.string() +
               " 2>&1");
  }
};

TEST_F(DbfInterop, DbfreadReadsWhatTheProgramWrites) {
  if (!has_dbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  Tables::create(dir / "M01.DBF", {{"IDNR", 'C', 6, 0},
                                   {"NAME1", 'C', 30, 0},
                                   {"NUMKEY1", 'N', 9, 2},
                                   {"GEBDAT", 'D', 8, 0},
                                   {"AKTIV", 'L', 1, 0}});
  Tables t(dir);
  t.use("m01");
  t.append_blank();
  t.replace("IDNR", Value("000001"));
  t.replace("NAME1", Value("Größe-Müßig, Ärzte & Söhne"_cp));
  t.replace("NUMKEY1", Value(-1234.5));
  t.replace("GEBDAT", Value(Date::from_ymd(1961, 2, 28)));
  t.replace("AKTIV", Value(true));
  t.append_blank();  // blank fields stay blank in the file (dbfread: null)
  t.replace("IDNR", Value("000002"));
  t.append_blank();
  t.replace("IDNR", Value("000003"));
  t.replace("NAME1", Value("Weg"));
  t.delete_record();

  const std::string fields =
      "field IDNR C 6 0\n"
      "field NAME1 C 30 0\n"
      "field NUMKEY1 N 9 2\n"
      "field GEBDAT D 8 0\n"
      "field AKTIV L 1 0\n";
  const std::string first =
      "IDNR=\"000001\"\n"
      "NAME1=\"Größe-Müßig, Ärzte & Söhne\"\n"
      "NUMKEY1=-1234.5\n"
      "GEBDAT=\"1961-02-28\"\n"
      "AKTIV=true\n";
  const std::string second =
      "IDNR=\"000002\"\n"
      "NAME1=\"\"\n"
      "NUMKEY1=null\n"
      "GEBDAT=null\n"
      "AKTIV=null\n";
  const std::string third =
      "IDNR=\"000003\"\n"
      "NAME1=\"Weg\"\n"
      "NUMKEY1=null\n"
      "GEBDAT=null\n"
      "AKTIV=null\n";
  EXPECT_EQ(dbfread(dir / "M01.DBF"),
            "lang 1 count 3\n" + fields + first + second + "--- deleted\n" + third);

  t.pack();
  EXPECT_EQ(dbfread(dir / "M01.DBF"),
            "lang 1 count 2\n" + fields + first + second + "--- deleted\n");
}

TEST_F(DbfInterop, ReadsWhatOgr2ogrWrites) {
  if (!testing::command_succeeds("command -v ogr2ogr")) GTEST_SKIP() << "gdal-bin is not installed";
  std::ofstream(dir / "adressen.csv") << "NAME,NR,BETRAG,TAG\n"
                                         "Jörg Weiß,17,1234.56,2024-01-31\n"
                                         "Ärger GmbH,-3,-0.5,\n";
  std::ofstream(dir / "adressen.csvt") << "String(20),Integer(6),Real(9.2),Date\n";
  std::string out =
      run("cd " + dir.string() +
          " && ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=LDID/1 out adressen.csv 2>&1");
  ASSERT_TRUE(fs::exists(dir / "out" / "adressen.dbf")) << out;

  Tables t(dir / "out");
  t.use("ADRESSEN");  // the file is adressen.dbf
  ASSERT_EQ(t.field_count(), 4);
  const std::vector<FieldInfo> want = {
      {"NAME", 'C', 20, 0}, {"NR", 'N', 6, 0}, {"BETRAG", 'N', 9, 2}, {"TAG", 'D', 8, 0}};
  for (int i = 1; i <= 4; ++i) {
    FieldInfo f = t.field_info(i);
    EXPECT_EQ(f.name, want[i - 1].name);
    EXPECT_EQ(f.type, want[i - 1].type) << f.name;
    EXPECT_EQ(f.width, want[i - 1].width) << f.name;
    EXPECT_EQ(f.decimals, want[i - 1].decimals) << f.name;
  }
  EXPECT_EQ(t.reccount(), 2u);
  EXPECT_EQ(t.get("NAME").text(), text::pad("Jörg Weiß"_cp, 20));
  EXPECT_DOUBLE_EQ(t.get("NR").number(), 17);
  EXPECT_DOUBLE_EQ(t.get("BETRAG").number(), 1234.56);
  EXPECT_EQ(t.get("TAG").date(), Date::from_ymd(2024, 1, 31));
  t.skip();
  EXPECT_EQ(t.get("NAME").text(), text::pad("Ärger GmbH"_cp, 20));
  EXPECT_DOUBLE_EQ(t.get("NR").number(), -3);
  EXPECT_DOUBLE_EQ(t.get("BETRAG").number(), -0.5);
  EXPECT_TRUE(t.get("TAG").date().empty());
  t.skip();
  EXPECT_TRUE(t.eof());

  // And the program can go on with the file: an index on it, a change.
  t.index_on("NAME", "ADRNAME");
  EXPECT_EQ(t.get("NAME").text(), text::pad("Ärger GmbH"_cp, 20));
  t.replace("NR", Value(4));
  t.close();
  t.use("adressen");
  EXPECT_DOUBLE_EQ(t.get("NR").number(), 17);
  t.go_to(2);
  EXPECT_DOUBLE_EQ(t.get("NR").number(), 4);
}

// Without widths ogr2ogr gives a real N(24,15) and a 64-bit integer N(18):
// wider than dBASE III's numbers, yet the table must open and read.
TEST_F(DbfInterop, ReadsOgr2ogrDefaultNumberWidths) {
  if (!testing::command_succeeds("command -v ogr2ogr")) GTEST_SKIP() << "gdal-bin is not installed";
  std::ofstream(dir / "werte.csv") << "NAME,BETRAG,GROSS\n"
                                      "Meier,12.5,12345678901\n";
  std::ofstream(dir / "werte.csvt") << "String(10),Real,Integer64\n";
  std::string out =
      run("cd " + dir.string() + " && ogr2ogr -f 'ESRI Shapefile' out werte.csv 2>&1");
  ASSERT_TRUE(fs::exists(dir / "out" / "werte.dbf")) << out;

  Tables t(dir / "out");
  t.use("WERTE");
  FieldInfo betrag = t.field_info(2);
  EXPECT_EQ(betrag.type, 'N');
  EXPECT_GT(betrag.width, 20);
  EXPECT_DOUBLE_EQ(t.get("BETRAG").number(), 12.5);
  EXPECT_DOUBLE_EQ(t.get("GROSS").number(), 12345678901.0);
  t.replace("BETRAG", Value(-0.25));
  t.close();
  t.use("WERTE");
  EXPECT_DOUBLE_EQ(t.get("BETRAG").number(), -0.25);
}

// ogr2ogr's default marks the table as ANSI (language driver 57h) and
// stores Latin-1: umlauts read as the letters they are, are written back
// so that other readers see them, and sort as their base letters.
TEST_F(DbfInterop, AnsiTablesOfOtherToolsKeepTheirUmlauts) {
  if (!testing::command_succeeds("command -v ogr2ogr")) GTEST_SKIP() << "gdal-bin is not installed";
  if (!has_dbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  std::ofstream(dir / "namen.csv") << "NAME,NR\nWeiß,1\nÖzil,2\nOtto,3\n";
  std::ofstream(dir / "namen.csvt") << "String(12),Integer(3)\n";
  std::string out =
      run("cd " + dir.string() + " && ogr2ogr -f 'ESRI Shapefile' out namen.csv 2>&1");
  ASSERT_TRUE(fs::exists(dir / "out" / "namen.dbf")) << out;

  Tables t(dir / "out");
  t.use("NAMEN");
  EXPECT_EQ(t.get("NAME").text(), text::pad("Weiß"_cp, 12));
  t.go_to(2);
  EXPECT_EQ(t.get("NAME").text(), text::pad("Özil"_cp, 12));
  t.replace("NAME", Value(std::string("Ärger"_cp)));

  t.index_on("NAME", "NAMEN1");  // Ärger, Otto, Weiß: "Ä" counts as "A"
  std::vector<uint32_t> order;
  for (t.go_top(); !t.eof(); t.skip()) order.push_back(t.recno());
  EXPECT_EQ(order, (std::vector<uint32_t>{2, 3, 1}));
  t.seek("Ärg"_cp);
  EXPECT_TRUE(t.found());
  EXPECT_EQ(t.recno(), 2u);
  t.close();

  std::ofstream(dir / "names.py") << "import sys, dbfread\n"
                                     "for r in dbfread.DBF(sys.argv[1]): print(r['NAME'])\n";
  EXPECT_EQ(run(std::string(kPython) + " " + (dir / "names.py").string() + " " +
                (dir / "out" / "namen.dbf").string()),
            "Weiß\nÄrger\nOtto\n");
}

}  // namespace
}  // namespace kw
