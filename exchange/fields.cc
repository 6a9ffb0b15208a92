#include "exchange/fields.h"

#include <cstdlib>

#include "exchange/codec.h"
#include "runtime/text/text.h"
#include "runtime/value.h"

namespace kw::exchange {
namespace {

std::string_view trim_view(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0'))
    s.remove_suffix(1);
  return s;
}

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string shown_date(std::string_view raw) {
  Date d = Date::from_dbf(raw);
  if (d.empty()) return {};
  std::string s = d.dbf();
  return s.substr(6, 2) + "." + s.substr(4, 2) + "." + s.substr(0, 4);
}

void append_shown(std::string& out, const FieldInfo& f, std::string_view raw) {
  switch (f.type) {
    case 'C': {
      std::size_t n = raw.size();
      while (n > 0 && (raw[n - 1] == ' ' || raw[n - 1] == '\0')) --n;
      append_utf8(out, raw.substr(0, n));
      return;
    }
    case 'N': {
      std::string_view t = trim_view(raw);
      if (t.empty()) return;
      char* end = nullptr;
      std::string s(t);
      double v = std::strtod(s.c_str(), &end);
      if (end == s.c_str() || *end != '\0') return;  // overflow marks or garbage
      out += text::trim(text::format_number(v, f.width, f.decimals));
      return;
    }
    case 'D':
      out += shown_date(raw);
      return;
    default:
      out += trim_view(raw);
  }
}

bool parse_date(std::string_view s, std::string& dbf8) {
  s = trim_view(s);
  if (auto t = s.find('T'); t != std::string_view::npos) s = s.substr(0, t);
  if (s.empty()) {
    dbf8.assign(8, ' ');
    return true;
  }
  int y = 0, m = 0, d = 0;
  auto num = [](std::string_view p) { return std::atoi(std::string(p).c_str()); };
  if (s.size() == 10 && s[2] == '.' && s[5] == '.' && digits(s.substr(0, 2)) &&
      digits(s.substr(3, 2)) && digits(s.substr(6, 4))) {
    d = num(s.substr(0, 2)), m = num(s.substr(3, 2)), y = num(s.substr(6, 4));
  } else if (s.size() == 8 && s[2] == '.' && s[5] == '.' && digits(s.substr(0, 2)) &&
             digits(s.substr(3, 2)) && digits(s.substr(6, 2))) {
    d = num(s.substr(0, 2)), m = num(s.substr(3, 2)), y = 1900 + num(s.substr(6, 2));
  } else if (s.size() == 10 && s[4] == '-' && s[7] == '-' && digits(s.substr(0, 4)) &&
             digits(s.substr(5, 2)) && digits(s.substr(8, 2))) {
    y = num(s.substr(0, 4)), m = num(s.substr(5, 2)), d = num(s.substr(8, 2));
  } else if (s.size() == 8 && digits(s)) {
    y = num(s.substr(0, 4)), m = num(s.substr(4, 2)), d = num(s.substr(6, 2));
  } else {
    return false;
  }
  Date date = Date::from_ymd(y, m, d);
  if (date.empty() || y < 1 || y > 9999) return false;
  dbf8 = date.dbf();
  return true;
}

Stored store_value(const FieldInfo& f, std::string_view utf8) {
  Stored out;
  const auto width = static_cast<std::size_t>(f.width);
  switch (f.type) {
    case 'C': {
      std::string cp = to_cp437(utf8);
      std::size_t n = cp.size();
      while (n > 0 && cp[n - 1] == ' ') --n;
      out.cut = n > width;
      out.bytes = text::pad(cp, width);
      return out;
    }
    case 'N': {
      std::string t(trim_view(utf8));
      if (t.empty()) {
        out.bytes.assign(width, ' ');
        return out;
      }
      for (char& c : t)
        if (c == ',') c = '.';  // a German decimal comma
      char* end = nullptr;
      double v = std::strtod(t.c_str(), &end);
      if (end == t.c_str() || *end != '\0' || t.find_first_of("xXnNiI") != std::string::npos) {
        out.error = "keine Zahl";
        return out;
      }
      out.bytes = text::format_number(v, f.width, f.decimals);
      if (out.bytes.find('*') != std::string::npos) out.error = "Zahl zu groß für das Feld";
      return out;
    }
    case 'D':
      if (!parse_date(utf8, out.bytes)) out.error = "kein Datum";
      return out;
    case 'L': {
      std::string_view t = trim_view(utf8);
      char c = t.empty() ? ' ' : t[0];
      out.bytes = (c == 'T' || c == 't' || c == 'J' || c == 'j' || c == 'Y' || c == 'y') ? "T"
                  : t.empty()                                                            ? " "
                                                                                         : "F";
      return out;
    }
    default:
      out.error = "Feldtyp unbekannt";
      return out;
  }
}

}  // namespace kw::exchange
