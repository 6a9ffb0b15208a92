// The system message window, the growing box, the video pages and the
// window scrolling.
#pragma once

#include <string>

#include "runtime/runtime.h"

namespace kw {

void KOMMUN(Runtime& rt);
void EFFEKT1(Runtime& rt);
void SAVESCR1(Runtime& rt);
void SAVESCR2(Runtime& rt);
void SAVESCR3(Runtime& rt);
void RESTSCR1(Runtime& rt);
void RESTSCR2(Runtime& rt);
void RESTSCR3(Runtime& rt);
// External routines: each argument is a variable's text; only the code of
// its first character counts (page, top row, left column, bottom row,
// right column).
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
