// Addresses read from a CSV or vCard file and appended to M01.DBF. A row or
// card that cannot be read is listed with its line number and left out;
// the summary says how many were read, stored, cut and refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/export.h"
#include "exchange/input.h"
#include "runtime/runtime.h"

namespace kw::exchange {

struct ImportResult {
  int64_t read = 0, stored = 0, cut = 0, refused = 0;
  int64_t present = 0;               // left out: the table has them already
  std::vector<std::string> listing;  // German, one line each, UTF-8
  std::string error;                 // a failure that ended the import early
};

// in: the file's bytes from its start; a read error ends the import in
// error. TableError when the tables cannot be held or opened; a write
// error later ends in error.
ImportResult import_file(Runtime& rt, Input& in, Format format);

}  // namespace kw::exchange
