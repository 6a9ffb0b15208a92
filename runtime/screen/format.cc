/*
 * Turns a value into display text by its type, either in its own width and decimals or through a
 * picture, where parse_picture reads the codes and lay_text or lay_number does the layout.
 */
#include "runtime/screen/format.h"

#include "runtime/screen/picture.h"
#include "runtime/text/text.h"

namespace kw {

std::string format_value(const Value& v) {
  switch (v.type()) {
    case Value::Type::Text:
      return v.text();
    case Value::Type::Number:
      return text::format_number(v.number(), v.width(), v.decimals());
    case Value::Type::Date:
      return v.date().dmy();
    case Value::Type::Logical:
      return v.logical() ? "T" : "F";
  }
  return {};
}

std::string format_picture(const Value& v, std::string_view picture) {
  Picture p = parse_picture(picture);
  switch (v.type()) {
    case Value::Type::Text:
      // The text's own length as width means that without a template nothing is cut or padded.
      return lay_text(v.text(), p, static_cast<int>(v.text().size()));
    case Value::Type::Number:
      return lay_number(v.number(), p, v.width(), v.decimals());
    case Value::Type::Date:
      if (p.blank_zero && v.date().empty()) return std::string(8, ' ');
      return v.date().dmy();
    case Value::Type::Logical:
      return v.logical() ? "T" : "F";
  }
  return {};
}

}  // namespace kw
