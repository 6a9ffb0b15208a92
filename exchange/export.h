// The addresses of a table written out: every record not marked deleted,
// in record order (the reserved record of M01.DBF left out), as CSV or as
// vCard 4.0.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/file_into_place.h"
#include "runtime/runtime.h"

namespace kw::exchange {

// Csv: RFC 4180, UTF-8, comma. CsvWindows: what a spreadsheet on German
// Windows opens right with a double click: UTF-8 after a byte order mark,
// semicolons, decimal commas, CR LF.
enum class Format { Csv, CsvWindows, VCard };

// table: the address or the selection table ("M01" or "AUSWERT"), in rt's directory, held while it
// is read. Writes to out (opened, not committed); returns the number of addresses written. A table
// error is thrown (TableError), a failed write as std::runtime_error (German).
int64_t export_table(Runtime& rt, const std::string& table, Format format, FileIntoPlace& out);

// The records of table in dir with these numbers, in this order, written as
// export_table writes them (CSV with its head line). Reads without holding
// the tables, for the commands that only read. Errors as export_table.
void export_records(const std::filesystem::path& dir, const std::string& table, Format format,
                    const std::vector<uint32_t>& recnos, std::FILE* out);

}  // namespace kw::exchange
