// How values are written on the screen and the printer.
#pragma once

#include <string>
#include <string_view>

#include "runtime/value.h"

namespace kw {

// Without picture: text at full width, numbers right-aligned in
// v.width() positions with v.decimals(), dates dd.mm.yy, logicals T/F.
std::string format_value(const Value& v);
// Through a picture: "@!" upper case, "@Z" blank when zero, template
// characters 9 # X ! A N and literal characters in between.
std::string format_picture(const Value& v, std::string_view picture);

}  // namespace kw
