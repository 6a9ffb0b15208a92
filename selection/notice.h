// A notice in the look of the system message window whose text comes from
// the program, not from KOMMUN.DBF: for failures the message table has no
// record for (a selection table that cannot be written).
#pragma once

#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace kw {

// Keeps the screen (page 2), grows the message frame at rows 2 to 12,
// columns 19 to 64, writes up to eight lines of 44 characters (CP437;
// longer lines are cut), waits for one key into WAHL and puts the screen
// back. Leaves the work area named by SELBER selected and colour "13".
void notice(Runtime& rt, const std::vector<std::string>& lines);

// The lines of a failure: head, then "Datei: " and the file, then the
// reason (UTF-8, as TableError carries it) wrapped after "Grund: ", then
// tail; eight lines at most, the reason shortened first.
std::vector<std::string> failure_lines(const std::vector<std::string>& head,
                                       const std::string& file,
                                       const std::string& reason_utf8,
                                       const std::vector<std::string>& tail);

}  // namespace kw
