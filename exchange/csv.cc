#include "exchange/csv.h"

namespace kw::exchange {

void append_csv_field(std::string& out, std::string_view v, char sep) {
  if (v.find_first_of(sep == ',' ? std::string_view(",\"\r\n") : std::string_view(";\"\r\n")) ==
      std::string_view::npos) {
    out += v;
    return;
  }
  out += '"';
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

bool CsvReader::next(Record& r, std::size_t max_field) {
  r.fields.clear();
  r.error.clear();
  r.blank = false;
  r.line = line_;
  int c = in_.peek();
  if (c < 0) return false;
  std::string field;
  bool too_long = false;
  auto add = [&](char ch) {
    if (field.size() < max_field)
      field += ch;
    else
      too_long = true;
  };
  auto end_field = [&] {
    r.fields.push_back(std::move(field));
    field.clear();
  };
  // To the end of the physical line, after an error.
  auto skip_line = [&] {
    for (int d = in_.get(); d >= 0; d = in_.get())
      if (d == '\n') {
        ++line_;
        break;
      }
  };
  for (;;) {
    c = in_.get();
    if (c < 0 || c == '\n' || (c == '\r' && in_.peek() == '\n') || (c == '\r' && in_.peek() < 0)) {
      if (c == '\r') in_.get();
      if (c == '\n' || c == '\r') ++line_;
      if (r.fields.empty() && field.empty()) r.blank = true;
      end_field();
      break;
    }
    if (c == sep_) {
      end_field();
      continue;
    }
    if (c == '"' && field.empty()) {
      // a quoted field, to its closing quote
      bool closed = false;
      for (int d = in_.get(); d >= 0; d = in_.get()) {
        if (d == '"') {
          if (in_.peek() == '"') {
            in_.get();
            add('"');
            continue;
          }
          closed = true;
          break;
        }
        if (d == '\n') ++line_;
        add(static_cast<char>(d));
      }
      if (!closed) {
        r.error = "Anführungszeichen ab hier bis zum Dateiende nicht geschlossen";
        return true;
      }
      int after = in_.peek();
      if (after >= 0 && after != sep_ && after != '\n' && after != '\r') {
        r.error = "Text nach dem schließenden Anführungszeichen";
        skip_line();
        return true;
      }
      continue;
    }
    add(static_cast<char>(c));
  }
  if (too_long) r.error = "ein Feld ist länger als " + std::to_string(max_field) + " Zeichen";
  return true;
}

}  // namespace kw::exchange
