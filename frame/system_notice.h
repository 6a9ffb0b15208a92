// A notice in the look of the system message window whose text comes from
// the program, not from KOMMUN.DBF: for the conditions of the maintenance
// the message table has no record for (no number left, a printer or a file
// that failed).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"

namespace kw {

// Keeps the screen (page 2), grows the message frame at rows 2 to 12,
// columns 19 to 64 with its title, writes up to eight lines of 44
// characters (CP437), selects the work area named by SELBER, waits for one
// key into WAHL (CONSW "1" meanwhile) and puts the screen back.
void system_notice(Runtime& rt, const std::vector<std::string>& lines);

// "Kein gültiges Datum: " and the date as typed, in a system notice; the
// current work area and the colours stay as they were.
void tell_bad_date(Runtime& rt, const std::string& typed);

// text cut at blanks into lines of at most width characters; a word longer
// than a line is cut where the line ends. An empty text gives one empty line.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width);

}  // namespace kw
