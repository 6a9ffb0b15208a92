// The selection: the criteria typed into the form, the scan of the address
// table, what reaches AUSWERT.DBF, and the screens on the way.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "names/names.h"
#include "runtime/clock.h"
#include "runtime/table/table_error.h"
#include "selection/notice.h"
#include "tests/support/program_fixture.h"  // with the delivered table layouts
#include "tests/support/screen_expect.h"

namespace kw {
namespace {

using namespace kw::literals;
using testing::TableWriter;

constexpr int kF3 = key::fn(3);
constexpr int kF4 = key::fn(4);
constexpr int kF8 = key::fn(8);

// The criterion variables in the order the form edit visits them.
const std::vector<std::string> kFields = {
    "V_LKZ",    "V_PLZ",   "V_GESCHL", "V_GBDFL", "V_GEBDAT", "V_ADRART",
    "V_ALP1FL", "V_ALPH1", "V_ALP2FL", "V_ALPH2", "V_NUM1FL", "V_NUM1",
    "V_NUM2FL", "V_NUM2",  "V_DAT1FL", "V_DAT1",  "V_DAT2FL", "V_DAT2"};

struct Address {
  const char* idnr;
  const char* lkz;
  const char* plz;
  const char* geschl;
  const char* adrart;
  Date gebdat;
  const char* alph1;
  const char* alph2;
  double num1, num2;
  Date dat1, dat2;
  bool deleted = false;
};

Date ymd(int y, int m, int d) { return Date::from_ymd(y, m, d); }

// Each address differs from the others where a criterion looks. Record 8
// would pass nearly every case but is marked deleted; the reserved record
// 000000 (LKZ "D", PLZ "34567", GESCHL "3", keys blank) follows as the
// last record.
const std::vector<Address> kAddresses = {
    {"000001", "D", "80331", "1", "KUN", ymd(1950, 12, 31), "ABB", "", 0, 0, ymd(2099, 1, 1), {}},
    {"000002",
     "DK",
     "8000",
     "2",
     "LIE",
     ymd(1960, 1, 1),
     "AB",
     "XY",
     12.5,
     0,
     ymd(2000, 6, 15),
     {}},
    {"000003", "A", "81675", "1", "KU", ymd(1960, 1, 2), "ABC", "", -3, 1, {}, {}},
    {"000004", "CH", "7800", "3", "KUN", {}, "ABCD", "", 0, 0, {}, {}},
    {"000005", "D", "08115", "", "", {}, "ABD", "XY", 100, 0, {}, ymd(1985, 12, 24)},
    {"000006", "D", "80", "", "", {}, "", "", 0, 0, {}, {}},
    {"000007", "D", "80000", "1", "KUN", ymd(1950, 1, 1), "ABB", "XY", 0, 1, ymd(2099, 1, 1),
     ymd(1985, 12, 24), true},
};

class AuswertTest : public testing::ProgramTest {
 protected:
  AuswertTest() {
    TableWriter w(dir(), "M01");
    for (const Address& a : kAddresses) {
      w.append()
          .set("IDNR", Value(a.idnr))
          .set("NAME1", Value("Name " + std::string(a.idnr)))
          .set("LKZ", Value(a.lkz))
          .set("PLZ", Value(a.plz))
          .set("GESCHL", Value(a.geschl))
          .set("ADRART", Value(a.adrart))
          .set("GEBDAT", Value(a.gebdat))
          .set("ALPHKEY1", Value(a.alph1))
          .set("ALPHKEY2", Value(a.alph2))
          .set("DATKEY1", Value(a.dat1))
          .set("DATKEY2", Value(a.dat2))
          .set("ANREDE2", Value("Sehr geehrte " + std::string(a.idnr)));
      // the id 000006 keeps its numeric keys blank: a blank number counts as 0
      if (std::string(a.idnr) != "000006")
        w.set("NUMKEY1", Value(a.num1)).set("NUMKEY2", Value(a.num2));
      if (a.deleted) w.mark_deleted();
    }
  }

  // One form edit per criterion: F4, Return up to the field, the text,
  // PgDn to end the edit (the field is stored as it is left).
  void criteria(const std::vector<std::pair<std::string, std::string>>& set) {
    for (const auto& [var, typed] : set) {
      auto at = std::find(kFields.begin(), kFields.end(), var);
      ASSERT_NE(at, kFields.end()) << var;
      term().push(kF4);
      keys(key::kEnter, static_cast<int>(at - kFields.begin()));
      term().type(typed);
      term().push(key::kPgDn);
    }
  }

  // The IDNRs in AUSWERT.DBF, in record order, blank-separated.
  std::string selected() {
    Tables t(dir());
    t.use("AUSWERT");
    std::string out;
    for (t.go_top(); !t.eof(); t.skip())
      out += (out.empty() ? "" : " ") + text::trim(t.get("IDNR").text());
    return out;
  }
};

struct RuleCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> set;  // variable, keys typed
  const char* want;                                      // IDNRs copied, in order
};

class Rules : public AuswertTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(Rules, SelectExactlyTheseAddresses) {
  boot();
  criteria(GetParam().set);
  keys({kF3, 'x', kF8});
  ASSERT_TRUE(run(AUSWERT));
  EXPECT_EQ(selected(), GetParam().want);
}

// Blank values count as smaller than any text and any date; 0 for numbers.
INSTANTIATE_TEST_SUITE_P(
    Auswert, Rules,
    ::testing::Values(
        RuleCase{"all_blank", {}, "000001 000002 000003 000004 000005 000006 000000"},
        RuleCase{"plz_8", {{"V_PLZ", "8"}}, "000001 000002 000003 000006"},
        RuleCase{"plz_80", {{"V_PLZ", "80"}}, "000001 000002 000006"},
        RuleCase{"lkz_d", {{"V_LKZ", "D"}}, "000001 000002 000005 000006 000000"},
        RuleCase{"geschl_1", {{"V_GESCHL", "1"}}, "000001 000003"},
        RuleCase{"adrart_ku", {{"V_ADRART", "KU"}}, "000001 000003 000004"},
        RuleCase{"adrart_kun", {{"V_ADRART", "KUN"}}, "000001 000004"},
        // ABB, AB, ABC, ABCD, ABD and blank against ABC
        RuleCase{
            "alph_less", {{"V_ALP1FL", "<"}, {"V_ALPH1", "ABC"}}, "000001 000002 000006 000000"},
        RuleCase{"alph_equal", {{"V_ALP1FL", "="}, {"V_ALPH1", "ABC"}}, "000003 000004"},
        RuleCase{"alph_greater", {{"V_ALP1FL", ">"}, {"V_ALPH1", "ABC"}}, "000005"},
        RuleCase{"alph_less_blank", {{"V_ALP1FL", "<"}}, ""},
        RuleCase{"alph_greater_blank", {{"V_ALP1FL", ">"}}, ""},
        RuleCase{"alph_equal_blank",
                 {{"V_ALP1FL", "="}},
                 "000001 000002 000003 000004 000005 000006 000000"},
        RuleCase{"alph2_equal", {{"V_ALP2FL", "="}, {"V_ALPH2", "X"}}, "000002 000005"},
        // flags other than <, =, > leave their criterion out
        RuleCase{"other_flags",
                 {{"V_GBDFL", "x"},
                  {"V_ALP1FL", "!"},
                  {"V_ALPH1", "ZZZ"},
                  {"V_NUM1FL", "#"},
                  {"V_NUM1", "5"},
                  {"V_DAT2FL", "a"}},
                 "000001 000002 000003 000004 000005 000006 000000"},
        RuleCase{
            "num_equal_0", {{"V_NUM1FL", "="}, {"V_NUM1", "0"}}, "000001 000004 000006 000000"},
        RuleCase{"num_less_0", {{"V_NUM1FL", "<"}}, "000003"},
        RuleCase{"num_greater", {{"V_NUM1FL", ">"}, {"V_NUM1", "12.49"}}, "000002 000005"},
        RuleCase{"num2_greater", {{"V_NUM2FL", ">"}}, "000003"},
        // by the calendar: 31.12.50 is earlier than 01.01.60
        RuleCase{"gebdat_less",
                 {{"V_GBDFL", "<"}, {"V_GEBDAT", "010160"}},
                 "000001 000004 000005 000006 000000"},
        RuleCase{"gebdat_equal", {{"V_GBDFL", "="}, {"V_GEBDAT", "010160"}}, "000002"},
        RuleCase{"gebdat_greater", {{"V_GBDFL", ">"}, {"V_GEBDAT", "010160"}}, "000003"},
        // the start value of a date criterion is today
        RuleCase{"dat1_after_today", {{"V_DAT1FL", ">"}}, "000001"},
        RuleCase{"dat2_equal", {{"V_DAT2FL", "="}, {"V_DAT2", "241285"}}, "000005"},
        // AND of several
        RuleCase{"combined",
                 {{"V_LKZ", "D"}, {"V_PLZ", "8"}, {"V_ALP1FL", "<"}, {"V_ALPH1", "ABC"}},
                 "000001 000002 000006"}),
    [](const auto& info) { return std::string(info.param.name); });

// The progress figures reach the terminal when it is drawn, not with every
// record: each page drawn during the search is one that writing them for
// every record would have left (the number of a record examined beside the
// hits before it or with it, the rest of the page untouched), the record
// numbers grow, and the last figures are the totals. Every tick draws here.
TEST_F(AuswertTest, ProgressLineDrawnAsWritingItPerRecordLeavesIt) {
  constexpr int kLast = 700;
  {
    TableWriter w(dir(), "M01");
    for (int r = 9; r <= kLast; ++r) {
      char id[8];
      std::snprintf(id, sizeof id, "%06d", r);
      w.append().set("IDNR", Value(id)).set("PLZ", Value(r % 3 == 0 ? "81234" : "51234"));
    }
  }
  auto hits = [](int k) {  // hits among records 1 to k (record 7 is deleted)
    int n = 0;
    for (int r = 1; r <= k; ++r) n += r == 1 || r == 2 || r == 3 || r == 6 || (r > 8 && r % 3 == 0);
    return n;
  };
  boot();
  rt().display.set_interval(std::chrono::milliseconds(0));
  criteria({{"V_PLZ", "8"}});
  keys({kF3, 'x', kF8});
  term().record_draws();
  ASSERT_TRUE(run(AUSWERT));

  auto row = [](const Page& p, int r) {
    Screen s;
    s.page(0) = p;
    return text::to_utf8(s.row_text(r));
  };
  const auto& drawn = term().recorded();
  std::size_t first = 0;
  while (first < drawn.size() && row(drawn[first].page, 23).find("In Arbeit:") == std::string::npos)
    ++first;
  ASSERT_GT(first, 0u);
  ASSERT_LT(first, drawn.size());
  const Page base = drawn[first - 1].page;  // the help line of the search
  ASSERT_NE(row(base, 23).find("Hilfe 20"), std::string::npos);

  auto expected = [&](int k, int h) {
    Screen s;
    s.page(0) = base;
    s.set_color(rt().vars.text(var::FARBE3));
    char digits[16];
    s.say(23, 35, " In Arbeit: ");
    std::snprintf(digits, sizeof digits, "%7d", k);
    s.say(23, 46, digits);
    if (h > 0) {
      s.say(23, 58, " Gefunden: ");
      std::snprintf(digits, sizeof digits, "%10d", h);
      s.say(23, 68, digits);
    }
    return s.page(0);
  };
  int last_k = 0, last_h = 0, progress_draws = 0;
  for (std::size_t i = first; i < drawn.size(); ++i) {
    const std::string r23 = row(drawn[i].page, 23);
    if (r23.find("Es wurden") != std::string::npos) break;  // the result
    ASSERT_EQ(drawn[i].hold_ms, 0);
    const int k = std::stoi(r23.substr(46, 7));
    EXPECT_GT(k, last_k) << "draw " << i;
    const bool before = drawn[i].page == expected(k, hits(k - 1));
    const bool with = drawn[i].page == expected(k, hits(k));
    EXPECT_TRUE(before || with) << "draw " << i << ": |" << r23 << "|";
    last_k = k;
    last_h = with ? hits(k) : hits(k - 1);
    ++progress_draws;
  }
  EXPECT_GE(progress_draws, 5) << "drawn while the search runs, not only at its end";
  EXPECT_LT(progress_draws, kLast / 4) << "not drawn for every record";
  EXPECT_EQ(last_k, kLast);
  EXPECT_EQ(last_h, hits(kLast));
  const std::string ids = selected();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), ' ') + 1, hits(kLast));
}

// Every search appends; the criteria start blank again after each result.
TEST_F(AuswertTest, TwoSearchesAppendTwice) {
  boot();
  criteria({{"V_PLZ", "80"}});
  keys({kF3, 'x'});
  keys({kF3, 'x', kF8});  // the second search: blank criteria
  ASSERT_TRUE(run(AUSWERT));
  EXPECT_EQ(selected(),
            "000001 000002 000006 "
            "000001 000002 000003 000004 000005 000006 000000");

  // The 19 fields are those of the address; the other fields are not there.
  Tables t(dir());
  t.use("AUSWERT");
  t.go_to(2);
  EXPECT_EQ(t.get("PLZ").text(), "8000  ");
  EXPECT_EQ(t.get("LKZ").text(), "DK ");
  EXPECT_EQ(t.get("GEBDAT").date(), ymd(1960, 1, 1));
  EXPECT_EQ(t.get("NUMKEY1").number(), 12.5);
  EXPECT_EQ(t.get("DATKEY1").date(), ymd(2000, 6, 15));
  EXPECT_EQ(text::trim(t.get("ALPHKEY2").text()), "XY");
  EXPECT_EQ(text::trim(t.get("ANREDE2").text()), "Sehr geehrte 000002");
  EXPECT_EQ(text::trim(t.get("NAME1").text()), "Name 000002");
}

// The birth-date criterion is a birth date, the key dates are not: the
// same two year digits of "01.01.30" mean 1930 there and 2030 here, and a
// member born in 2010 is younger than "01.01.05".
TEST_F(AuswertTest, DateCriteriaTakeTheCenturyOfTheirKind) {
  TableWriter(dir(), "M01")
      .append()
      .set("IDNR", Value("000009"))
      .set("GEBDAT", Value(ymd(2010, 5, 3)))
      .set("DATKEY1", Value(ymd(2030, 1, 1)));
  boot();
  rt().form.today = [] { return ymd(2026, 12, 25); };
  criteria({{"V_GBDFL", ">"}, {"V_GEBDAT", "010105"}});
  keys({kF3, 'x'});
  criteria({{"V_DAT1FL", "="}, {"V_DAT1", "010130"}});
  keys({kF3, 'x'});
  criteria({{"V_GBDFL", ">"}, {"V_GEBDAT", "010130"}});
  keys({kF3, 'x', kF8});
  ASSERT_TRUE(run(AUSWERT));
  // born after 1930: 1950, 1960, 1960 and 2010
  EXPECT_EQ(selected(), "000009 000009 000001 000002 000003 000009");
}

// The form refuses an impossible date and keeps the cursor in the field
// until the date is one of the calendar.
TEST_F(AuswertTest, ImpossibleDateIsRefusedByTheForm) {
  boot();
  criteria({{"V_GBDFL", "="}});
  keys({kF4});
  keys(key::kEnter, 4);
  term().type("310260");  // 31 February: refused, the cursor stays
  keys({key::kHome});
  term().type("010160");
  keys({key::kPgDn, kF3, 'x', kF8});
  ASSERT_TRUE(run(AUSWERT));
  // Had 31.02.60 been taken, "010160" would have gone to the next field.
  EXPECT_EQ(selected(), "000002");
}

// Keys other than F3, F4 and F8 at the prompt change nothing; leaving
// closes both work areas and sets the exact switch off.
TEST_F(AuswertTest, PromptIgnoresOtherKeysAndLeavingCloses) {
  boot();
  rt().tables.set_exact(true);
  std::vector<Page> pages;
  probe().on_read = [&] { pages.push_back(rt().screen.page(0)); };
  keys({key::kEsc, key::kEnter, 'a', key::fn(2), key::fn(10), key::kPgDn, kF8});
  ASSERT_TRUE(run(AUSWERT));
  ASSERT_EQ(pages.size(), 7u);
  for (std::size_t i = 1; i < pages.size(); ++i) EXPECT_EQ(pages[i], pages[0]) << "after key " << i;
  EXPECT_EQ(reccount("AUSWERT"), 0u);
  for (int area : {1, 2}) {
    rt().tables.select(area);
    EXPECT_FALSE(rt().tables.is_open()) << "area " << area;
  }
  EXPECT_FALSE(rt().tables.exact_switch());
}

// A selection table of another make (fields in another order, a wider
// number, a shorter salutation) gets the addresses' values in its own
// layout.
TEST_F(AuswertTest, SelectionTableOfAnotherLayout) {
  std::vector<FieldInfo> fields = address::auswert_fields();
  std::reverse(fields.begin(), fields.end());
  for (FieldInfo& f : fields) {
    if (f.name == "NUMKEY1") f.width = 12, f.decimals = 3;
    if (f.name == "ANREDE2") f.width = 15;
  }
  Tables::create(dir() / "AUSWERT.DBF", fields);
  boot();
  criteria({{"V_PLZ", "80"}});
  keys({kF3, 'x', kF8});
  ASSERT_TRUE(run(AUSWERT));
  EXPECT_EQ(selected(), "000001 000002 000006");
  Tables t(dir());
  t.use("AUSWERT");
  t.go_to(2);
  EXPECT_EQ(t.get("NUMKEY1").number(), 12.5);
  EXPECT_EQ(t.get("ANREDE2").text(), "Sehr geehrte 00");
  EXPECT_EQ(text::trim(t.get("ANREDE1").text()), "") << "the field after it untouched";
  EXPECT_EQ(t.get("GEBDAT").date(), ymd(1960, 1, 1));
  EXPECT_EQ(t.get("PLZ").text(), "8000  ");
}

// An address table without a field the criteria need is refused when it
// is opened, before the selection or anything else can write to it.
TEST_F(AuswertTest, AddressTableWithoutACriterionField) {
  std::vector<FieldInfo> fields;
  for (const FieldInfo& f : address::m01_fields())
    if (f.name != "ALPHKEY2") fields.push_back(f);
  Tables::create(dir() / "M01.DBF", fields);
  const std::string before = testing::read_bytes(dir() / "M01.DBF");
  try {
    boot();
    ADD_FAILURE() << "opened";
  } catch (const TableError& e) {
    EXPECT_EQ(e.file(), "M01.DBF");
    EXPECT_EQ(
        e.reason(),
        "Feld ALPHKEY2 fehlt; gebraucht wird Text (C 10). Die Tabelle wurde nicht verändert.");
  }
  EXPECT_EQ(testing::read_bytes(dir() / "M01.DBF"), before);
}

// The prompt, the form being edited, and the result of a search.
TEST_F(AuswertTest, FormAndResultScreens) {
  boot();
  std::vector<Page> pages;
  probe().on_read = [&] { pages.push_back(rt().screen.page(0)); };
  keys({kF4});
  term().type("D");
  keys({key::kPgDn, kF3, 'x', kF8});
  ASSERT_TRUE(run(AUSWERT));
  ASSERT_EQ(pages.size(), 6u);  // prompt, two in the form, prompt, result, prompt
  Screen& s = rt().screen;
  const std::vector<std::string> frame = {
      "╔════════════════════════════════════════════╗           ╔═════════════════════╗",
      "║      (c) KONTAKTWART Datentechnik          ║           ║ *** S T A T U S *** ║",
      "║            K O N T A K T W A R T           ║           ║  AKTIVER ZWEIG   :  ║",
      "║            Version 1.0                     ║           ║  AUSWERTUNG         ║",
      "║                                            ║           ║  VORIGER ZWEIG   :  ║",
      "║          Dieses Programm ist ein           ║           ║  KEINER             ║",
      "╔══════════════════════════════════════════════════════════════════════════════╗",
      "║ Folgende Felder sind bei der Suche 'Und-verknüpft'. Sie können sie explizit  ║",
      "║ oder als Teilstring angeben. (Eine 8 in Plz bewirkt das suchen aller Adres-  ║",
      "║ sen, die im Plz-Gebiet 8 liegen.                                             ║",
      "║ ---------------------------------------------------------------------------- ║",
      "║                                                                              ║"};
  auto screen = [&](std::vector<std::string> rows) {
    rows.insert(rows.begin(), frame.begin(), frame.end());
    return rows;
  };
  s.page(0) = pages[0];
  EXPECT_TRUE(testing::screen_is(
      s, screen({"║ Lkz [   ]     Plz [      ]             Geschlecht    [ ]                     ║",
                 "║                                                                              ║",
                 "║ Geburtsdatum  [ ] [  .  .  ]           Adressart     [   ]                   ║",
                 "║                                                                              ║",
                 "║ Alphakey1     [ ] [          ]         Alphakey2     [ ] [          ]        ║",
                 "║                                                                              ║",
                 "║ Numkey1       [ ] [          .  ]      Numkey2       [ ] [          .  ]     ║",
                 "║                                                                              ║",
                 "║ Datkey1       [ ] [  .  .  ]           Datkey2       [ ] [  .  .  ]          ║",
                 "║                                                                              ║",
                 "╚══════════════════════════════════════════════════════════════════════════════╝",
                 " Hilfe 19 oben", " Hilfe 19 unten"})));
  EXPECT_EQ(testing::row_attrs(s, 12, 0, 8), "0D 0D 0D 0D 0D 0D 0D 0D");
  EXPECT_EQ(testing::row_attrs(s, 23, 1, 3), "58 58");

  // In the form: the start values, today's date for the three dates; the
  // form as edited, with the country code typed, and the two bottom rows.
  const std::string today = clock::today().dmy();
  auto edited = [&](const std::string& lkz, const std::string& row23, const std::string& row24) {
    return screen(
        {"║ Lkz [" + lkz + "]     Plz [      ]             Geschlecht    [ ]                     ║",
         "║                                                                              ║",
         "║ Geburtsdatum  [ ] [" + today + "]           Adressart     [   ]                   ║",
         "║                                                                              ║",
         "║ Alphakey1     [ ] [          ]         Alphakey2     [ ] [          ]        ║",
         "║                                                                              ║",
         "║ Numkey1       [ ] [         0.00]      Numkey2       [ ] [         0.00]     ║",
         "║                                                                              ║",
         "║ Datkey1       [ ] [" + today + "]           Datkey2       [ ] [" + today +
             "]          ║",
         "║                                                                              ║",
         "╚══════════════════════════════════════════════════════════════════════════════╝", row23,
         row24});
  };
  s.page(0) = pages[1];
  EXPECT_TRUE(testing::screen_is(s, edited("   ", " Hilfe 21 oben", " Hilfe 21 unten")));
  EXPECT_EQ(testing::row_attrs(s, 12, 6, 11), "0D 09 09 09 0D") << "fields in FARBE5";

  // The result: 71 characters on row 23; the tail of the hit count stays.
  s.page(0) = pages[4];
  EXPECT_TRUE(testing::screen_is(
      s, edited("D  ",
                "  Es wurden          5 Einträge gefunden.                                    5",
                "  Weiter mit beliebiger Taste...")));
  EXPECT_EQ(testing::row_attrs(s, 23, 71, 78), "58 58 58 58 58 58 58");

  // After the result a blank form again.
  s.page(0) = pages[5];
  EXPECT_EQ(text::to_utf8(s.row_text(12)),
            "║ Lkz [   ]     Plz [      ]             Geschlecht    [ ]                     ║");
}

// The selection table takes two more records, then the disk is full (a
// file size limit stands in for it): the search ends with a notice that
// names the file and the reason, and counts only what was copied.
TEST_F(AuswertTest, FullSelectionTableEndsTheSearchWithANotice) {
  boot();
  std::size_t reclen = 1;
  for (const FieldInfo& f : address::auswert_fields()) reclen += static_cast<std::size_t>(f.width);
  const auto empty_size = std::filesystem::file_size(dir() / "AUSWERT.DBF");
  const rlim_t limit = empty_size + 2 * reclen;

  std::vector<Page> pages;
  probe().on_read = [&] { pages.push_back(rt().screen.page(0)); };
  keys({kF3, 'y', 'x', kF8});
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = limit;
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool returned = run(AUSWERT);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(returned);
  ASSERT_EQ(pages.size(), 4u);  // prompt, notice, result, prompt

  Screen& s = rt().screen;
  s.page(0) = pages[1];
  auto at = [&](int r, int c, int n) {
    return text::to_utf8(
        s.row_text(r).substr(static_cast<std::size_t>(c), static_cast<std::size_t>(n)));
  };
  EXPECT_EQ(at(3, 21, 25), "S Y S T E M M E L D U N G");
  const std::vector<std::string> lines = {"Die Adresse konnte nicht in die Auswertung  ",
                                          "übernommen werden; die Suche ist beendet.   ",
                                          "Datei: AUSWERT.DBF                          ",
                                          "Grund: Schreibfehler: Datei zu groß         ",
                                          "                                            ",
                                          "Gezählt sind nur die übernommenen Adressen. ",
                                          "                                            ",
                                          "Weiter mit beliebiger Taste.                "};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(at(4 + i, 20, 44), lines[static_cast<std::size_t>(i)]);
  // behind the notice the progress line: seven hits found, two copied
  EXPECT_EQ(text::trim_right(text::to_utf8(s.row_text(23))),
            " Hilfe 20 oben                      In Arbeit:      8      Gefunden:         7");

  s.page(0) = pages[2];
  EXPECT_EQ(at(23, 1, 40), " Es wurden          2 Einträge gefunden.");
  EXPECT_EQ(text::trim_right(at(23, 0, 80)),
            "  Es wurden          2 Einträge gefunden.                                    2")
      << "the progress line's count is the result's";
  EXPECT_EQ(selected(), "000001 000002");
  EXPECT_EQ(std::filesystem::file_size(dir() / "AUSWERT.DBF"), limit)
      << "two whole records and the end byte, nothing half-written";
}

}  // namespace
}  // namespace kw
