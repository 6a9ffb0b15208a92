/*
 * Quotes single CSV fields for output and splits input into records, byte by byte. In next() a
 * separator or line end closes the field being gathered, while a quote at a field's start hands
 * over to an inner loop that runs to the closing quote. The line count and the over-long mark
 * carry over from call to call.
 */
#include "exchange/csv.h"

namespace kw::exchange {

void append_csv_field(std::string& out, std::string_view v, char sep) {
  // Only the separator in use forces quotes: with ';' the value 1,5 goes out bare.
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
  // line_ starts at 1, so a nonzero mark means an earlier record was too long, and reading stays
  // ended.
  if (long_line_ > 0) return false;
  int c = in_.peek();
  if (c < 0) return false;
  std::string field;
  bool too_long = false;
  std::size_t bytes = 0;  // of the record; past Input::kMaxLine the reading ends
  auto add = [&](char ch) {
    // Excess bytes are dropped but still read, so the record's end is found.
    if (field.size() < max_field)
      field += ch;
    else
      too_long = true;
  };
  auto end_field = [&] {
    r.fields.push_back(std::move(field));
    field.clear();
  };
  // CR LF, LF or a CR alone: one line end, counted.
  auto line_end = [&](int ch) {
    if (ch == '\r' && in_.peek() == '\n') in_.get();
    ++line_;
  };
  auto get = [&]() {
    int ch = in_.get();
    if (ch >= 0 && ++bytes > Input::kMaxLine) {
      long_line_ = line_;
      in_.stop();
      return -2;
    }
    return ch;
  };
  // To the end of the physical line, after an error.
  auto skip_line = [&] {
    for (int d = get(); d >= 0; d = get())
      if (d == '\n' || d == '\r') {
        line_end(d);
        break;
      }
  };
  for (;;) {
    c = get();
    if (c == -2) return false;
    if (c < 0 && in_.failed()) return false;  // cut off by a failed read: not handed out
    if (c < 0 || c == '\n' || c == '\r') {
      if (c >= 0) line_end(c);
      if (r.fields.empty() && field.empty()) r.blank = true;
      end_field();
      break;
    }
    if (c == sep_) {
      end_field();
      continue;
    }
    // A quote later in an unquoted field is an ordinary character: a"b stays a"b.
    if (c == '"' && field.empty()) {
      // a quoted field, to its closing quote
      bool closed = false;
      int d;
      for (d = get(); d >= 0; d = get()) {
        if (d == '"') {
          if (in_.peek() == '"') {
            get();
            add('"');
            continue;
          }
          closed = true;
          break;
        }
        // CR LF inside quotes counts once, at its LF; both bytes stay in the field.
        if (d == '\n' || (d == '\r' && in_.peek() != '\n')) ++line_;
        add(static_cast<char>(d));
      }
      if (d == -2 || (d < 0 && in_.failed())) return false;
      if (!closed) {
        r.error = "Anführungszeichen ab hier bis zum Dateiende nicht geschlossen";
        return true;
      }
      // Only peeked at: the outer loop must still see the separator or line end to close the
      // field.
      int after = in_.peek();
      if (after >= 0 && after != sep_ && after != '\n' && after != '\r') {
        r.error = "Text nach dem schließenden Anführungszeichen";
        skip_line();
        if (long_line_ > 0) return false;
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
