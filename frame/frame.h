// The frame every branch draws on: notice box, status box, closing box, the
// two bottom help lines, the menu selector and the closing of the branch work
// areas.
#pragma once

#include "runtime/runtime.h"

namespace kw {

// The notice box at (0, 0) in colour "13", which it leaves; X and Y at 0.
// Runs before the colour globals exist.
void COPYRI(Runtime& rt);
// Notice box and status box (at column 57, frame in FARBE1) with the labels
// WINDOW01/WINDOW02 in FARBE2 and the active branch (PZWEIG) and the
// previous one (MODALT) in FARBE3. Leaves WINDOW1 = PZWEIG, WINDOW2 =
// MODALT, X 0, Y 57 and colour FARBE5.
void MASK0(Runtime& rt);
// The closing box with the maker's address at (0, 0) in FARBE1, which it
// leaves; X and Y at 0, the cursor at (20, 0).
void MASK1(Runtime& rt);
// The bottom help lines of record HELP of HFENSTER.DBF (open in work area
// 10) on rows 23 and 24 from column 1, in FARBE3, at full field width so
// older lines are covered; blank for HELP 0 or past the table. Leaves the
// work area named by SELBER selected, colour FARBE5 and the cursor at
// (23, 79).
void HFENSTER(Runtime& rt);
// Closes work areas 1 to 5 and selects work area 1.
void DELBER(Runtime& rt);
// The menu selector over one or two columns (ZEILE1/2, SPALTE1/2, ANZAHL1/2,
// HALFT): the mark starts at (ZEILE1, SPALTE1) with POSIT 1 and follows
// the keys RAUF, RUNTER, RECHTS and LINKS within the entries; other keys
// are passed over. Each key is awaited with the console off. Outside the
// main menu (PZWEIG) HELP is set to 6 and, with KONSTH "1", the help lines
// are drawn before each key. Enter leaves the chosen entry in MWAHL, F8
// leaves MWAHL 0; HALFT, ZEILE1/2 and POSIT tell where the mark stands,
// WAHL holds the last key, the console is on. The mark is drawn in "13",
// after help lines in FARBE5, which is then the colour left.
void AUSWAHL(Runtime& rt);

// Makes every procedure of this folder callable by name.
void register_frame(Procs& procs);

}  // namespace kw
