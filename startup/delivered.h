// The delivered contents of the tables the program creates afresh when one
// is missing (PARAMET, AUSWERT, HELP, HFENSTER, KOMMUN): the bytes of each
// .DBF file as the build makes it from data/.
#pragma once

#include <optional>
#include <string_view>

namespace kw {

// name: the table's name in capitals, without ".DBF"; nothing for any other.
std::optional<std::string_view> delivered_table(std::string_view name);

}  // namespace kw
