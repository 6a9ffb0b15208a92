// How a German name sounds, as a code of digits (the Kölner Phonetik): names
// spelt differently but spoken alike ("Meier", "Mayr", "Maier") get the
// same code. Works on CP437 text; letters with diacritics count as their
// base letter, "ß" as "s", everything but letters is passed over.
#pragma once

#include <string>
#include <string_view>

namespace kw::text {

// The code of s: one digit per sound, repeats of a digit merged, zeros
// (vowels) kept only in first place. "" when s has no letter.
// "Müller-Lüdenscheidt" -> "65752682", "Breschnew" -> "17863".
std::string koelner_phonetik(std::string_view cp437);
// Whether the code of s is code: worked out sound by sound, it stops at the
// first digit that differs (most names differ early).
bool koelner_phonetik_is(std::string_view cp437, std::string_view code);

}  // namespace kw::text
