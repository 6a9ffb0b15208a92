// The main menu and its branches.
#include <array>
#include <string>

#include "address/description.h"
#include "address/m01.h"
#include "frame/frame.h"
#include "names/names.h"
#include "runtime/screen/screen.h"
#include "runtime/text/text.h"
#include "screen/windows.h"
#include "selection/selection.h"
#include "shell/index.h"
#include "startup/startup.h"

namespace kw {

using namespace kw::literals;

namespace {

// Text at (row, col) on the output device.
void say(Runtime& rt, int row, int col, std::string_view s) { rt.out.say(row, col, s); }

// Menu box lines: "║", interior of 59, "║".
const std::array<std::string_view, 8> kEntries = {
    "Adressen verwalten"_cp,
    "Adressen auswerten"_cp,
    "Druck der Auswertung auf Briefbögen"_cp,
    "Druck der Auswertung auf Etiketten"_cp,
    "Druck der Auswertung als Liste"_cp,
    "Alle Adressen neu sortieren"_cp,
    "Auswertung löschen"_cp,
    "Programmende"_cp,
};

// "Auswertung löschen": the selection table is emptied only on F10.
void delete_selection(Runtime& rt) {
  // PZWEIG must hold the new name before MASK0 runs, because MASK0 copies it into the status box;
  // MODALT still names the earlier branch there.
  rt.vars.set(var::PZWEIG, " AUSWERTUNG LÖSCHEN"_cp);
  rt.screen.clear();
  rt.form.clear();
  MASK0(rt);
  rt.vars.set(var::HELP, 22);
  HFENSTER(rt);
  rt.vars.set(var::HELPNR, 14);
  KOMMUN(rt);
  // Any other answer skips both the emptying and the change of MODALT, so the status box goes on
  // naming the branch before.
  if (rt.vars.text(var::WAHL) == rt.vars.text(var::F10)) {
    rt.tables.select(2);
    rt.tables.use(address::description().selection);
    rt.tables.zap();
    rt.tables.close();
    rt.tables.select(1);
    rt.vars.set(var::MODALT, rt.vars.get(var::PZWEIG));
  }
}

}  // namespace

// Each round sets the selector's variables anew, since AUSWAHL leaves its result in them (MWAHL,
// HALFT and the row of the mark). Entry 8 ends the loop through PROGEND.
void MAINMEN(Runtime& rt) {
  Frame frame(rt.vars);
  rt.vars.set(var::PROGEND, false);
  while (!rt.vars.logical(var::PROGEND)) {
    rt.vars.set(var::HELP, 17);
    rt.vars.set(var::PZWEIG, " HAUPTMENUE        ");
    rt.vars.set(var::SELBER, "1");
    // HFENSTER goes to area 10 and comes back to the area named in SELBER, so SELBER and the
    // selected area must agree.
    rt.tables.select(rt.vars.text(var::SELBER));

    rt.screen.clear();
    rt.form.clear();
    MASK0(rt);

    // One column of eight entries; the mark starts on the first every time.
    rt.vars.set(var::ZEILE1, 10);
    rt.vars.set(var::ZEILE2, 0);
    rt.vars.set(var::SPALTE1, 18);
    rt.vars.set(var::SPALTE2, 0);
    rt.vars.set(var::HALFT, "1");
    rt.vars.set(var::ANZAHL1, 8);
    rt.vars.set(var::ANZAHL2, 0);
    rt.vars.set(var::MWAHL, 1);
    rt.vars.set(var::POSIT, 1);  // private to the menu, seen by the selector

    rt.screen.set_color("13");
    say(rt, 7, 10, box_top(59));
    say(rt, 8, 10, box_side(std::string(20, ' ') + "H A U P T M E N U E", 59));
    say(rt, 9, 10, box_side("", 59));
    // Entry i stands in row 10 + i, which must fit ZEILE1 and ANZAHL1: the eighth is in row 17.
    // Eleven blanks after the edge in column 10 put the text in column 22 and leave column 18 free
    // for the mark.
    for (int i = 0; i < 8; ++i)
      say(rt, 10 + i, 10,
          box_side(std::string(11, ' ') + std::string(kEntries[static_cast<size_t>(i)]), 59));
    say(rt, 18, 10, box_side("", 59));
    say(rt, 19, 10, box_bottom(59));

    rt.vars.set(var::HELP, 17);
    HFENSTER(rt);
    AUSWAHL(rt);

    // To be called after the branch has set PZWEIG and before the next round puts the menu's own
    // name there.
    auto branch_done = [&] { rt.vars.set(var::MODALT, rt.vars.get(var::PZWEIG)); };
    switch (rt.vars.whole(var::MWAHL)) {
      case 1:  // M01 sets MODALT and closes its work areas itself
        // Areas 1 to 5 are closed first, so the address module starts with none of them in use.
        DELBER(rt);
        M01(rt);
        break;
      case 2:
        AUSWERT(rt);
        branch_done();
        break;
      case 3:
        BOGDRUCK(rt);
        branch_done();
        break;
      case 4:
        ETIDRUCK(rt);
        branch_done();
        break;
      case 5:
        LSTDRUCK(rt);
        branch_done();
        break;
      case 6:
        INDIZ(rt);
        DELBER(rt);
        branch_done();
        break;
      case 7:
        // Sets MODALT itself, and only after F10, so branch_done must not follow here.
        delete_selection(rt);
        break;
      case 8:
        rt.vars.set(var::PROGEND, true);
        break;
      default:  // F8: the menu is drawn anew
        break;
    }
  }
}

void register_startup(Procs& procs) {
  procs.add("MAIN", MAIN);
  procs.add("INIT", INIT);
  procs.add("SOFTREC", SOFTREC);
  procs.add("DATINIT", DATINIT);
  procs.add("PARAMET", PARAMET);
  procs.add("ZEITLOOP", ZEITLOOP);
  procs.add("MAINMEN", MAINMEN);
}

}  // namespace kw
