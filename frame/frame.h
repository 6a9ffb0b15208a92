// The frame every branch draws on: notice box, status box, closing box, the
// two bottom help lines, the menu selector and the closing of the branch work
// areas.
#pragma once

#include "runtime/runtime.h"

namespace kw {

// The notice box at (0, 0) in colour "13"; leaves X and Y at 0 and the box
// title in MASKBEZ. Runs before the colour globals exist.
void COPYRI(Runtime& rt);
// Notice box and status box with the active branch (PZWEIG) and the previous
// one (MODALT); reads FARBE1, FARBE2, FARBE3, FARBE5; leaves WINDOW1/WINDOW2
// set and colour FARBE5.
void MASK0(Runtime& rt);
// The closing box with the maker's address; leaves X and Y at 0.
void MASK1(Runtime& rt);
// The bottom help lines of record HELP of HFENSTER.DBF (work area 10) on rows
// 23 and 24, in FARBE3; blank for HELP 0 or past the table. Leaves the work
// area named by SELBER selected and colour FARBE5.
void HFENSTER(Runtime& rt);
// Closes work areas 1 to 5 and selects work area 1.
void DELBER(Runtime& rt);
// The menu selector over one or two columns (ZEILE1/2, SPALTE1/2, ANZAHL1/2,
// HALFT): the mark follows the cursor keys; Enter leaves the chosen entry in
// MWAHL, F8 leaves MWAHL 0. WAHL holds the last key, POSIT the position.
void AUSWAHL(Runtime& rt);

// Makes every procedure of this folder callable by name.
void register_frame(Procs& procs);

}  // namespace kw
