// The main menu, its branches, the selector and the bottom help lines, on
// the headless terminal.
#include <gtest/gtest.h>

#include <vector>

#include "names/names.h"
#include "tests/support/program_fixture.h"
#include "tests/support/screen_expect.h"

namespace kw {
namespace {

using namespace kw::literals;
using testing::help_line_lower;
using testing::help_line_upper;
using testing::ProgramTest;
using testing::TableWriter;

constexpr int kF8 = key::fn(8);
constexpr int kF10 = key::fn(10);

// The main menu as it stands while it waits: help 17 below, the mark on
// the first entry, previous (19 characters) as the previous branch.
std::vector<std::string> main_menu(const std::string& previous = " KEINER            ") {
  // The menu box is drawn last and covers columns 10 to 70 from row 7 down. Of the notice box only
  // columns 0 to 9 are left in rows 7 to 10, which is why its bottom edge breaks off in row 10.
  return {
      "╔════════════════════════════════════════════╗           ╔═════════════════════╗",
      "║      (c) KONTAKTWART Datentechnik          ║           ║ *** S T A T U S *** ║",
      "║            K O N T A K T W A R T           ║           ║  AKTIVER ZWEIG   :  ║",
      "║            Version 1.0                     ║           ║  HAUPTMENUE         ║",
      "║                                            ║           ║  VORIGER ZWEIG   :  ║",
      "║          Dieses Programm ist ein           ║           ║ " + previous + " ║",
      "║         lizenziertes Erzeugnis der         ║           ╚═════════════════════╝",
      "║         ╔═══════════════════════════════════════════════════════════╗         ",
      "║         ║                    H A U P T M E N U E                    ║         ",
      "║         ║                                                           ║         ",
      "╚═════════║       ►   Adressen verwalten                              ║         ",
      "          ║           Adressen auswerten                              ║         ",
      "          ║           Druck der Auswertung auf Briefbögen             ║         ",
      "          ║           Druck der Auswertung auf Etiketten              ║         ",
      "          ║           Druck der Auswertung als Liste                  ║         ",
      "          ║           Alle Adressen neu sortieren                     ║         ",
      "          ║           Auswertung löschen                              ║         ",
      "          ║           Programmende                                    ║         ",
      "          ║                                                           ║         ",
      "          ╚═══════════════════════════════════════════════════════════╝         ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      " Hilfe 17 oben                                                                  ",
      " Hilfe 17 unten                                                                 ",
  };
}

// A run returns false when the typed keys are used up and the program still waits for one; the
// screen is then compared as it stands at that wait.
TEST_F(ProgramTest, FirstMainMenuScreen) {
  EXPECT_FALSE(run(MAIN)) << "waits in the main menu";
  EXPECT_SCREEN(rt().screen, main_menu());

  // Colours: boxes and mark "13", labels FARBE2, branch names and help
  // lines FARBE3.
  const Screen& s = rt().screen;
  // The colour "13" is decimal, so it reads back as 0x0D. The status box at column 57 is drawn in
  // FARBE1 and has to come out the same.
  EXPECT_EQ(s.attr_at(0, 0), 0x0D);
  EXPECT_EQ(s.attr_at(0, 57), 0x0D);
  EXPECT_EQ(s.attr_at(10, 18), 0x0D);
  EXPECT_EQ(s.attr_at(7, 40), 0x0D);
  EXPECT_EQ(s.attr_at(2, 60), 0x38);
  EXPECT_EQ(s.attr_at(4, 60), 0x38);
  EXPECT_EQ(s.attr_at(3, 60), 0x58);
  EXPECT_EQ(s.attr_at(5, 60), 0x58);
  EXPECT_EQ(s.attr_at(23, 1), 0x58);
  // The lower help line is blank here, but its field is 78 wide from column 1, so column 78 must
  // still carry the help colour.
  EXPECT_EQ(s.attr_at(24, 78), 0x58);
  EXPECT_EQ(num("HELP"), 17);
  EXPECT_EQ(str("WINDOW1"), " HAUPTMENUE        ");
}

// ---- the selector ----

struct SelectorCase {
  const char* name;
  // With right 0 there is one column. Otherwise a step to the side keeps the entry number if the
  // other column has it: with 5 and 3, entry 3 crosses to the right, while from entry 4 the mark
  // stays where it is.
  int left, right;        // entries per column
  bool main_menu;         // PZWEIG " HAUPTMENUE ..."
  std::vector<int> keys;  // ending with Enter or F8
  // The expected MWAHL: the entry number within its own column, or 0 after F8.
  double mwahl;
  // The column the mark ends in, "1" for left and "2" for right; it is also the last character of
  // the ZEILE variable that is checked.
  const char* halft;
  // Entry n stands in row 10 + n - 1, so the eighth is in row 17. After F8 the mark stays on the
  // last entry reached: two steps down and F8 give MWAHL 0 but row 12.
  int mark_row, mark_col;
};

class Selector : public ProgramTest, public ::testing::WithParamInterface<SelectorCase> {};

constexpr int kDown = key::kDown, kUp = key::kUp, kRight = key::kRight, kLeft = key::kLeft,
              kEnter = key::kEnter;
// A control key: typed as its byte and decoded on the way (Ctrl-X is 24).
constexpr int ctrl(char letter) { return -100 - (letter & 0x1F); }

// Runs AUSWAHL without the menu around it, so the test itself sets the variables that MAINMEN
// would have set.
TEST_P(Selector, MovesAndEnds) {
  const SelectorCase& c = GetParam();
  boot();
  Runtime& r = rt();
  r.vars.set(var::SELBER, "1");
  // AUSWAHL behaves differently under the main menu's name: the colour of the mark and the help
  // lines depend on it, as the checks below show.
  r.vars.set(var::PZWEIG, c.main_menu ? " HAUPTMENUE        " : " OPTIONEN          ");
  r.vars.set(var::ZEILE1, 10);
  r.vars.set(var::SPALTE1, 18);
  // ZEILE2 starts at 0 even with two columns. The selector has to give it a row when the mark
  // crosses: from entry 3 on the left it becomes 12.
  r.vars.set(var::ZEILE2, 0);
  r.vars.set(var::SPALTE2, c.right ? 50 : 0);
  r.vars.set(var::HALFT, "1");
  r.vars.set(var::ANZAHL1, c.left);
  r.vars.set(var::ANZAHL2, c.right);
  r.vars.set(var::MWAHL, 7);  // not read: the mark starts on the first entry
  r.vars.set(var::POSIT, 1);
  r.screen.clear();
  for (int k : c.keys) {
    // Undoes ctrl(): 'X' gives -100 - 24 = -124, and -100 + 124 is byte 24 again. Such a byte goes
    // in as typed input and is decoded, while other keys are pushed as finished key codes. This
    // needs every key code in the list to lie above -100.
    if (k <= -100)
      term().press(std::string(1, static_cast<char>(-100 - k)));
    else
      term().push(k);
  }

  // True means that AUSWAHL returned by itself on Enter or F8 and did not stop for want of keys.
  ASSERT_TRUE(run(AUSWAHL));
  EXPECT_EQ(num("MWAHL"), c.mwahl);
  EXPECT_EQ(str("HALFT"), c.halft);
  // Reads ZEILE1 or ZEILE2, depending on the expected column, and so ties the variable to the mark
  // seen on the screen in the next check.
  EXPECT_EQ(num(std::string("ZEILE") + c.halft), c.mark_row);
  EXPECT_EQ(mark_row(c.mark_col), c.mark_row) << "exactly one mark in the chosen column";
  // The old mark must be wiped when the mark changes columns; mark_row gives -1 for a column
  // without one.
  if (c.right) {
    EXPECT_EQ(mark_row(c.mark_col == 18 ? 50 : 18), -1) << "none in the other column";
  }
  EXPECT_EQ(r.screen.attr_at(c.mark_row, c.mark_col), c.main_menu ? 0x0D : 0x09);
  // In the main menu MAINMEN calls HFENSTER before the selector. As this test does not, row 23
  // must stay as blank as the clear left it. Under another name AUSWAHL shows help 6 itself.
  if (c.main_menu) {
    EXPECT_EQ(text::trim(r.screen.row_text(23)), "") << "the main menu draws its own help lines";
  } else {
    EXPECT_EQ(num("HELP"), 6);
    EXPECT_EQ(text::trim(r.screen.row_text(23)), help_line_upper(6));
    EXPECT_EQ(text::trim(r.screen.row_text(24)), help_line_lower(6));
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Startup, Selector,
    ::testing::Values(
        SelectorCase{"down_seven_times", 8, 0, true, {kDown, kDown, kDown, kDown, kDown, kDown, kDown, kEnter}, 8, "1", 17, 18},
        SelectorCase{"no_wrap_at_last", 8, 0, true, {kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kEnter}, 8, "1", 17, 18},
        SelectorCase{"up_at_first", 8, 0, true, {kUp, kEnter}, 1, "1", 10, 18},
        SelectorCase{"f8_leaves_with_zero", 8, 0, true, {kDown, kDown, kF8}, 0, "1", 12, 18},
        SelectorCase{"right_left_one_column", 8, 0, true, {kRight, kLeft, kEnter}, 1, "1", 10, 18},
        SelectorCase{"other_keys_ignored", 8, 0, true, {key::kEsc, 'a', '5', key::kPgDn, kEnter}, 1, "1", 10, 18},
        SelectorCase{"down_up", 8, 0, true, {kDown, kDown, kDown, kUp, kEnter}, 3, "1", 12, 18},
        SelectorCase{"two_columns_right_from_4", 5, 3, false, {kDown, kDown, kDown, kRight, kEnter}, 4, "1", 13, 18},
        SelectorCase{"right_from_3_to_last_right", 5, 3, false, {kDown, kDown, kRight, kEnter}, 3, "2", 12, 50},
        SelectorCase{"two_columns_right_from_2", 5, 3, false, {kDown, kRight, kEnter}, 2, "2", 11, 50},
        SelectorCase{"right_column_stops_at_3", 5, 3, false, {kRight, kDown, kDown, kDown, kDown, kEnter}, 3, "2", 12, 50},
        SelectorCase{"back_to_left", 5, 3, false, {kRight, kDown, kDown, kDown, kLeft, kEnter}, 3, "1", 12, 18},
        SelectorCase{"left_in_left_column", 5, 3, false, {kLeft, kDown, kEnter}, 2, "1", 11, 18},
        SelectorCase{"f8_in_right_column", 5, 3, false, {kRight, kDown, kF8}, 0, "2", 11, 50},
        SelectorCase{"ctrl_x_ctrl_e_as_down_up", 8, 0, true, {ctrl('X'), ctrl('X'), ctrl('E'), kEnter}, 2, "1", 11, 18},
        SelectorCase{"ctrl_d_ctrl_s_as_right_left", 5, 3, false, {ctrl('D'), ctrl('X'), ctrl('S'), kEnter}, 2, "1", 11, 18}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- the main menu loop ----

TEST_F(ProgramTest, F8InMainMenuRedrawsWithMarkOnFirstEntry) {
  boot();
  // F8 makes AUSWAHL return 0 in MWAHL, which no branch takes, so the loop starts its next round.
  // The three steps down before it prove that the mark does not stay on entry 4.
  keys({key::kDown, key::kDown, key::kDown, kF8});
  EXPECT_FALSE(run(MAINMEN)) << "F8 does not end the program";
  EXPECT_SCREEN(rt().screen, main_menu()) << "one mark, on the first entry";
  // The second round has set MWAHL to 1 again and the selector is still waiting, so the 0 from F8
  // is gone.
  EXPECT_EQ(num("MWAHL"), 1);
  EXPECT_FALSE(rt().vars.logical(var::PROGEND));
}

TEST_F(ProgramTest, DeleteFlowScreenWhileTheQuestionWaits) {
  boot();
  // The mark starts on entry 1, so six steps down reach entry 7.
  keys(key::kDown, 6);
  keys({key::kEnter});
  // No key is left for the question, so the run stops inside KOMMUN. The screen was cleared
  // before, so nothing of the menu box may show around the message window.
  EXPECT_FALSE(run(MAINMEN));
  // The message window (rows 2 to 12, columns 19 to 64) covers the left
  // part of the status box.
  // clang-format off
  EXPECT_SCREEN(rt().screen, {
      "╔════════════════════════════════════════════╗           ╔═════════════════════╗",
      "║      (c) KONTAKTWART Datentechnik          ║           ║ *** S T A T U S *** ║",
      "║            K O N ╔════════════════════════════════════════════╗ER ZWEIG   :  ║",
      "║            Versio║ S Y S T E M M E L D U N G                  ║RTUNG LÖSCHEN ║",
      "║                  ║Meldung 14 Zeile 1                          ║ER ZWEIG   :  ║",
      "║          Dieses P║Meldung 14 Zeile 2                          ║R             ║",
      "║         lizenzier║Meldung 14 Zeile 3                          ║══════════════╝",
      "║         KONTAKTWA║Meldung 14 Zeile 4                          ║",
      "║                Mu║Meldung 14 Zeile 5                          ║",
      "║          Alle Rec║Meldung 14 Zeile 6                          ║",
      "╚══════════════════║Meldung 14 Zeile 7                          ║",
      "                   ║Meldung 14 Zeile 8                          ║",
      "                   ╚════════════════════════════════════════════╝",
      "", "", "", "", "", "", "", "", "", "",
      " Hilfe 22 oben",
      " Hilfe 22 unten",
  });
  // clang-format on
  EXPECT_EQ(str("WINDOW1"), " AUSWERTUNG LÖSCHEN"_cp);
  // The window hides columns 59 to 64 and with them the start of both branch names, so the full
  // texts are checked in the variables. MODALT has not changed while the question is open.
  EXPECT_EQ(str("WINDOW2"), " KEINER            ");
  EXPECT_EQ(num("HELPNR"), 14);
}

struct DeleteCase {
  const char* name;
  int answer;
  // Two records go in, so 0 means emptied and 2 means untouched.
  uint32_t records_after;
  // The name the status box shows afterwards, 19 characters wide on the screen. It is written
  // without _cp, like the other expected screen lines, whereas texts compared with variables need
  // _cp.
  const char* previous;
};

class DeleteFlow : public ProgramTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteFlow, OnlyF10EmptiesTheSelection) {
  {
    // The block ends the writer's life before boot, so the test no longer holds the table when the
    // program starts.
    TableWriter w(dir(), "AUSWERT");
    w.append().set("IDNR", Value("000001")).set("NAME1", Value("Müller"_cp));
    w.append().set("IDNR", Value("000002")).set("NAME1", Value("Schulz"));
  }
  boot();
  keys(key::kDown, 6);
  // The first key chooses entry 7, the second answers the question of KOMMUN. With no third key
  // the run has to stop in the next round of the menu.
  keys({key::kEnter, GetParam().answer});
  EXPECT_FALSE(run(MAINMEN));
  EXPECT_SCREEN(rt().screen, main_menu(GetParam().previous)) << "back in the main menu";
  // The next round selects area 1 in any case; what delete_selection did with area 2 shows only
  // when that area is selected, as below.
  EXPECT_EQ(rt().tables.current(), 1);
  rt().tables.select(2);
  EXPECT_FALSE(rt().tables.is_open()) << "the selection table is closed again";
  EXPECT_EQ(reccount("AUSWERT"), GetParam().records_after);
}

INSTANTIATE_TEST_SUITE_P(Startup, DeleteFlow,
                         ::testing::Values(DeleteCase{"f10", kF10, 0, " AUSWERTUNG LÖSCHEN"},
                                           DeleteCase{"other_key", 'j', 2, " KEINER            "},
                                           DeleteCase{"esc", key::kEsc, 2, " KEINER            "}),
                         [](const auto& info) { return std::string(info.param.name); });

// Entries 1 to 6: the branch runs and is the previous branch afterwards.
struct BranchCase {
  const char* name;
  // The entry's number in the menu, from 1; it also decides whether areas 1 to 5 must be closed
  // afterwards.
  int entry;
  // Never called through this pointer: it is only compared with AUSWERT to pick the second key.
  // The menu itself starts the branch.
  void (*branch)(Runtime&);  // nullptr: the re-sort
  const char* pzweig;
};

class Branch : public ProgramTest, public ::testing::WithParamInterface<BranchCase> {};

TEST_P(Branch, RunsAndBecomesThePreviousBranch) {
  const BranchCase& c = GetParam();
  boot();
  // The address module's mode loop stands in as one key wait: this test is
  // about the menu, the shell has tests of its own.
  if (c.entry == 1) rt().procs.add("M0", [](Runtime& r) { r.keyboard.wait(); });
  // Entry 1 needs no step, entry 6 needs five.
  keys(key::kDown, c.entry - 1);
  // 'x' answers the branch's one key wait; the selection is left with F8.
  keys({key::kEnter, c.branch == AUSWERT ? kF8 : 'x'});
  EXPECT_FALSE(run(MAINMEN));
  // The menu is drawn after the branch has returned, so the fifth row of the status box shows
  // whether MODALT took over the branch's name.
  EXPECT_SCREEN(rt().screen, main_menu(c.pzweig));
  if (c.entry == 1 || c.entry == 6) {  // these two close work areas 1 to 5
    for (int area = 1; area <= 5; ++area) {
      rt().tables.select(area);
      EXPECT_FALSE(rt().tables.is_open()) << "area " << area;
    }
  }
  // HFENSTER selects area 10 and reads from it without opening a table, so a branch that closed
  // this area would leave the next menu without its help lines.
  rt().tables.select(10);
  EXPECT_TRUE(rt().tables.is_open()) << "the help lines stay open";
}

INSTANTIATE_TEST_SUITE_P(
    Startup, Branch,
    ::testing::Values(BranchCase{"datenpflege", 1, M01, " DATENPFLEGE       "},
                      BranchCase{"auswertung", 2, AUSWERT, " AUSWERTUNG        "},
                      BranchCase{"briefboegen", 3, BOGDRUCK, " DRUCK BRIEFBÖGEN  "},
                      BranchCase{"etiketten", 4, ETIDRUCK, " DRUCK BRIEFBÖGEN  "},
                      BranchCase{"liste", 5, LSTDRUCK, " DRUCK LISTE       "},
                      BranchCase{"sortieren", 6, nullptr, " ADRESSEN SORTIEREN"}),
    [](const auto& info) { return std::string(info.param.name); });

// Opens tables on both sides of the limit: areas 2, 3 and 5 must be closed, 8 must not. Area 10 is
// not opened here, as it is already open after boot.
TEST_F(ProgramTest, DelberClosesAreasOneToFiveOnly) {
  boot();
  Tables& t = rt().tables;
  const std::pair<int, const char*> opened[] = {
      {2, "AUSWERT"}, {3, "HELP"}, {5, "KOMMUN"}, {8, "PARAMET"}};
  for (const auto& [area, file] : opened) {
    t.select(area);
    t.use(file);
  }
  // Area 4 is selected and empty, so the check for area 1 below can hold only if DELBER itself
  // changes the area, and DELBER has to cope with an area that has no table.
  t.select(4);
  DELBER(rt());
  EXPECT_EQ(t.current(), 1);
  for (int area = 1; area <= 5; ++area) {
    t.select(area);
    EXPECT_FALSE(t.is_open()) << "area " << area;
  }
  for (int area : {8, 10}) {
    t.select(area);
    EXPECT_TRUE(t.is_open()) << "area " << area;
  }
}

// ---- the bottom help lines ----

struct HelpLineCase {
  const char* name;
  // The record number HFENSTER looks up. The test table has 29 records; 0 and 30 both lead past
  // the last one, where the fields read blank.
  int help;
  std::string upper, lower;  // columns 1 to 78
};

class HelpLines : public ProgramTest, public ::testing::WithParamInterface<HelpLineCase> {};

TEST_P(HelpLines, WrittenInFullFieldWidthFromColumnOne) {
  const HelpLineCase& c = GetParam();
  boot();
  Runtime& r = rt();
  // HFENSTER returns to the area named here, which the check of the current area below relies on.
  r.vars.set(var::SELBER, "1");
  r.vars.set(var::HELP, c.help);
  // Both rows are filled with x from edge to edge, so that any cell the help line fails to
  // overwrite, or should not have touched, can be seen. With help 0 the 78 cells must turn blank
  // and not keep the x.
  r.screen.say(23, 0, std::string_view(std::string(80, 'x')));
  r.screen.say(24, 0, std::string_view(std::string(80, 'x')));
  HFENSTER(r);
  EXPECT_EQ(row(23), "x" + text::pad(c.upper, 78) + "x") << "column 0 and 79 untouched";
  EXPECT_EQ(row(24), "x" + text::pad(c.lower, 78) + "x");
  // Row 24 is written last, but HFENSTER then writes an empty text at row 23, column 79, and that
  // is where the cursor must end.
  EXPECT_EQ(r.screen.row(), 23);
  EXPECT_EQ(r.screen.col(), 79);
  EXPECT_EQ(r.tables.current(), 1);
  EXPECT_EQ(r.screen.colors().standard, 0x09) << "FARBE5 afterwards";
}

INSTANTIATE_TEST_SUITE_P(
    Startup, HelpLines,
    ::testing::Values(HelpLineCase{"record_17", 17, help_line_upper(17), help_line_lower(17)},
                      HelpLineCase{"last_record", 29, help_line_upper(29), help_line_lower(29)},
                      HelpLineCase{"zero", 0, "", ""}, HelpLineCase{"beyond_last", 30, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kw
