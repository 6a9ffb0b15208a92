#include "runtime/screen/format.h"

#include <cmath>

#include "runtime/text/text.h"

namespace kw {
namespace {

bool is_template_char(char c) {
  switch (c) {
    case '9': case '#': case 'X': case 'x': case '!': case 'A': case 'a': case 'N': case 'n':
      return true;
    default:
      return false;
  }
}

bool is_digit_slot(char c) { return is_template_char(c) || c == '*' || c == '$'; }

struct Picture {
  bool upper = false;       // @!
  bool blank_zero = false;  // @Z
  bool insert = false;      // @R: literals inserted, not laid over the text
  std::string_view tmpl;
};

Picture split(std::string_view pic) {
  Picture p;
  if (!pic.empty() && pic[0] == '@') {
    std::size_t end = pic.find(' ');
    std::string_view fn = pic.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    for (char c : fn) {
      if (c == '!') p.upper = true;
      if (c == 'Z' || c == 'z') p.blank_zero = true;
      if (c == 'R' || c == 'r') p.insert = true;
    }
    p.tmpl = end == std::string_view::npos ? std::string_view{} : pic.substr(end + 1);
  } else {
    p.tmpl = pic;
  }
  return p;
}

std::string text_through(const std::string& s, const Picture& p) {
  if (p.tmpl.empty()) return p.upper ? text::upper(s) : s;
  std::string out;
  out.reserve(p.tmpl.size());
  std::size_t i = 0;  // position in the text
  for (char t : p.tmpl) {
    if (is_template_char(t)) {
      char c = i < s.size() ? s[i] : ' ';
      ++i;
      std::string one(1, c);
      out += (t == '!' || p.upper) ? text::upper(one) : one;
    } else {
      out += t;
      if (!p.insert) ++i;  // the literal stands over the text's character
    }
  }
  return out;
}

std::string number_through(double n, const Picture& p, const Value& v) {
  if (p.tmpl.empty()) {
    if (p.blank_zero && n == 0.0) return std::string(static_cast<std::size_t>(v.width()), ' ');
    return text::format_number(n, v.width(), v.decimals());
  }
  if (p.blank_zero && n == 0.0) return std::string(p.tmpl.size(), ' ');
  // Width and decimals from the template's digit slots and its point.
  int width = 0, decimals = 0;
  bool after_point = false;
  for (char t : p.tmpl) {
    if (is_digit_slot(t)) {
      ++width;
      if (after_point) ++decimals;
    } else if (t == '.' && !after_point) {
      ++width;
      after_point = true;
    }
  }
  std::string digits = text::format_number(n, width, decimals);
  if (digits.find('*') != std::string::npos) return std::string(p.tmpl.size(), '*');
  std::string out;
  std::size_t k = 0;
  bool point_seen = false;
  for (char t : p.tmpl) {
    if (is_digit_slot(t) || (t == '.' && !point_seen)) {
      if (t == '.') point_seen = true;
      out += k < digits.size() ? digits[k] : ' ';
      ++k;
    } else if (t == ',') {
      // A thousands separator shows only between digits.
      bool digit_before = !out.empty() && out.back() >= '0' && out.back() <= '9';
      out += digit_before ? ',' : ' ';
    } else {
      out += t;
    }
  }
  return out;
}

}  // namespace

std::string format_value(const Value& v) {
  switch (v.type()) {
    case Value::Type::Text: return v.text();
    case Value::Type::Number: return text::format_number(v.number(), v.width(), v.decimals());
    case Value::Type::Date: return v.date().dmy();
    case Value::Type::Logical: return v.logical() ? "T" : "F";
  }
  return {};
}

std::string format_picture(const Value& v, std::string_view picture) {
  Picture p = split(picture);
  switch (v.type()) {
    case Value::Type::Text: return text_through(v.text(), p);
    case Value::Type::Number: return number_through(v.number(), p, v);
    case Value::Type::Date:
      if (p.blank_zero && v.date().empty()) return std::string(8, ' ');
      return v.date().dmy();
    case Value::Type::Logical: return v.logical() ? "T" : "F";
  }
  return {};
}

}  // namespace kw
