// The copy of an address into the selection table AUSWERT.DBF, shared by the
// selection scan and the options page of the address masks.
#pragma once

#include <array>
#include <string_view>

#include "runtime/runtime.h"

namespace kw {

// The 19 fields copied, in the order they are written; AUSWERT.DBF holds
// fields of these names with the types of the address table's.
inline constexpr std::array<std::string_view, 19> kSelectionFields = {
    "IDNR",    "NAME1",   "NAME2",   "STRASSE",  "LKZ",      "PLZ",     "ORT",
    "ADRART",  "GEBDAT",  "GESCHL",  "ALPHKEY1", "ALPHKEY2", "NUMKEY1", "NUMKEY2",
    "DATKEY1", "DATKEY2", "ANREDE1", "ANREDE2",  "ANREDE3"};

// Appends a blank record to the table of the current work area and writes
// the 19 fields into it from the same fields of the table open as
// from_alias. Leaves the new record current. A failed append or write
// (disk full, read-only file) is a TableError naming the selection table;
// the record may then be left blank or partly written.
void copy_to_selection(Runtime& rt, std::string_view from_alias);

}  // namespace kw
