// Export and import through the subcommands, on the fixture's tables: round
// trips, the numbering and salutation of imported addresses, a phone's
// vCard 2.1, bad input, the running program's lock and the command line.
#include "exchange/exchange.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "address/description.h"
#include "address/layout.h"
#include "exchange/card.h"
#include "tests/support/command_fixture.h"

namespace kw::testing {
namespace {

using namespace kw::literals;

// A field as text: trimmed text, a number in its width, a date YYYYMMDD.
std::string shown(const Value& v, const FieldInfo& f) {
  if (v.is_number()) return text::trim(text::format_number(v.number(), f.width, f.decimals));
  if (v.is_date()) return text::trim(v.date().dbf());
  return text::trim_right(v.text());
}

class ExchangeTest : public SubcommandTest {
 protected:
  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    std::filesystem::path p = dir() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Every live record of M01.DBF, field name to value as shown.
  std::vector<std::map<std::string, std::string>> records() {
    Tables t(dir());
    t.set_deleted(true);
    t.use("M01");
    std::vector<std::map<std::string, std::string>> out;
    for (t.go_top(); !t.eof(); t.skip()) {
      std::map<std::string, std::string> r;
      for (int i = 1; i <= t.field_count(); ++i) {
        FieldInfo f = t.field_info(i);
        r[f.name] = text::to_utf8(shown(t.get(f.name), f));
      }
      out.push_back(r);
    }
    return out;
  }
  // M01.DBF empty again, with its seven index files.
  void empty_m01() {
    Tables::create(dir() / "M01.DBF", address::m01_fields());
    Tables t(dir());
    t.use("M01");
    for (const auto& k : address::description().indexes) t.index_on(k.field, k.file);
  }
  double counter() {
    Tables t(dir());
    t.use("PARAMET");
    return t.get("NR2").number();
  }

  // The reserved record, two addresses that use every field with what
  // files find hard (umlauts, commas, quotes, semicolons, 30 characters,
  // blank note lines between), a firm, an address with only its name, and
  // one marked deleted.
  void addresses() {
    TableWriter w(dir(), "M01");
    w.append().set("IDNR", Value("000000")).set("NAME1", Value("Reserviert"));
    w.append()
        .set("IDNR", Value("000001"))
        .set("NAME1", Value("Müller-Lüdenscheidt-Großmannsß"_cp))
        .set("NAME2", Value("Jürgen \"Jo\"; genannt, Jü"_cp))
        .set("STRASSE", Value("Hauptstr. 1, Hinterhaus"))
        .set("LKZ", Value("D"))
        .set("PLZ", Value("80331"))
        .set("ORT", Value("München"_cp))
        .set("ADRART", Value("KUN"))
        .set("GEBDAT", Value(Date::from_ymd(1965, 4, 12)))
        .set("GESCHL", Value("2"))
        .set("ALPHKEY1", Value("Golf,Reit"))
        .set("ALPHKEY2", Value("\\back"))
        .set("NUMKEY1", Value(-3.25))
        .set("NUMKEY2", Value(999999.99))
        .set("DATKEY1", Value(Date::from_ymd(2001, 12, 31)))
        .set("TEL1", Value("+49 89 123456"))
        .set("AN1", Value("Frau Öz"_cp))
        .set("TEL2", Value("089/654321"))
        .set("AN2", Value("Zentrale; Empfang"))
        .set("TELX", Value("5 21234"))
        .set("DATEXP", Value("45890012"))
        .set("MAILKZ", Value("jm@example.de"))
        .set("NOTIZ1", Value("sagt \"Hallo\"; dann, Komma"))
        .set("NOTIZ3", Value("nach einer Leerzeile: äöüßÄÖÜ"_cp))
        .set("NOTIZ7", Value("1234567890123456789012345678901234567890"))
        .set("ANRFLAG", Value("0"))
        .set("ANREDE1", Value("Herrn"))
        .set("ANREDE2", Value("Sehr geehrter Herr Müller-Lüdenscheidt-Großmannsß,"_cp));
    w.append()
        .set("IDNR", Value("000002"))
        .set("NAME1", Value("Weber"))
        .set("NAME2", Value("Eva"))
        .set("GESCHL", Value("1"))
        .set("MAILKZ", Value("EWEBER"))  // a mailbox name, no address
        .set("ANRFLAG", Value("X"))
        .set("ANREDE1", Value("Frau Dr."))
        .set("ANREDE2", Value("Liebe Eva,"));
    w.append()
        .set("IDNR", Value("000003"))
        .set("NAME1", Value("Baumarkt GmbH & Co. KG"))
        .set("GESCHL", Value("3"));
    w.append().set("IDNR", Value("000004")).set("NAME1", Value("Nurname"));
    w.append().set("IDNR", Value("000005")).set("NAME1", Value("Gelöscht"_cp)).mark_deleted();
  }

  // Export in a format, the table emptied, the file imported: every field
  // but the number comes back.
  void round_trip(const std::string& format) {
    addresses();
    const auto before = records();
    Result e = cmd({"export", "--format", format, "--ausgabe", (dir() / ("a." + format)).string()});
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.err, "4 Adressen ausgegeben.\n");
    empty_m01();
    Result i = cmd({"import", (dir() / ("a." + format)).string()});
    ASSERT_EQ(i.status, 0) << i.out << i.err;
    EXPECT_NE(i.out.find("Gelesen: 4, gespeichert: 4 (davon gekürzt: 0), abgewiesen: 0"),
              std::string::npos)
        << i.out;
    const auto after = records();
    ASSERT_EQ(after.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
      auto want = before[k + 1];  // the reserved record and the deleted one stay out
      want.erase("IDNR");
      auto got = after[k];
      EXPECT_EQ(got["IDNR"], "00000" + std::to_string(k + 1)) << "numbers from the counter on";
      got.erase("IDNR");
      EXPECT_EQ(got, want) << "record " << k + 1;
    }
  }
};

TEST_F(ExchangeTest, CsvRoundTripGivesBackEveryField) { round_trip("csv"); }
TEST_F(ExchangeTest, VCardRoundTripGivesBackEveryField) { round_trip("vcf"); }

TEST_F(ExchangeTest, CsvIsRfc4180WithTheFieldNamesAndTheValuesAsOnTheMasks) {
  addresses();
  Result e = cmd({"export", "--format", "csv"});
  ASSERT_EQ(e.status, 0) << e.err;
  const std::string& csv = e.out;
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "IDNR,NAME1,NAME2,STRASSE,LKZ,PLZ,ORT,ADRART,GEBDAT,GESCHL,ALPHKEY1,ALPHKEY2,NUMKEY1,"
            "NUMKEY2,DATKEY1,DATKEY2,TEL1,AN1,TEL2,AN2,TELX,DATEXP,MAILKZ,NOTIZ1,NOTIZ2,NOTIZ3,"
            "NOTIZ4,NOTIZ5,NOTIZ6,NOTIZ7,ANRFLAG,ANREDE1,ANREDE2,ANREDE3");
  EXPECT_NE(csv.find("\r\n000001,Müller-Lüdenscheidt-Großmannsß,\"Jürgen \"\"Jo\"\"; genannt, Jü\","
                     "\"Hauptstr. 1, Hinterhaus\",D,80331,München,KUN,12.04.1965,2,\"Golf,Reit\","
                     "\\back,-3.25,999999.99,31.12.2001,,"),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find("\r\n000004,Nurname,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\r\n"), std::string::npos);
  EXPECT_EQ(csv.find("000000"), std::string::npos) << "the reserved record stays out";
  EXPECT_EQ(csv.find("Gel"), std::string::npos) << "a deleted address stays out";
}

// Each address's UID is a random UUID, given once and kept in SYNC.DB
// (mode 0600): the same in every export, the sync's too, and never one
// that another installation would give as well.
TEST_F(ExchangeTest, CardUidIsARandomUuidKeptForTheAddress) {
  addresses();
  auto uids = [&] {
    Result e = cmd({"export", "--format", "vcard"});
    EXPECT_EQ(e.status, 0) << e.err;
    std::vector<std::string> out;
    for (std::size_t at = 0; (at = e.out.find("\r\nUID:", at)) != std::string::npos; ++at)
      out.push_back(e.out.substr(at + 6, e.out.find("\r\n", at + 2) - at - 6));
    return out;
  };
  const std::vector<std::string> first = uids();
  ASSERT_EQ(first.size(), 4u);
  for (const auto& u : first) {
    ASSERT_EQ(u.size(), 45u) << u;
    EXPECT_EQ(u.substr(0, 9), "urn:uuid:") << u;
    EXPECT_EQ(u[23], '4') << "version 4: " << u;
    for (std::size_t i = 9; i < u.size(); ++i)
      EXPECT_TRUE(u[i] == '-' || std::isxdigit(static_cast<unsigned char>(u[i]))) << u;
  }
  EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), first.size());
  EXPECT_EQ(uids(), first) << "kept, not given anew";
  struct stat st {};
  ASSERT_EQ(::stat((dir() / "SYNC.DB").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ExchangeTest, VCardCarriesNamesAddressTelephonesMailBirthdayNotesAndKind) {
  addresses();
  Result e = cmd({"export", "--format", "vcard"});
  ASSERT_EQ(e.status, 0) << e.err;
  const std::string& v = e.out;
  for (const char* line :
       {"BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:",
        "\r\nN:Müller-Lüdenscheidt-Großmannsß;Jürgen \"Jo\"\\; genannt\\, Jü;;;\r\n",
        "\r\nGENDER:M\r\n", "\r\nADR:;;Hauptstr. 1\\, Hinterhaus;München;;80331;D\r\n",
        "\r\nTEL;TYPE=home:+49 89 123456\r\n", "\r\nTEL;TYPE=work:089/654321\r\n",
        "\r\nEMAIL:jm@example.de\r\n", "\r\nBDAY:19650412\r\n", "\r\nCATEGORIES:KUN\r\n",
        "\r\nKIND:org\r\nFN:Baumarkt GmbH & Co. KG\r\n", "\r\nGENDER:F\r\n"})
    EXPECT_NE(v.find(line), std::string::npos) << line;
  // The sex on the card it belongs to: 2 is male, 1 female, the firm and
  // the name alone have none.
  // (The cards stand in record order: card n is address n; the UID is a
  // random one now.)
  auto card_of = [&](const std::string& idnr) {
    std::size_t at = std::string::npos;
    for (int i = 0; i < std::stoi(idnr); ++i) {
      at = v.find("BEGIN:VCARD", at == std::string::npos ? 0 : at + 1);
      if (at == std::string::npos) return std::string();
    }
    return v.substr(at, v.find("END:VCARD", at) - at);
  };
  const std::pair<const char*, const char*> sexes[] = {
      {"000001", "M"}, {"000002", "F"}, {"000003", ""}, {"000004", ""}};
  for (const auto& [idnr, sex] : sexes) {
    const std::string card = card_of(idnr);
    ASSERT_FALSE(card.empty()) << idnr;
    const std::size_t g = card.find("\r\nGENDER:");
    EXPECT_EQ(g == std::string::npos ? "" : card.substr(g + 9, card.find("\r\n", g + 2) - g - 9),
              sex)
        << idnr;
  }
  // The note: its lines, a blank one kept, then who answers each number;
  // on one line, as abook reads a note only to its first fold. Every other
  // line folded at 75 bytes.
  EXPECT_NE(v.find("\r\nNOTE:sagt \"Hallo\"\\; dann\\, Komma\\n\\nnach einer Leerzeile: äöüßÄÖÜ"
                   "\\n\\n\\n\\n1234567890123456789012345678901234567890\\n"
                   "Ansprech Telefon1 (+49 89 123456): Frau Öz\\n"
                   "Ansprech Telefon2 (089/654321): Zentrale\\; Empfang\r\n"),
            std::string::npos)
      << v;
  std::size_t start = 0;
  for (std::size_t end; (end = v.find("\r\n", start)) != std::string::npos; start = end + 2)
    if (v.compare(start, 5, "NOTE:") != 0) {
      EXPECT_LE(end - start, 75u) << v.substr(start, end - start);
    }
}

// The export and the sync's new cards write the table's fields through one
// writer: the same properties, the same kinds of number, for a person and
// a firm alike.
TEST_F(ExchangeTest, ExportAndSyncCardsWriteTheTablesFieldsAlike) {
  addresses();
  TableWriter(dir(), "M01")
      .append()
      .set("IDNR", Value("000006"))
      .set("NAME1", Value("Druckerei Ost"))
      .set("GESCHL", Value("3"))
      .set("TEL1", Value("0341 11"))
      .set("TEL2", Value("0341 12"))
      .set("TELX", Value("31234"))
      .set("GEBDAT", Value(Date::from_dbf("19990101")));
  Result e = cmd({"export", "--format", "vcard"});
  ASSERT_EQ(e.status, 0) << e.err;
  std::vector<std::string> names;
  for (const auto& f : address::m01_fields()) names.push_back(f.name);
  auto recs = records();  // in record order, as the cards; 000000 is never exported
  std::erase_if(recs, [](const auto& r) { return r.at("IDNR") == "000000"; });
  auto lines = [](const exchange::ParsedCard& c) {
    std::multiset<std::string> out;
    for (const auto& l : c.lines)
      if (l.prop.name == "FN" || l.prop.name == "ADR" || l.prop.name == "TEL" ||
          l.prop.name == "EMAIL" || l.prop.name == "CATEGORIES")
        out.insert(l.unfolded);
    return out;
  };
  std::size_t at = 0, n = 0;
  for (; (at = e.out.find("BEGIN:VCARD", at)) != std::string::npos; ++at, ++n) {
    ASSERT_LT(n, recs.size());
    const exchange::ParsedCard exported = exchange::parse_card(e.out.substr(at));
    ASSERT_EQ(exported.error, "");
    exchange::CardFields values = exchange::read_card_fields(exported, names);
    values["GESCHL"] = recs[n].at("GESCHL");
    const exchange::ParsedCard synced = exchange::parse_card(exchange::new_card(values, "u"));
    ASSERT_EQ(synced.error, "");
    EXPECT_EQ(lines(synced), lines(exported)) << recs[n].at("IDNR");
    for (const char* f : {"NAME1", "NAME2", "STRASSE", "ORT", "PLZ", "LKZ", "TEL1", "TEL2", "TELX",
                          "MAILKZ", "GEBDAT", "ADRART"})
      EXPECT_EQ(exchange::read_card_fields(synced, {f}), exchange::read_card_fields(exported, {f}))
          << recs[n].at("IDNR") << " " << f;
  }
  EXPECT_EQ(n, recs.size());
}

TEST_F(ExchangeTest, SelectionExportsTheRecordsOfTheSelectionTable) {
  {
    TableWriter w(dir(), "AUSWERT");
    w.append()
        .set("IDNR", Value("000007"))
        .set("NAME1", Value("Auswahl"))
        .set("GEBDAT", Value(Date::from_ymd(1970, 1, 2)));
    // a selection with blank criteria takes the maker's record too
    w.append().set("IDNR", Value("000000")).set("NAME1", Value("Hersteller"));
  }
  Result e = cmd({"export", "--auswahl", "--format=csv"});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.out.substr(0, e.out.find("\r\n")),
            "IDNR,NAME1,NAME2,STRASSE,LKZ,PLZ,ORT,ADRART,GEBDAT,GESCHL,ALPHKEY1,ALPHKEY2,NUMKEY1,"
            "NUMKEY2,DATKEY1,DATKEY2,ANREDE1,ANREDE2,ANREDE3");
  EXPECT_NE(e.out.find("\r\n000007,Auswahl,,,,,,,02.01.1970,"), std::string::npos) << e.out;
  // the maker's record is left out, as from the address table
  EXPECT_EQ(e.out.find("Hersteller"), std::string::npos) << e.out;
  EXPECT_EQ(e.err, "1 Adressen ausgegeben.\n");
  Result v = cmd({"export", "--auswahl", "--format=vcard"});
  ASSERT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out.find("Hersteller"), std::string::npos) << v.out;
  EXPECT_EQ(v.err, "1 Adressen ausgegeben.\n");
}

// New addresses get the numbers a new address on the masks gets: past the
// counter and past every number in the table (deleted ones too); the
// counter is saved; all seven index files know them; the salutation comes
// from the sex as the chooser would write it.
TEST_F(ExchangeTest, ImportNumbersThroughEveryIndexAndDerivesTheSalutation) {
  {
    TableWriter w(dir(), "M01");
    w.append().set("IDNR", Value("000041")).set("NAME1", Value("Alt")).mark_deleted();
    TableWriter p(dir(), "PARAMET");
    p.tables().replace("NR2", Value(40));
  }
  file("n.csv",
       "NAME1,NAME2,STRASSE,LKZ,PLZ,ORT,GESCHL\r\n"
       "Zander,Ute,Ahornweg 1,A,1010,Wien,1\r\n"
       "Yilmaz,Can,Birkenweg 2,CH,8001,Zürich,2\r\n"
       "Xaver AG,,Cedernweg 3,D,10115,Berlin,3\r\n"
       "Wolf,Kim,Dornweg 4,F,75001,Paris,\r\n");
  Result i = cmd({"import", (dir() / "n.csv").string()});
  ASSERT_EQ(i.status, 0) << i.out << i.err;
  EXPECT_EQ(counter(), 45);

  struct Want {
    const char* idnr;
    const char* anrflag;
    const char* anrede1;
    const char* anrede2;
  };
  const Want want[] = {{"000042", "1", "Frau", "Sehr geehrte Frau Zander,"},
                       {"000043", "0", "Herrn", "Sehr geehrter Herr Yilmaz,"},
                       {"000044", "4", "Firma", "Sehr geehrte Damen und Herren,"},
                       {"000045", "", "", ""}};
  auto recs = records();
  ASSERT_EQ(recs.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(recs[k]["IDNR"], want[k].idnr);
    EXPECT_EQ(recs[k]["ANRFLAG"], want[k].anrflag);
    EXPECT_EQ(recs[k]["ANREDE1"], want[k].anrede1);
    EXPECT_EQ(recs[k]["ANREDE2"], want[k].anrede2);
    EXPECT_EQ(recs[k]["ANREDE3"], "");
  }
  // Each index file, opened as the program opens it, finds each address.
  Tables t(dir());
  address::declare_m01_indexes(t);
  t.use("M01");
  const char* by_key[][4] = {{"000042", "000043", "000044", "000045"},
                             {"Zander", "Yilmaz", "Xaver AG", "Wolf"},
                             {"Ute", "Can", "", "Kim"},
                             {"Ahornweg 1", "Birkenweg 2", "Cedernweg 3", "Dornweg 4"},
                             {"A", "CH", "D", "F"},
                             {"1010", "8001", "10115", "75001"},
                             {"Wien", "Zürich", "Berlin", "Paris"}};
  for (std::size_t n = 0; n < 7; ++n) {
    t.set_index({std::string(address::description().indexes[n].file)});
    for (std::size_t k = 0; k < 4; ++k) {
      if (*by_key[n][k] == 0) continue;
      t.seek(text::from_utf8(by_key[n][k]));
      ASSERT_FALSE(t.eof()) << address::description().indexes[n].file << " " << by_key[n][k];
      EXPECT_EQ(text::trim(t.get("IDNR").text()), want[k].idnr);
    }
  }
  EXPECT_TRUE(t.take_rebuilt().empty()) << "the index files were current";
}

// An import large beside the table builds the index files anew at its end:
// the program finds all seven current, and each finds the new addresses.
TEST_F(ExchangeTest, LargeImportLeavesEveryIndexCurrent) {
  std::string csv = "NAME1,ORT\r\n";
  for (int i = 0; i < 2500; ++i)
    csv += "Name" + std::to_string(10000 + i) + ",Ort" + std::to_string(i % 7) + "\r\n";
  file("viele.csv", csv);
  Result i = cmd({"import", (dir() / "viele.csv").string()});
  ASSERT_EQ(i.status, 0) << i.out << i.err;
  EXPECT_EQ(counter(), 2500);
  Tables t(dir());
  address::declare_m01_indexes(t);
  t.use("M01");
  t.set_index(address::m01_index_files());
  EXPECT_TRUE(t.take_rebuilt().empty()) << "all seven current";
  t.go_bottom();
  EXPECT_EQ(t.get("IDNR").text(), "002500");
  t.set_index({"M012"});
  t.seek("Name12499");
  ASSERT_FALSE(t.eof());
  EXPECT_EQ(t.get("IDNR").text(), "002500");
  t.set_index({"M017"});
  t.seek("Ort6");
  ASSERT_FALSE(t.eof());
  EXPECT_EQ(t.get("IDNR").text(), "000007");
}

// As a phone writes it: version 2.1, quoted-printable UTF-8 with a soft
// line break, another card in Latin-1, one in Windows-1252 without CHARSET,
// a 3.0 card with a folded line and a display name only.
TEST_F(ExchangeTest, PhoneVCard21WithQuotedPrintableUmlautsImportsRight) {
  file("phone.vcf",
       "BEGIN:VCARD\r\nVERSION:2.1\r\n"
       "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen;;;\r\n"
       "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen M=C3=BCller\r\n"
       "TEL;CELL;PREF:+491701234567\r\nTEL;HOME:08912345\r\n"
       "ADR;HOME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;Stra=C3=9Fe "
       "1;M=C3=BCnchen;;80331;Deutsch=\r\nland\r\n"
       "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Gr=C3=BC=C3=9Fe=0D=0Azweite Zeile\r\n"
       "EMAIL;INTERNET:jm@example.de\r\nBDAY:1965-04-12\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:=D6zdemir;="
       "C4nne\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN:B\xE4r;J\xF6rg\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Hans-Peter Sch\r\n \xC3\xA4\r\n "
       "fer\r\nGENDER:M\r\nEND:VCARD\r\n"
       // 3.0 has no fallback for bytes that are no UTF-8: the charset decides
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN;CHARSET=ISO-8859-1:Gr\xFC\xDF;\xC4nne\r\nEND:VCARD\r\n");
  Result i = cmd({"import", (dir() / "phone.vcf").string()});
  ASSERT_EQ(i.status, 0) << i.out << i.err;
  auto r = records();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0]["NAME1"], "Müller");
  EXPECT_EQ(r[0]["NAME2"], "Jürgen");
  EXPECT_EQ(r[0]["STRASSE"], "Straße 1");
  EXPECT_EQ(r[0]["ORT"], "München");
  EXPECT_EQ(r[0]["PLZ"], "80331");
  EXPECT_EQ(r[0]["LKZ"], "D");
  EXPECT_EQ(r[0]["TEL1"], "08912345") << "the home number first";
  EXPECT_EQ(r[0]["TEL2"], "+491701234567");
  EXPECT_EQ(r[0]["MAILKZ"], "jm@example.de");
  EXPECT_EQ(r[0]["GEBDAT"], "19650412");
  EXPECT_EQ(r[0]["NOTIZ1"], "Grüße");
  EXPECT_EQ(r[0]["NOTIZ2"], "zweite Zeile");
  EXPECT_EQ(r[0]["ANRFLAG"], "") << "no sex given: no salutation";
  EXPECT_EQ(r[1]["NAME1"], "Özdemir");
  EXPECT_EQ(r[1]["NAME2"], "Änne");
  EXPECT_EQ(r[2]["NAME1"], "Bär");
  EXPECT_EQ(r[2]["NAME2"], "Jörg");
  EXPECT_EQ(r[3]["NAME1"], "Schäfer");
  EXPECT_EQ(r[3]["NAME2"], "Hans-Peter");
  EXPECT_EQ(r[3]["ANREDE2"], "Sehr geehrter Herr Schäfer,");
  EXPECT_EQ(r[4]["NAME1"], "Grüß");
  EXPECT_EQ(r[4]["NAME2"], "Änne");
}

// A CSV file as spreadsheets save it, with a byte order mark before its
// first column, NAME1: the column is known and read.
TEST_F(ExchangeTest, CsvWithAByteOrderMarkBeforeNAME1) {
  file("bom.csv", "\xEF\xBB\xBFNAME1,NAME2,ORT\r\nBohm,Ute,Bonn\r\n");
  Result i = cmd({"import", (dir() / "bom.csv").string()});
  ASSERT_EQ(i.status, 0) << i.out << i.err;
  auto r = records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["NAME1"], "Bohm");
  EXPECT_EQ(r[0]["NAME2"], "Ute");
  EXPECT_EQ(r[0]["ORT"], "Bonn");
}

// The last six-digit number is given out; the addresses after it are
// refused and counted, the counter stays at 999999.
TEST_F(ExchangeTest, LastNumberGivenOutAndTheNextRefused) {
  {
    TableWriter p(dir(), "PARAMET");
    p.tables().replace("NR2", Value(999998));
  }
  file("n.csv",
       "NAME1,NAME2,ORT\r\nGut,Letzte,Bonn\r\nZuviel,Erste,Bonn\r\nZuviel,Zweite,Bonn\r\n");
  Result i = cmd({"import", (dir() / "n.csv").string()});
  EXPECT_EQ(i.status, 1) << i.out << i.err;
  EXPECT_NE(i.out.find("2 Adressen abgewiesen: die Nummern bis 999999 sind vergeben."),
            std::string::npos)
      << i.out;
  EXPECT_NE(i.out.find("Gelesen: 3, gespeichert: 1 (davon gekürzt: 0), abgewiesen: 2"),
            std::string::npos)
      << i.out;
  auto r = records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["IDNR"], "999999");
  EXPECT_EQ(r[0]["NAME2"], "Letzte");
  EXPECT_EQ(counter(), 999999);
}

// Bad input, one case each: what is listed, what is counted, and that the
// good addresses beside it are stored whole and nothing of the bad one.
struct BadCase {
  const char* name;
  const char* file;
  std::string bytes;
  int status;
  int read, stored, cut, refused;
  const char* says;  // in the listing or the message
};

class BadInput : public ExchangeTest, public ::testing::WithParamInterface<BadCase> {};

const std::string kHead = "NAME1,NAME2,ORT\r\n";
const std::string kGood = "Gut,Erste,Bonn\r\n";
const std::string kGood2 = "Gut,Dritte,Bonn\r\n";
const std::string kCard = "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Gut;Karte;;;\r\nEND:VCARD\r\n";
const std::string kCard2 = "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Gut;Zweite;;;\r\nEND:VCARD\r\n";

TEST_P(BadInput, EndsInTheSummaryOrAMessageWithNothingHalfStored) {
  const BadCase& c = GetParam();
  std::filesystem::path p = dir() / c.file;
  if (std::string(c.file) == "verzeichnis")
    std::filesystem::create_directory(p);
  else
    file(c.file, c.bytes);
  Result i = cmd({"import", p.string()});
  EXPECT_EQ(i.status, c.status) << i.out << i.err;
  const std::string all = i.out + i.err;
  EXPECT_NE(all.find(c.says), std::string::npos) << all;
  if (c.read >= 0) {
    EXPECT_NE(i.out.find("Gelesen: " + std::to_string(c.read) + ", gespeichert: " +
                         std::to_string(c.stored) + " (davon gekürzt: " + std::to_string(c.cut) +
                         "), abgewiesen: " + std::to_string(c.refused)),
              std::string::npos)
        << i.out;
  }
  auto r = records();
  ASSERT_EQ(static_cast<int>(r.size()), std::max(c.stored, 0));
  for (auto& rec : r) EXPECT_EQ(rec["NAME1"].substr(0, 3), "Gut") << "only the good ones";
}

INSTANTIATE_TEST_SUITE_P(
    Exchange, BadInput,
    ::testing::Values(
        BadCase{"csv_missing_column", "a.csv", kHead + kGood + "Gut,Zweite\r\n" + kGood2, 1, 3, 2,
                0, 1, "Zeile 3: abgewiesen: 2 statt 3 Spalten"},
        BadCase{"csv_extra_column", "a.csv", kHead + "Gut,Zweite,Bonn,Extra\r\n" + kGood, 1, 2, 1,
                0, 1, "Zeile 2: abgewiesen: 4 statt 3 Spalten"},
        BadCase{"csv_field_of_10000", "a.csv", kHead + "Gut" + std::string(9997, 'x') + ",A,B\r\n",
                0, 1, 1, 1, 0, "Zeile 2: gekürzt: NAME1"},
        BadCase{"csv_broken_quote", "a.csv", kHead + kGood + "\"Schlecht,Hans,Bonn\r\nGut,X,Y\r\n",
                1, 2, 1, 0, 1, "Zeile 3: abgewiesen: Anführungszeichen"},
        BadCase{"vcard_without_end", "a.vcf",
                kCard + "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Schlecht;;;;\r\n" + kCard2 +
                    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Schlecht;Ende;;;\r\n",
                1, 4, 2, 0, 2, "Zeile 5: abgewiesen: END:VCARD fehlt"},
        BadCase{"vcard_unknown_version", "a.vcf",
                "BEGIN:VCARD\r\nVERSION:5.0\r\nN:Schlecht;;;;\r\nEND:VCARD\r\n" + kCard, 1, 2, 1, 0,
                1, "Zeile 1: abgewiesen: unbekannte vCard-Version 5.0"},
        BadCase{"vcard_line_of_100000", "a.vcf",
                "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Gut;Lang;;;\r\nNOTE:" + std::string(100000, 'n') +
                    "\r\nEND:VCARD\r\n",
                0, 1, 1, 1, 0, "Zeile 1: gekürzt: NOTE"},
        BadCase{"empty_csv", "leer.csv", "", 1, 0, 0, 0, 0, "Die Datei ist leer."},
        BadCase{"empty_vcard", "leer.vcf", "", 1, 0, 0, 0, 0, "enthält keine vCard"},
        BadCase{"directory", "verzeichnis", "", 1, -1, 0, 0, 0,
                "ist ein Verzeichnis, keine Datei"}),
    [](const auto& info) { return std::string(info.param.name); });

// While the full-screen program runs in the directory it holds the help
// lines' table: both commands are refused, saying that the program works
// with the tables of that directory, and nothing is written.
TEST_F(ExchangeTest, RefusedWhileTheProgramHoldsTheTables) {
  file("n.csv", kHead + kGood);
  Tables program(dir());
  program.use("HFENSTER");
  for (auto args : {std::vector<std::string>{"export"},
                    std::vector<std::string>{"import", (dir() / "n.csv").string()}}) {
    Result r = cmd(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kontaktwart " + args[0] +
                         ": KONTAKTWART arbeitet bereits mit den Tabellen in " + dir().string() +
                         "\n");
    EXPECT_EQ(r.out, "") << "no data";
  }
  program.close_all();
  EXPECT_EQ(records().size(), 0u);
}

// A second data directory whose address table is a symbolic link to this
// one's: while the program works on the table here, an import there is
// refused by the lock of the linked file, and the table stays as it was.
TEST_F(ExchangeTest, RefusedInALinkedDirectoryWhileTheProgramHoldsTheTable) {
  file("n.csv", kHead + kGood);
  testing::TempDir other_tmp{"kw-linked"};
  const std::filesystem::path other = other_tmp.path();
  for (const auto& e : std::filesystem::directory_iterator(dir()))
    if (e.path().extension() == ".DBF" && e.path().filename() != "M01.DBF")
      std::filesystem::copy_file(e.path(), other / e.path().filename());
  std::filesystem::create_symlink(dir() / "M01.DBF", other / "M01.DBF");
  const std::string before = testing::read_bytes(dir() / "M01.DBF");

  Tables program(dir());
  program.use("M01");
  HeadlessTerminal no_screen;
  Runtime there(other, no_screen);
  register_program(there);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status =
      exchange::run_subcommand(there, {"import", (dir() / "n.csv").string()}, out, err);
  const std::string said = read_all(err);
  read_all(out);
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("KONTAKTWART arbeitet bereits mit den Tabellen in " + dir().string()),
            std::string::npos)
      << said << "(the directory of the linked file)";
  program.close_all();
  EXPECT_EQ(testing::read_bytes(dir() / "M01.DBF"), before);
}

TEST_F(ExchangeTest, WrongCallsHelpAndAFailedExportLeaveNoFile) {
  struct Call {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Call calls[] = {
      {{"export", "--help"},
       0,
       "Aufruf: kontaktwart export [--auswahl] [--format vcard|csv|csv-windows]"},
      {{"import", "--help"},
       0,
       "Aufruf: kontaktwart import [--format vcard|csv] [--verzeichnis VERZEICHNIS] DATEI"},
      {{"export", "--format", "xml"}, 2, "unbekanntes Format \"xml\""},
      {{"export", "--ausgabe"}, 2, "--ausgabe ohne Dateinamen"},
      {{"export", "--gibtsnicht"}, 2, "unbekanntes Argument \"--gibtsnicht\""},
      {{"import"}, 2, "welche Datei?"},
      {{"import", "a", "b"}, 2, "nur eine Datei"},
      {{"import", "/gibt/es/nicht.csv"},
       1,
       "/gibt/es/nicht.csv: Datei oder Verzeichnis nicht vorhanden"},
      {{"export", "--ausgabe", (dir() / "fehlt" / "a.vcf").string()}, 1, "nicht vorhanden"},
  };
  for (const Call& c : calls) {
    Result r = cmd(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
  }
  // A table that cannot be read: the message, and no half file left.
  std::filesystem::remove(dir() / "M01.DBF");
  Result r = cmd({"export", "--ausgabe", (dir() / "a.vcf").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Fehler in der Datei M01"), std::string::npos) << r.err;
  for (const auto& e : std::filesystem::directory_iterator(dir()))
    EXPECT_EQ(e.path().filename().string().rfind("a.vcf", 0), std::string::npos) << e.path();
}

}  // namespace
}  // namespace kw::testing
