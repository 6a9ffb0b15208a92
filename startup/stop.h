// How a run ends other than by "Programmende": on an error the program
// cannot go on from, or on a signal from outside.
#pragma once

#include <string>

#include "runtime/runtime.h"

namespace kw {

// True once DATINIT has read the counters from PARAMET.DBF. Only then may
// they be written back: before that they are the zeros of INIT.
bool counters_loaded(const Runtime& rt);

// A box over the screen with the error (head line and reason, UTF-8 or
// CP437, each wrapped to the box; an empty reason leaves no line) and "Das
// Programm wird beendet."; waits for a key. Passes on Interrupted.
void show_fatal(Runtime& rt, const std::string& head, const std::string& reason);

// The end of a run that did not reach "Programmende": the counters saved
// when they were loaded, every table closed. Never throws; gives back the
// text of an error met on the way ("" when none), for stderr.
std::string close_run(Runtime& rt);

}  // namespace kw
