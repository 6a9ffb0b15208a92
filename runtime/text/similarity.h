// How alike two short texts are (the Jaro-Winkler similarity): 1 for equal
// texts, 0 for texts with no letter in common, higher for texts that agree
// at their start. For first names compared after folding.
#pragma once

#include <string_view>

namespace kw::text {

// Byte by byte, case counting. Common start counted up to 4 bytes with
// weight 0.1, and only when the texts are
// alike already (Jaro above 0.7). Two empty texts are equal (1).
double jaro_winkler(std::string_view a, std::string_view b);

}  // namespace kw::text
