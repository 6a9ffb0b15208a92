// Today's date for the whole program. The one place that reads the system's
// calendar: table headers, the selection form's start dates and whatever
// else needs "today" ask here.
//
// KONTAKTWART_HEUTE=YYYY-MM-DD (a test setting) fixes the date, so that unit
// tests and the real program under test run on a day they choose.
#pragma once

#include <string>

#include "runtime/value.h"

namespace kw::clock {

// The fixed date of set_today, else the date KONTAKTWART_HEUTE names, else
// the system's local date. A setting that names no date counts as unset;
// setting_error() tells the program to refuse it at start.
Date today();

// Fixes today's date for this process (tests); the empty date lets today()
// go back to the setting and the system.
void set_today(Date d);

// A German message when KONTAKTWART_HEUTE is set but names no date in the
// form YYYY-MM-DD; empty when it is unset or good.
std::string setting_error();

// "YYYY-MM-DD" read strictly; empty for anything else.
Date parse_iso(const std::string& s);

}  // namespace kw::clock
