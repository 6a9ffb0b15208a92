// Start-up, global state and the main menu.
#pragma once

#include "runtime/runtime.h"

namespace kw {

// The whole run: notice box, reserved record, globals, counters, the main
// menu until "Programmende", the closing box for about a second, the
// counters saved. Returns with every table closed.
void MAIN(Runtime& rt);
// Creates every global with its first value (colours FARBE1 to FARBE6, the
// status texts, the key codes LINKS to RET, F2 to F10 as chr(254) down to
// chr(246) and bound to those keys, CONSW "0", PROGEND false ...), turns
// the form's option switches off and the deleted switch on, and binds F1 to
// the help window. Reads nothing.
void INIT(Runtime& rt);
// Writes the maker's own address into the reserved record "000000" of
// M01.DBF, appending it when there is none; a reserved record marked
// deleted is found and rewritten, not appended again. Runs before the
// globals exist: the module values it needs are its own. All seven index
// files stay current; rebuilt ones are told on rows 23 and 24 and a key is
// awaited. Leaves every table closed and work area 1 selected.
void SOFTREC(Runtime& rt);
// Reads the counters from record 1 of PARAMET.DBF into LOESCH1 and M01END
// (0 without a record 1) and sets ENDE1 to the addresses less LOESCH1.
// Leaves M01.DBF open without index in work area 1, selected, HFENSTER.DBF
// open in work area 10 for the run, the deleted switch on.
void DATINIT(Runtime& rt);
// Writes LOESCH1 and M01END into record 1 of PARAMET.DBF, which stays open
// in work area 8; leaves the work area named by SELBER selected.
void PARAMET(Runtime& rt);
// Keeps the closing box on the terminal for about a second: 150 writes of
// one blank at (X + 8, Y + 36).
void ZEITLOOP(Runtime& rt);
// The main menu, drawn anew each round with HELP 17, PZWEIG " HAUPTMENUE",
// SELBER "1" and work area 1 selected, then the chosen branch. After
// branches 2 to 6 MODALT names the branch (M01 sets it itself, "Auswertung
// löschen" only when F10 emptied the selection); F8 draws the menu again.
// Returns on "Programmende" with PROGEND true.
void MAINMEN(Runtime& rt);

// Makes every procedure of this folder callable by name.
void register_startup(Procs& procs);

}  // namespace kw
