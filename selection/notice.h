// The lines of the selection's failure notices, shown through the shared
// system notice (frame/system_notice.h): for failures the message table has
// no record for (a selection table that cannot be written).
#pragma once

#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace kw {

// The lines of a failure: head, then "Datei: " and the file, then the
// reason (UTF-8, as TableError carries it) wrapped after "Grund: ", then
// tail; eight lines at most, the reason shortened first.
std::vector<std::string> failure_lines(const std::vector<std::string>& head,
                                       const std::string& file, const std::string& reason_utf8,
                                       const std::vector<std::string>& tail);

}  // namespace kw
