// Where an export may go: never onto a table or index file of the data
// directory (by whatever name), through a link to its file, in place onto a
// FIFO, a device or the standard output, an existing file's mode kept; a
// full disk told in German with the target as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "exchange/exchange.h"
#include "tests/support/command_fixture.h"
#include "tests/support/fault_fs.h"

namespace kw::testing {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ExportTargetTest : public SubcommandTest {
 protected:
  void two_addresses() {
    TableWriter w(dir(), "M01");
    w.append().set("IDNR", Value("000001")).set("NAME1", Value("Erste"));
    w.append().set("IDNR", Value("000002")).set("NAME1", Value("Zweite"));
  }
  // Names in the directory that are not the fixture's and not those given.
  std::vector<std::string> strays(std::vector<std::string> known) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir())) {
      std::string n = e.path().filename().string();
      if (n.find(".kontaktwart-") != std::string::npos || n.find(".tmp") != std::string::npos ||
          std::find(known.begin(), known.end(), n) != known.end())
        out.push_back(n);
    }
    return out;
  }
};

TEST_F(ExportTargetTest, OntoATableOrIndexFileOfTheDirectoryIsRefusedByWhateverName) {
  two_addresses();
  fs::create_directory(dir() / "anderswo");
  fs::create_hard_link(dir() / "M01.DBF", dir() / "anderswo" / "hart.csv");
  fs::create_symlink(dir() / "PARAMET.DBF", dir() / "anderswo" / "weich.vcf");
  const struct {
    std::vector<std::string> args;
    fs::path file;
  } cases[] = {
      {{"export", "--format", "csv", "--ausgabe", (dir() / "M01.DBF").string()}, "M01.DBF"},
      {{"export", "--ausgabe", (dir() / "." / "PARAMET.DBF").string()}, "PARAMET.DBF"},
      {{"export", "--auswahl", "--ausgabe", (dir() / "AUSWERT.DBF").string()}, "AUSWERT.DBF"},
      {{"export", "--ausgabe", (dir() / "M011.NTX").string()}, "M011.NTX"},
      {{"export", "--ausgabe", (dir() / "anderswo" / "hart.csv").string()}, "M01.DBF"},
      {{"export", "--ausgabe", (dir() / "anderswo" / "weich.vcf").string()}, "PARAMET.DBF"},
  };
  for (const auto& c : cases) {
    const std::string before = slurp(dir() / c.file);
    ASSERT_FALSE(before.empty()) << c.file;
    Result r = cmd(c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_NE(
        r.err.find(c.args.back() + ": ist eine Tabelle oder Indexdatei dieses Verzeichnisses; "
                                   "nicht überschrieben."),
        std::string::npos)
        << r.err;
    EXPECT_EQ(slurp(dir() / c.file), before) << c.file;
  }
  // The standard output on a table (kontaktwart export 1<>M01.DBF).
  {
    const std::string before = slurp(dir() / "M01.DBF");
    std::FILE* table = std::fopen((dir() / "M01.DBF").c_str(), "r+b");
    ASSERT_NE(table, nullptr);
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(exchange::run_subcommand(rt(), {"export", "--format", "csv"}, table, err), 1);
    std::fclose(table);
    EXPECT_NE(read_all(err).find("Standardausgabe: ist eine Tabelle oder Indexdatei"),
              std::string::npos);
    EXPECT_EQ(slurp(dir() / "M01.DBF"), before);
  }
  EXPECT_TRUE(fs::is_symlink(dir() / "anderswo" / "weich.vcf"));
  // The tables still open as tables.
  Tables t(dir());
  t.use("M01");
  EXPECT_EQ(t.reccount(), 2u);
  t.use("PARAMET");
  t.use("AUSWERT");
  EXPECT_EQ(strays({}), std::vector<std::string>{});
}

TEST_F(ExportTargetTest, EveryKindOfTargetGetsTheAddresses) {
  two_addresses();
  // A link: the file it leads to gets the addresses, the link stays.
  fs::create_directory(dir() / "ablage");
  std::ofstream(dir() / "ablage" / "echt.csv") << "alt";
  fs::permissions(dir() / "ablage" / "echt.csv", fs::perms(0600));
  fs::create_symlink("ablage/echt.csv", dir() / "link.csv");
  Result r = cmd({"export", "--ausgabe", (dir() / "link.csv").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir() / "link.csv"));
  const std::string csv = slurp(dir() / "ablage" / "echt.csv");
  EXPECT_NE(csv.find("000002,Zweite"), std::string::npos) << csv;
  struct stat st;
  ASSERT_EQ(::stat((dir() / "ablage" / "echt.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "an existing file keeps its mode";
  // A FIFO: the reader gets every address, the FIFO stays.
  const fs::path fifo = dir() / "rohr";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = slurp(fifo); });
  r = cmd({"export", "--format", "vcard", "--ausgabe", fifo.string()});
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(got.find("N:Zweite;"), std::string::npos) << got;
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // A device, and "-": in place.
  r = cmd({"export", "--ausgabe", "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  r = cmd({"export", "--format", "csv", "--ausgabe", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("000001,Erste"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "2 Adressen ausgegeben.\n");
  // A directory.
  r = cmd({"export", "--ausgabe", (dir() / "ablage").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ist ein Verzeichnis, keine Datei."), std::string::npos) << r.err;
  EXPECT_EQ(strays({}), std::vector<std::string>{});
}

TEST_F(ExportTargetTest, AFullDiskIsToldInGermanAndTheOldFileStays) {
  two_addresses();
  auto faults = std::make_shared<FaultFs>();
  use_file_system(faults);
  std::ofstream(dir() / "a.vcf") << "alt";
  faults->set_disk_full(true);
  Result r = cmd({"export", "--ausgabe", (dir() / "a.vcf").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kontaktwart export: " + (dir() / "a.vcf").string() +
                       ": Schreibfehler: Datenträger voll\n");
  EXPECT_EQ(slurp(dir() / "a.vcf"), "alt");
  EXPECT_EQ(strays({}), std::vector<std::string>{});
}

}  // namespace
}  // namespace kw::testing
