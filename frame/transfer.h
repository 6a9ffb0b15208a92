// The copy of the current address into the selection table AUSWERT.DBF,
// field by field, for the options page of the address masks. (The
// selection's search copies its hits in batches from its scan of the
// table, selection/auswert.cc.)
#pragma once

#include <string_view>
#include <vector>

#include "runtime/runtime.h"

namespace kw {

// Appends a blank record to the table of the current work area and writes
// the given fields into it (the module's 19) from the same fields of the
// table open as from_alias. Leaves the new record current. A failed append or write
// (disk full, read-only file) is a TableError naming the selection table;
// the record may then be left blank or partly written.
void copy_to_selection(Runtime& rt, std::string_view from_alias,
                       const std::vector<std::string_view>& fields);

}  // namespace kw
