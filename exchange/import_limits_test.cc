// The import on what a hostile or old file gives it: CR-only line ends, no
// address at all, a line past 1 MiB, an endless file (/dev/zero), a header
// of too many columns, a card of 500,000 telephone numbers, and a disk that
// fills up half-way (the summary's count against dbfread's).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "address/description.h"
#include "exchange/exchange.h"
#include "exchange/input.h"
#include "runtime/os_reason.h"
#include "tests/support/command_fixture.h"
#include "tests/support/fault_fs.h"
#include "tests/support/run.h"

namespace kw::testing {
namespace {

using exchange::Input;

class ImportLimitsTest : public SubcommandTest {
 protected:
  Result import(const std::string& name, const std::string& bytes) {
    std::ofstream(dir() / name, std::ios::binary) << bytes;
    return cmd({"import", (dir() / name).string()});
  }
  void empty_m01() {
    Tables::create(dir() / "M01.DBF", address::m01_fields());
    Tables t(dir());
    t.use("M01");
    for (const auto& k : address::description().indexes) t.index_on(k.field, k.file);
  }
  std::vector<std::string> names() {
    Tables t(dir());
    t.use("M01");
    std::vector<std::string> out;
    for (t.go_top(); !t.eof(); t.skip()) out.push_back(text::trim(t.get("NAME1").text()));
    return out;
  }
  static std::string summary(int read, int stored, int cut, int refused) {
    return "Gelesen: " + std::to_string(read) + ", gespeichert: " + std::to_string(stored) +
           " (davon gekürzt: " + std::to_string(cut) + "), abgewiesen: " + std::to_string(refused);
  }
};

TEST_F(ImportLimitsTest, CrLfAndCrAloneEndLinesAndNoAddressIsAFailure) {
  // What older spreadsheets write: CR alone; a bad row named by its line.
  Result r = import("alt.csv", "NAME1,ORT\rAlt,Bonn\rSchlecht\r\"Zitat\rmit Umbruch\",Ulm\r");
  EXPECT_EQ(r.status, 1) << r.all();
  EXPECT_NE(r.out.find(summary(3, 2, 0, 1)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Zeile 3: abgewiesen: 1 statt 2 Spalten"), std::string::npos) << r.out;
  r = import("neu.csv", "NAME1,ORT\r\nNeu,Bonn\nLf,Ulm\r\n");
  EXPECT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.out.find(summary(2, 2, 0, 0)), std::string::npos) << r.out;
  r = import("karte.vcf", "BEGIN:VCARD\rVERSION:3.0\rN:Karte;Cr\rEND:VCARD\r");
  EXPECT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(names(), (std::vector<std::string>{"Alt", "Zitat mit Umbruch", "Neu", "Lf", "Karte"}));
  // A header and nothing else: nothing read is no success.
  r = import("kopf.csv", "NAME1,ORT\r\n\r\n");
  EXPECT_EQ(r.status, 1) << r.all();
  EXPECT_NE(r.out.find(summary(0, 0, 0, 0)), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("kopf.csv enthält keine Adresse."), std::string::npos) << r.err;
}

TEST_F(ImportLimitsTest, ALinePastOneMebibyteEndsTheReadingWithItsNumber) {
  const std::string big(Input::kMaxLine + 1, 'x');
  struct Case {
    const char* file;
    std::string bytes;
    const char* says;
    int read;
  };
  const Case cases[] = {
      {"lang.csv", "NAME1,ORT\r\nGut,Bonn\r\n" + big + "\r\nSpaeter,Ulm\r\n", "Zeile 3:", 1},
      {"zitat.csv", "NAME1,ORT\r\nGut,Bonn\r\n\"" + big + "\r\nSpaeter,Ulm\r\n", "Zeile 3:", 1},
      {"kopf.csv", big + "\r\n", "Zeile 1:", 0},
      {"lang.vcf",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Gut;;;;\r\nEND:VCARD\r\nBEGIN:VCARD\r\nNOTE:" + big +
           "\r\nEND:VCARD\r\n",
       "Zeile 6:", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    empty_m01();
    Result r = import(c.file, c.bytes);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string(c.says) +
                         " länger als 1048576 Bytes; der Rest der Datei wird nicht gelesen."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find(summary(c.read, c.read, 0, 0)), std::string::npos) << r.out;
    EXPECT_EQ(names(), std::vector<std::string>(static_cast<std::size_t>(c.read), "Gut"));
  }
  // An endless file ends too, in both formats.
  for (const char* format : {"csv", "vcard"}) {
    Result r = cmd({"import", "--format", format, "/dev/zero"});
    EXPECT_EQ(r.status, 1) << format;
    EXPECT_NE(r.err.find("Zeile 1: länger als 1048576 Bytes"), std::string::npos) << r.err;
  }
}

TEST_F(ImportLimitsTest, AHeaderPastAThousandColumnsIsRefusedAndAThousandAreRead) {
  std::string head = "NAME1";
  for (int i = 1; i < 1000; ++i) head += ",X" + std::to_string(i);
  std::string row = "Tausend" + std::string(999, ',');
  Result r = import("breit.csv", head + "\r\n" + row + "\r\n");
  EXPECT_EQ(r.status, 0) << r.all();
  EXPECT_NE(r.out.find(summary(1, 1, 0, 0)), std::string::npos) << r.out;
  r = import("breiter.csv", head + ",X1000\r\n" + row + ",\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Zeile 1: die Kopfzeile hat 1001 Spalten, mehr als 1000."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(names(), std::vector<std::string>{"Tausend"});
}

TEST_F(ImportLimitsTest, AListingLineNamesTenPropertiesAndSixtyCharactersAtMost) {
  std::string card = "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Viele;;;;\r\n";
  for (int i = 0; i < 500000; ++i) card += "TEL:" + std::to_string(i) + "\r\n";
  card += "EMAIL:a@b.de\r\nEMAIL:c@d.de\r\nEND:VCARD\r\n";
  const std::string wide_name(200, 'W');
  std::string head = "NAME1,GEBDAT,";
  head += wide_name;
  for (int i = 0; i < 12; ++i) head += ",Y" + std::to_string(i);
  Result r = import("viele.vcf", card);
  EXPECT_EQ(r.status, 0) << r.err;
  // Nine numbers find a place (two fields, seven note lines); the rest is
  // named as not taken, ten of them and the count of the others.
  EXPECT_NE(r.out.find("Zeile 1: nicht übernommen: TEL (9), TEL (10), "), std::string::npos)
      << r.out.substr(0, 500);
  EXPECT_NE(r.out.find(", TEL (18) und 499982 weitere\n"), std::string::npos)
      << r.out.substr(0, 500);
  std::size_t longest = 0;
  for (std::size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    longest = std::max(longest, nl - at);
  EXPECT_LT(longest, 200u);
  r = import("wert.csv",
             head + "\r\nLang," + std::string(300, '9') + std::string(13, ',') + "\r\n");
  EXPECT_NE(r.out.find("Spalte \"" + std::string(60, 'W') + "…\", \"Y0\""), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("GEBDAT: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(\"" + std::string(60, '9') + "…\")"), std::string::npos) << r.out;
}

// The file to import is read through the tables' file system: a read that
// fails ends the import with the reason, never as an empty or short file
// read whole; what was read before it is stored and counted. A file named
// as a FIFO is read in order.
TEST_F(ImportLimitsTest, AFailedReadOfTheFileEndsTheImportWithItsReason) {
  auto faults = std::make_shared<FaultFs>();
  use_file_system(faults);
  // Addresses "Lese0" ... in Bonn, past the first block read (1 MiB).
  std::string csv = "NAME1,ORT\r\n", cards;
  int lines = 0;
  while (csv.size() <= Input::kMaxLine + 1000)
    csv += "Lese" + std::to_string(lines++) + ",Bonn\r\n";
  int card_count = 0;
  while (cards.size() <= Input::kMaxLine + 1000)
    cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lese" + std::to_string(card_count++) +
             ";;;;\r\nADR:;;;Bonn;;;\r\nEND:VCARD\r\n";
  const struct {
    const char* file;
    const std::string& bytes;
    int addresses;
  } files[] = {{"lesen.csv", csv, lines}, {"lesen.vcf", cards, card_count}};
  for (const auto& f : files) {
    std::ofstream(dir() / f.file, std::ios::binary) << f.bytes;
    for (int nth : {1, 2}) {
      SCOPED_TRACE(std::string(f.file) + ", read " + std::to_string(nth));
      empty_m01();
      faults->heal();
      faults->fail(FaultFs::Op::Read, nth, EIO, false, f.file);
      Result r = cmd({"import", (dir() / f.file).string()});
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("Die Datei konnte nicht zu Ende gelesen werden: " + os_reason(EIO)),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.err.find("leer"), std::string::npos) << r.err;
      // The line or card the failed read cut off is not read at all, so
      // neither stored cut nor refused.
      EXPECT_NE(r.out.find("abgewiesen: 0"), std::string::npos) << r.out;
      std::smatch m;
      ASSERT_TRUE(std::regex_search(r.out, m, std::regex("gespeichert: ([0-9]+)"))) << r.out;
      const std::vector<std::string> stored = names();
      EXPECT_EQ(std::to_string(stored.size()), m[1].str());
      if (nth == 1) {
        EXPECT_TRUE(stored.empty());
      } else {
        EXPECT_GT(stored.size(), 1000u);
      }
      EXPECT_LT(stored.size(), static_cast<std::size_t>(f.addresses));
      for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(stored[i], "Lese" + std::to_string(i));
      Tables t(dir());
      t.use("M01");
      std::size_t whole = 0;
      for (t.go_top(); !t.eof(); t.skip()) whole += text::trim(t.get("ORT").text()) == "Bonn";
      EXPECT_EQ(whole, stored.size()) << "an address cut off by the failed read was stored";
    }
  }
  faults->heal();
  empty_m01();
  const std::filesystem::path fifo = dir() / "rohr.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << csv; });
  Result r = cmd({"import", fifo.string()});
  writer.join();
  EXPECT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(names().size(), static_cast<std::size_t>(lines));
}

// The disk fills up while the index files follow the first batch: the
// records are in the table, so the summary counts them, and the counter
// is at or past their highest number.
TEST_F(ImportLimitsTest, AFullDiskMidwayCountsWhatIsInTheTable) {
  if (!command_succeeds("/usr/bin/python3 -c 'import dbfread'"))
    GTEST_SKIP() << "python3-dbfread fehlt";
  auto faults = std::make_shared<FaultFs>();
  use_file_system(faults);
  std::string csv = "NAME1,ORT\r\n";
  for (int i = 0; i < 5000; ++i) csv += "Imp" + std::to_string(i) + ",Bonn\r\n";
  std::ofstream(dir() / "voll.csv", std::ios::binary) << csv;
  faults->fail(FaultFs::Op::Write, 40, ENOSPC, true, ".NTX");
  Result r = cmd({"import", (dir() / "voll.csv").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Datenträger voll"), std::string::npos) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("gespeichert: ([0-9]+)"))) << r.out;
  faults->heal();
  const CommandResult live = run_command(
      "/usr/bin/python3 -c \"import dbfread,sys; t=dbfread.DBF(sys.argv[1], encoding='cp437'); "
      "ids=[r['IDNR'] for r in t if r['NAME1'].startswith('Imp')]; "
      "print(len(ids), max(ids) if ids else '')\" " +
      (dir() / "M01.DBF").string());
  ASSERT_TRUE(live.ok()) << live.out;
  std::istringstream got(live.out);
  long count = -1, highest = -1;
  got >> count >> highest;
  EXPECT_EQ(std::to_string(count), m[1].str()) << r.out;
  EXPECT_GT(count, 0);
  Tables t(dir());
  t.use("PARAMET");
  EXPECT_GE(t.get("NR2").number(), static_cast<double>(highest));
}

}  // namespace
}  // namespace kw::testing
