// The system message window, the growing box, the video pages and the
// window scrolling.
#pragma once

#include <string>

#include "runtime/runtime.h"

namespace kw {

// The system message window: message HELPNR of KOMMUN.DBF (opened in work
// area 9) in a box at rows 2 to 12, columns 19 to 64, its title in FARBE1
// and the rest in "13"; with SPECIAL, AUS_END over positions 2 to 7 of the
// third line. Waits for one key with the console off and CONSW "1", and
// leaves the key in WAHL, CONSW "0", the console on, the work area named by
// SELBER selected, colour "13" and the screen as it was (kept in page 2). A
// missing KOMMUN.DBF is a TableError.
void KOMMUN(Runtime& rt);
// Waits for one key with the console off, so that nothing is echoed, and
// puts its character in WAHL; the console is on afterwards. With told,
// CONSW is "1" meanwhile and "0" afterwards: a help screen called from the
// wait keeps the console off when it returns. The last-key code.
int wait_key(Runtime& rt, bool told = false);
// The growing box of the message window: nine frames, each blank inside,
// from the middle out to 46 by 11 cells with the top left corner at
// (EX, EY). Reads EX and EY; leaves colour "13".
void EFFEKT1(Runtime& rt);
// The visible screen copied into spare page 1, 2 or 3, and back. A restore
// keeps the copy; the other pages are not touched.
void SAVESCR1(Runtime& rt);
void SAVESCR2(Runtime& rt);
void SAVESCR3(Runtime& rt);
void RESTSCR1(Runtime& rt);
void RESTSCR2(Runtime& rt);
void RESTSCR3(Runtime& rt);
// External routines that move the rows of a rectangle of the visible page
// up or down by one; the row they leave keeps its cells. Each argument is a
// variable's text and only the code of its first character counts (page,
// top row, left column, bottom row, right column); the page is not looked
// at. A rectangle off the screen or without a row to move moves nothing.
void WINDUP(Runtime& rt, std::string& scr, std::string& wx1, std::string& wy1, std::string& wx2,
            std::string& wy2);
void WINDDN(Runtime& rt, std::string& scr, std::string& wx1, std::string& wy1, std::string& wx2,
            std::string& wy2);

// A double-line box of width by height cells (frame included) written as
// text lines from its top in the current colour; the blank inside clears
// what was there. Height 2 is the top and bottom line only.
void box_lines(Runtime& rt, int top, int left, int width, int height);

// A stage of a growing box reaches the terminal and stands for a moment
// (10 ms: the nine stages of a box take about a tenth of a second).
void show_stage(Runtime& rt);

// Procedures by name; SAVESCRn, RESTSCRn, WINDUP and WINDDN also as
// external routines.
void register_screen(Procs& procs);

}  // namespace kw
