// How values are written on the screen and the printer.
#pragma once

#include <string>
#include <string_view>

#include "runtime/value.h"

namespace kw {

// Without picture: text at full width, numbers right-aligned in
// v.width() positions with v.decimals(), dates dd.mm.yy (the empty date
// "  .  .  "), logicals T/F.
std::string format_value(const Value& v);
// Through a picture (runtime/screen/picture.h): texts and numbers laid onto
// it, a number without template in v.width() and v.decimals(); dates
// dd.mm.yy, blank with @Z when empty; logicals T/F. An input field with the
// same picture shows exactly this.
std::string format_picture(const Value& v, std::string_view picture);

}  // namespace kw
