// CSV as RFC 4180 has it: fields separated by a comma (or a semicolon, as
// German spreadsheets save it), quoted with '"' when they hold a separator,
// a quote or a line break, quotes doubled inside, records ended by CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exchange/input.h"

namespace kw::exchange {

// One field, quoted where needed, appended to out.
void append_csv_field(std::string& out, std::string_view value, char sep = ',');

class CsvReader {
 public:
  explicit CsvReader(Input& in, char sep = ',') : in_(in), sep_(sep) {}
  void set_separator(char sep) { sep_ = sep; }

  // The next record; false at the end of the file, or at a record longer
  // than Input::kMaxLine bytes (long_line() then says where; the rest of the
  // file is not read). Lines end in CR LF, LF or a CR alone. line: where
  // the record starts.
  // A record that cannot be read (a quote left open to the end of the
  // file, text after a closing quote, a field over max_field bytes) comes
  // back with error set (German) and is read past to its end.
  struct Record {
    std::vector<std::string> fields;
    long line = 0;
    std::string error;
    bool blank = false;  // an empty line
  };
  bool next(Record& r, std::size_t max_field = 1 << 20);
  long long_line() const { return long_line_; }

 private:
  Input& in_;
  char sep_;
  long line_ = 1;
  long long_line_ = 0;
};

}  // namespace kw::exchange
