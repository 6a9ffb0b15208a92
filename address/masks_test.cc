// The five address pages through the shell: the stack at module start, a
// record on each page in front, and edits that reach the table and its
// indexes at once.
#include "address/masks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/address_fixture.h"

namespace kw {
namespace {

using MasksTest = testing::AddressTest;
using namespace kw::literals;

// Pages 5 to 1 drawn at module start, the last one first: the border and
// title of every page behind stay visible above and left of the next, and
// the search field of key 1 waits on page 1's IDNR slot.
TEST_F(MasksTest, StackedPagesAtModuleStart) {
  start();
  fkey(8);
  EXPECT_TRUE(run_module());
  // start
  EXPECT_SCREEN(shot(0),
                {"╔════════════════════════════════════════════╗           ╔═════════════════════╗",
                 "║      (c) KONTAKTWART Datentechnik          ║           ║ *** S T A T U S *** ║",
                 "║            K O N T A K T W A R T           ║           ║  AKTIVER ZWEIG   :  ║",
                 "║            Version 1.0                     ║           ║  DATENPFLEGE        ║",
                 "║   ╔════════════════════════════════════════════╗       ║  VORIGER ZWEIG   :  ║",
                 "║   ║ O P T I O N E N                            ║       ║  KEINER             ║",
                 "║   ║ ╔════════════════════════════════════════════╗     ╚═════════════════════╝",
                 "║   ║ ║ N O T I Z E N                              ║",
                 "║   ║ ║ ╔════════════════════════════════════════════╗",
                 "║   ║ ║ ║ T E L E F O N / T E L E X                  ║",
                 "╚═══║ ║ ║ ╔════════════════════════════════════════════╗",
                 "    ║ ║ ║ ║ P E R S Ö N L I C H E   D A T E N          ║",
                 "    ║ ║ ║ ║ ╔════════════════════════════════════════════╗",
                 "    ║ ║ ║ ║ ║ A N S C H R I F T                          ║",
                 "    ╚═║ ║ ║ ║ IDNR      [      ]         Adressart [   ] ║",
                 "      ║ ║ ║ ║                                            ║",
                 "      ╚═║ ║ ║ Nachname  [                              ] ║",
                 "        ║ ║ ║ Vorname   [                              ] ║",
                 "        ╚═║ ║ Anrede    [ ]                              ║",
                 "          ║ ║ Strasse   [                              ] ║",
                 "          ╚═║ Lkz/Plz   [   -      ]                     ║",
                 "            ║ Ort       [                              ] ║",
                 "            ╚════════════════════════════════════════════╝",
                 " Hilfe 5 oben",
                 " Hilfe 5 unten"});
  // the titles in FARBE6, the page lines in FARBE5
  EXPECT_EQ(testing::row_attrs(shot(0), 13, 14, 17), "0B 0B 0B");
  EXPECT_EQ(testing::row_attrs(shot(0), 5, 6, 9), "0B 0B 0B");
  EXPECT_EQ(testing::row_attrs(shot(0), 16, 14, 17), "09 09 09");
}

// A record found by its surname shows on page 1; Up brings pages 2, 3, 4
// and 5 in front in turn, each with the record's fields in its slots (the
// empty date as "  .  .  ", numbers in nine places with two decimals) and
// page 5 with its two option lines only.
TEST_F(MasksTest, ARecordOnEachPageInFront) {
  berg();
  start();
  find_berg();
  push(key::kUp, 4);
  fkey(8);
  EXPECT_TRUE(run_module());
  ASSERT_EQ(shots.size(), 11u);
  // mask1
  EXPECT_SCREEN(shot(6),
                {"╔════════════════════════════════════════════╗           ╔═════════════════════╗",
                 "║      (c) KONTAKTWART Datentechnik          ║           ║ *** S T A T U S *** ║",
                 "║            K O N T A K T W A R T           ║           ║  AKTIVER ZWEIG   :  ║",
                 "║            Version 1.0                     ║           ║  DATENPFLEGE        ║",
                 "║   ╔════════════════════════════════════════════╗       ║  VORIGER ZWEIG   :  ║",
                 "║   ║ O P T I O N E N                            ║       ║  KEINER             ║",
                 "║   ║ ╔════════════════════════════════════════════╗     ╚═════════════════════╝",
                 "║   ║ ║ N O T I Z E N                              ║",
                 "║   ║ ║ ╔════════════════════════════════════════════╗",
                 "║   ║ ║ ║ T E L E F O N / T E L E X                  ║",
                 "╚═══║ ║ ║ ╔════════════════════════════════════════════╗",
                 "    ║ ║ ║ ║ P E R S Ö N L I C H E   D A T E N          ║",
                 "    ║ ║ ║ ║ ╔════════════════════════════════════════════╗",
                 "    ║ ║ ║ ║ ║ A N S C H R I F T                          ║",
                 "    ╚═║ ║ ║ ║ IDNR      [000001]         Adressart [KUN] ║",
                 "      ║ ║ ║ ║                                            ║",
                 "      ╚═║ ║ ║ Nachname  [Berg                          ] ║",
                 "        ║ ║ ║ Vorname   [Vera                          ] ║",
                 "        ╚═║ ║ Anrede    [1]                              ║",
                 "          ║ ║ Strasse   [Lindenweg 4                   ] ║",
                 "          ╚═║ Lkz/Plz   [D  -80331 ]                     ║",
                 "            ║ Ort       [München                       ] ║",
                 "            ╚════════════════════════════════════════════╝",
                 " Hilfe 2 oben",
                 " Hilfe 2 unten"});
  // mask2
  EXPECT_SCREEN(shot(7),
                {"╔════════════════════════════════════════════╗           ╔═════════════════════╗",
                 "║      (c) KONTAKTWART Datentechnik          ║           ║ *** S T A T U S *** ║",
                 "║            K O N T A K T W A R T           ║           ║  AKTIVER ZWEIG   :  ║",
                 "║            Version 1.0                     ║           ║  DATENPFLEGE        ║",
                 "║   ╔════════════════════════════════════════════╗       ║  VORIGER ZWEIG   :  ║",
                 "║   ║ O P T I O N E N                            ║       ║  KEINER             ║",
                 "║   ║ ╔════════════════════════════════════════════╗     ╚═════════════════════╝",
                 "║   ║ ║ N O T I Z E N                              ║",
                 "║   ║ ║ ╔════════════════════════════════════════════╗",
                 "║   ║ ║ ║ T E L E F O N / T E L E X                  ║",
                 "╚═══║ ║ ║ ╔════════════════════════════════════════════╗",
                 "    ║ ║ ║ ║ P E R S Ö N L I C H E   D A T E N          ║",
                 "    ║ ║ ║ ║                                            ║═╗",
                 "    ║ ║ ║ ║ Adressart  [KUN]                           ║ ║",
                 "    ╚═║ ║ ║ Geb.-Dat.  [07.03.60]                      ║ ║",
                 "      ║ ║ ║ Geschlecht [1]    (1 = weibl.  2 = männl.  ║ ║",
                 "      ╚═║ ║                    3 = Firma)              ║ ║",
                 "        ║ ║ AlphKey1 [Kundin    ] AlphKey2 [Golf      ]║ ║",
                 "        ╚═║ NumKey1  [    12.50]  NumKey2  [    -3.25] ║ ║",
                 "          ║ DatumKey1 [01.02.99]  DatumKey2 [  .  .  ] ║ ║",
                 "          ╚════════════════════════════════════════════╝ ║",
                 "            ║ Ort       [München                       ] ║",
                 "            ╚════════════════════════════════════════════╝",
                 " Hilfe 12 oben",
                 " Hilfe 12 unten"});
  // mask3
  EXPECT_SCREEN(shot(8),
                {"╔════════════════════════════════════════════╗           ╔═════════════════════╗",
                 "║      (c) KONTAKTWART Datentechnik          ║           ║ *** S T A T U S *** ║",
                 "║            K O N T A K T W A R T           ║           ║  AKTIVER ZWEIG   :  ║",
                 "║            Version 1.0                     ║           ║  DATENPFLEGE        ║",
                 "║   ╔════════════════════════════════════════════╗       ║  VORIGER ZWEIG   :  ║",
                 "║   ║ O P T I O N E N                            ║       ║  KEINER             ║",
                 "║   ║ ╔════════════════════════════════════════════╗     ╚═════════════════════╝",
                 "║   ║ ║ N O T I Z E N                              ║",
                 "║   ║ ║ ╔════════════════════════════════════════════╗",
                 "║   ║ ║ ║ T E L E F O N / T E L E X                  ║",
                 "╚═══║ ║ ║                                            ║═╗",
                 "    ║ ║ ║ Telefon1  [089 123456                    ] ║ ║",
                 "    ║ ║ ║ Ansprech  [selbst                        ] ║═══╗",
                 "    ║ ║ ║ Telefon2  [089 654321                    ] ║   ║",
                 "    ╚═║ ║ Ansprech  [Büro                          ] ║N] ║",
                 "      ║ ║ Telex     [5 21234                       ] ║   ║",
                 "      ╚═║ Datex-P   [45890012                      ] ║ ] ║",
                 "        ║ Mailboxkz.[VBERG                         ] ║ ] ║",
                 "        ╚════════════════════════════════════════════╝   ║",
                 "          ║ ║ Strasse   [Lindenweg 4                   ] ║",
                 "          ╚═║ Lkz/Plz   [D  -80331 ]                     ║",
                 "            ║ Ort       [München                       ] ║",
                 "            ╚════════════════════════════════════════════╝",
                 " Hilfe 12 oben",
                 " Hilfe 12 unten"});
  // mask4
  EXPECT_SCREEN(shot(9),
                {"╔════════════════════════════════════════════╗           ╔═════════════════════╗",
                 "║      (c) KONTAKTWART Datentechnik          ║           ║ *** S T A T U S *** ║",
                 "║            K O N T A K T W A R T           ║           ║  AKTIVER ZWEIG   :  ║",
                 "║            Version 1.0                     ║           ║  DATENPFLEGE        ║",
                 "║   ╔════════════════════════════════════════════╗       ║  VORIGER ZWEIG   :  ║",
                 "║   ║ O P T I O N E N                            ║       ║  KEINER             ║",
                 "║   ║ ╔════════════════════════════════════════════╗     ╚═════════════════════╝",
                 "║   ║ ║ N O T I Z E N                              ║",
                 "║   ║ ║                                            ║═╗",
                 "║   ║ ║ [Erste Notiz                             ] ║ ║",
                 "╚═══║ ║ [                                        ] ║═══╗",
                 "    ║ ║ [                                        ] ║   ║",
                 "    ║ ║ [                                        ] ║═════╗",
                 "    ║ ║ [                                        ] ║     ║",
                 "    ╚═║ [                                        ] ║KUN] ║",
                 "      ║ [Letzte Notiz                            ] ║     ║",
                 "      ╚════════════════════════════════════════════╝   ] ║",
                 "        ║ ║ ║ Vorname   [Vera                          ] ║",
                 "        ╚═║ ║ Anrede    [1]                              ║",
                 "          ║ ║ Strasse   [Lindenweg 4                   ] ║",
                 "          ╚═║ Lkz/Plz   [D  -80331 ]                     ║",
                 "            ║ Ort       [München                       ] ║",
                 "            ╚════════════════════════════════════════════╝",
                 " Hilfe 12 oben",
                 " Hilfe 12 unten"});
  // mask5
  EXPECT_SCREEN(shot(10),
                {"╔════════════════════════════════════════════╗           ╔═════════════════════╗",
                 "║      (c) KONTAKTWART Datentechnik          ║           ║ *** S T A T U S *** ║",
                 "║            K O N T A K T W A R T           ║           ║  AKTIVER ZWEIG   :  ║",
                 "║            Version 1.0                     ║           ║  DATENPFLEGE        ║",
                 "║   ╔════════════════════════════════════════════╗       ║  VORIGER ZWEIG   :  ║",
                 "║   ║ O P T I O N E N                            ║       ║  KEINER             ║",
                 "║   ║                                            ║═╗     ╚═════════════════════╝",
                 "║   ║      Adresse an Sonderdatei übergeben      ║ ║",
                 "║   ║      Adresse an Textverarbeitung           ║═══╗",
                 "║   ║                                            ║   ║",
                 "╚═══║                                            ║═════╗",
                 "    ║                                            ║     ║",
                 "    ║                                            ║═══════╗",
                 "    ║                                            ║       ║",
                 "    ╚════════════════════════════════════════════╝ [KUN] ║",
                 "      ║ ║ ║ ║                                            ║",
                 "      ╚═║ ║ ║ Nachname  [Berg                          ] ║",
                 "        ║ ║ ║ Vorname   [Vera                          ] ║",
                 "        ╚═║ ║ Anrede    [1]                              ║",
                 "          ║ ║ Strasse   [Lindenweg 4                   ] ║",
                 "          ╚═║ Lkz/Plz   [D  -80331 ]                     ║",
                 "            ║ Ort       [München                       ] ║",
                 "            ╚════════════════════════════════════════════╝",
                 " Hilfe 15 oben",
                 " Hilfe 15 unten"});
}

// F4 on page 1 changes the surname; the salutation key kept ("1") derives
// its texts from the new name; F4 on page 4 fills the note lines in their
// order. Every field is in the table as soon as its edit ends, and the
// surname index has followed without being rebuilt.
TEST_F(MasksTest, EditsReachTheTableAndItsIndexesAtOnce) {
  berg();
  start();
  find_berg();
  fkey(4);
  term().type("Adler");
  push(key::kCtrlW);  // name group
  push(key::kCtrlW);  // salutation key kept
  push(key::kCtrlW);  // address group
  push(key::kUp, 3);  // page 4
  fkey(4);
  const std::vector<std::string> notes = {
      "Erste Notiz, neu", "zwei", "drei", "vier", "fünf", "sechs", "Letzte Notiz, neu"};
  for (const std::string& n : notes) {
    term().type(text::from_utf8(n));
    push(key::kEnter);
  }
  fkey(8);
  EXPECT_TRUE(run_module());

  EXPECT_EQ(field("M01", 1, "NAME1"), "Adler");
  EXPECT_EQ(field("M01", 1, "ANREDE1"), "Frau");
  EXPECT_EQ(field("M01", 1, "ANREDE2"), "Sehr geehrte Frau Adler,");
  for (size_t i = 0; i < notes.size(); ++i)
    EXPECT_EQ(field("M01", 1, "NOTIZ" + std::to_string(i + 1)), notes[i]);

  Tables t(dir());
  t.use("M01");
  t.set_index({"M012"});
  EXPECT_TRUE(t.take_rebuilt().empty()) << "the surname index was kept current";
  t.seek("Adler");
  EXPECT_TRUE(t.found());
  EXPECT_EQ(t.recno(), 1u);
  t.seek("Berg");
  EXPECT_FALSE(t.found());
}

// However the name group is left (PgDn here), page 1's edit goes on through
// the salutation key, with its table beside it, and the address group.
TEST_F(MasksTest, LeavingTheNameGroupWithPgDnStillLeadsThroughKeyAndAddress) {
  berg();
  start();
  find_berg();
  fkey(4);
  push(key::kPgDn);  // name group
  term().type("4");  // the key fills its field
  push(key::kPgDn);  // address group
  fkey(8);
  EXPECT_TRUE(run_module());
  ASSERT_EQ(shots.size(), 11u);
  EXPECT_EQ(text::trim_right(text::to_utf8(shot(8).row_text(2).substr(35))),
            "║       A N R E D E S C H L Ü S S E L       ║");
  EXPECT_EQ(text::to_utf8(shot(9).row_text(18).substr(24, 3)), "[4]")
      << "the table gone, the new key";
  EXPECT_EQ(field("M01", 1, "ANRFLAG"), "4");
  EXPECT_EQ(field("M01", 1, "ANREDE1"), "Firma");
  EXPECT_EQ(field("M01", 1, "ANREDE2"), "Sehr geehrte Damen und Herren,");
}

// Mask 1 stays visible beside masks 4 and 5: after an edit on mask 2 it
// shows the address kind as now stored, as in the page image before the
// edit with nothing else changed.
TEST_F(MasksTest, MaskOneBesideTheLaterMasksShowsTheEditOfMaskTwo) {
  berg();
  start();
  find_berg();
  push(key::kUp, 3);    // page 4: the picture before
  push(key::kDown, 2);  // page 2
  fkey(4);
  term().type("NEW");  // Adressart, full: on to the birth date
  fkey(6);             // the edit ends
  push(key::kUp, 2);   // page 4 again
  fkey(8);
  EXPECT_TRUE(run_module());
  ASSERT_EQ(shots.size(), 19u);
  Page want = shots[9];
  for (int i = 0; i < 3; ++i) want[static_cast<size_t>((14 * 80 + 52 + i) * 2)] = "NEW"[i];
  std::string differ;
  for (size_t i = 0; i < want.size(); ++i)
    if (shots[18][i] != want[i]) differ += " " + std::to_string(i);
  EXPECT_EQ(differ, "") << "bytes of the page image";
  EXPECT_EQ(text::trim_right(text::to_utf8(shot(18).row_text(14))),
            "    ╚═║ [                                        ] ║NEW] ║");
  EXPECT_EQ(field("M01", 1, "ADRART"), "NEW");
}

// The notice of an impossible date comes back to the work area and the
// colours of the form edit, also where SELBER names no work area.
TEST_F(MasksTest, ImpossibleDateNoticeKeepsWorkAreaAndColours) {
  boot();
  rt().vars.set(var::SELBER, "");
  rt().tables.select(2);
  rt().screen.set_color("14/1");
  rt().screen.say(20, 0, "davor");
  const Page before = rt().screen.page(0);
  const Colors colors = rt().screen.colors();
  std::string told;
  probe().on_read = [&] { told = text_at(5, 20, 44); };
  term().push('x');
  ASSERT_TRUE(run([](Runtime& r) { r.form.on_bad_date("31.02.99"); }));
  EXPECT_EQ(text::trim(told), "Kein gültiges Datum: 31.02.99");
  EXPECT_EQ(rt().tables.current(), 2);
  EXPECT_TRUE(rt().screen.page(0) == before);
  EXPECT_EQ(rt().screen.colors().standard, colors.standard);
  EXPECT_EQ(str("SELBER"), "");
}

// Page 2 names the kind of each date: the same two year digits give a
// birth date in the past and a key date in the hundred years that end
// twenty years from now.
TEST_F(MasksTest, DatesOfPageTwoTakeTheCenturyOfTheirKind) {
  berg();
  start();
  rt().form.today = [] { return Date::from_ymd(2026, 12, 25); };
  find_berg();
  push(key::kUp);  // page 2
  fkey(4);
  push(key::kEnter);      // Adressart
  term().type("010130");  // Geb.-Dat., full: on to the next field
  push(key::kEnter, 5);   // Geschlecht, the alpha and numeric keys
  term().type("010130");  // DatumKey1
  term().type("010147");  // DatumKey2, full: the edit ends
  fkey(8);
  EXPECT_TRUE(run_module());
  rt().tables.close_all();
  Tables t(dir());
  t.use("M01");
  t.go_to(1);
  EXPECT_EQ(t.get("GEBDAT").date(), Date::from_ymd(1930, 1, 1));
  EXPECT_EQ(t.get("DATKEY1").date(), Date::from_ymd(2030, 1, 1));
  EXPECT_EQ(t.get("DATKEY2").date(), Date::from_ymd(1947, 1, 1));
}

// An impossible birth date is told in the notice box; after a key the
// screen is as it was, the date as typed in its field, and the cursor at
// the field's start, where the date is typed anew.
TEST_F(MasksTest, ImpossibleDateToldAndTypedAnewFromTheStart) {
  berg();
  start();
  rt().form.today = [] { return Date::from_ymd(2026, 12, 25); };
  struct Seen {
    Page page;
    int row, col;
  };
  std::vector<Seen> seen;
  probe().on_read = [&] {
    seen.push_back({rt().screen.page(0), rt().screen.row(), rt().screen.col()});
  };
  find_berg();
  push(key::kUp);  // page 2
  fkey(4);
  push(key::kEnter);      // Adressart
  term().type("310299");  // Geb.-Dat.: 31 February
  term().type("x");       // the notice's key
  term().type("280299");
  push(key::kPgDn);
  fkey(8);
  EXPECT_TRUE(run_module());

  size_t n = 0;  // the key read under the notice
  for (; n < seen.size(); ++n) {
    rt().screen.page(0) = seen[n].page;
    if (text::to_utf8(rt().screen.row_text(3)).find("S Y S T E M M E L D U N G") !=
        std::string::npos)
      break;
  }
  ASSERT_LT(n + 1, seen.size()) << "no notice";
  EXPECT_EQ(text::trim(text_at(5, 20, 44)), "Kein gültiges Datum: 31.02.99");
  // before the last digit, with the last digit; the cursor at the start
  Page before = seen[n - 1].page;
  EXPECT_EQ(seen[n - 1].row, 14);
  EXPECT_EQ(seen[n - 1].col, 31);
  before[static_cast<size_t>((14 * 80 + 31) * 2)] = '9';
  EXPECT_TRUE(seen[n + 1].page == before) << "the screen as it was before the notice";
  EXPECT_EQ(seen[n + 1].row, 14);
  EXPECT_EQ(seen[n + 1].col, 24);
  rt().screen.page(0) = seen[n + 1].page;
  EXPECT_EQ(text_at(14, 23, 10), "[31.02.99]");

  rt().tables.close_all();
  Tables t(dir());
  t.use("M01");
  t.go_to(1);
  EXPECT_EQ(t.get("GEBDAT").date(), Date::from_ymd(1999, 2, 28));
}

// The overview of each search key on the module's own columns: the
// heading, and under it Berg's fields in the heading's order.
struct ColumnsCase {
  int key;
  const char* heading;
  std::vector<std::pair<std::string, int>> berg;  // Berg's fields, each with its width + 1
};

void PrintTo(const ColumnsCase& c, std::ostream* os) { *os << "key " << c.key; }

class OverviewColumns : public testing::AddressTest,
                        public ::testing::WithParamInterface<ColumnsCase> {};

TEST_P(OverviewColumns, RowUnderTheHeadingInItsOrder) {
  const ColumnsCase& c = GetParam();
  berg();
  start();
  push(key::kEnter, c.key - 1);  // the keys before left empty
  term().type("?");
  push(key::kEnter);  // the overview
  fkey(6);            // back to the search field
  fkey(8);
  EXPECT_TRUE(run_module());
  // Inside the list's frame, after the pointer's column.
  auto inner = [](const Screen& s, int r) { return text::trim_right(s.row_text(r).substr(4, 75)); };
  std::string berg;
  for (const auto& [value, width] : c.berg) berg += text::pad(value, static_cast<size_t>(width));
  berg = text::trim_right(berg);
  bool seen = false;
  for (size_t i = 0; i < shots.size() && !seen; ++i) {
    const Screen& s = shot(i);
    if (s.row_text(7).rfind("\xCC", 0) != 0) continue;  // not the list's frame
    seen = true;
    EXPECT_EQ(inner(s, 6), c.heading);
    std::vector<std::string> rows;  // the first page
    for (int r = 8; r <= 20; ++r) rows.push_back(inner(s, r));
    EXPECT_NE(std::find(rows.begin(), rows.end(), berg), rows.end())
        << "no row is |" << text::to_utf8(berg) << "|; the second: |" << text::to_utf8(rows[1])
        << "|";
  }
  EXPECT_TRUE(seen) << "the overview was shown";
}

INSTANTIATE_TEST_SUITE_P(
    Address, OverviewColumns,
    ::testing::Values(
        ColumnsCase{1,
                    "IDNR   NACHNAME                       TELEFON                        PLZ",
                    {{"000001", 7}, {"Berg", 31}, {"089 123456", 31}, {"80331", 6}}},
        ColumnsCase{2,
                    "NACHNAME                       VORNAME                        ART PLZ",
                    {{"Berg", 31}, {"Vera", 31}, {"KUN", 4}, {"80331", 6}}},
        ColumnsCase{3,
                    "VORNAME                        NACHNAME                       ART PLZ",
                    {{"Vera", 31}, {"Berg", 31}, {"KUN", 4}, {"80331", 6}}},
        ColumnsCase{4,
                    "STRASSE                        ORT                            ART PLZ",
                    {{"Lindenweg 4", 31}, {"München"_cp.data(), 31}, {"KUN", 4}, {"80331", 6}}},
        ColumnsCase{5,
                    "LKZ PLZ    ORT                            NACHNAME",
                    {{"D", 4}, {"80331", 7}, {"München"_cp.data(), 31}, {"Berg", 30}}},
        ColumnsCase{6,
                    "PLZ    LKZ ORT                            NACHNAME",
                    {{"80331", 7}, {"D", 4}, {"München"_cp.data(), 31}, {"Berg", 30}}},
        ColumnsCase{7,
                    "ORT                            LKZ PLZ    NACHNAME",
                    {{"München"_cp.data(), 31}, {"D", 4}, {"80331", 7}, {"Berg", 30}}}),
    [](const auto& info) { return "key" + std::to_string(info.param.key); });

}  // namespace
}  // namespace kw
