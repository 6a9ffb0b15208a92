// The copy of addresses into the selection table AUSWERT.DBF, in one place:
// the module's fields taken by name from the address table. The selection's
// search copies its hits from its scan of the table, a batch of records at
// a time; the options page copies the current address, field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/table/scan.h"
#include "runtime/table/table_error.h"

namespace kw {

class SelectionCopy {
 public:
  static constexpr std::size_t kBatch = 2048;

  // Copies from the records of scan into the selection table open in work
  // area `area` (the file `selection`, also scanned to learn its layout);
  // fields: the module's. Back in work area `back` after every write.
  // before_write runs before each write (a notice may follow it).
  SelectionCopy(Runtime& rt, const TableScan& scan, std::string_view selection,
                const std::vector<std::string_view>& fields, int area, int back,
                std::function<void()> before_write);

  // The scan's current record as the next copy, written when a batch is
  // full; a failed batch as flush().
  std::optional<TableError> add(const TableScan& scan) {
    if (raw_)
      add_bytes(scan);
    else
      add_values(scan);
    if (++waiting_ < kBatch) return std::nullopt;
    return flush();
  }
  // Writes what is waiting. When the batch fails, its records are tried one
  // by one, so that as many as fit are in the table; the failure that
  // stopped them.
  std::optional<TableError> flush();
  uint64_t copied() const { return copied_; }

  // Appends a blank record to the table of the current work area and writes
  // the fields into it from the same fields of the table open as
  // from_alias, one write each. Leaves the new record current. A failed
  // append or write (disk full, read-only file) is a TableError naming the
  // selection table; the record may then be left blank or partly written.
  static void copy_current(Runtime& rt, std::string_view from_alias,
                           const std::vector<std::string_view>& fields);

 private:
  void add_bytes(const TableScan& scan);
  void add_values(const TableScan& scan);
  void write_all();
  void write_one(std::size_t i);

  Runtime& rt_;
  int area_, back_;
  std::function<void()> before_write_;
  std::vector<ScanField> from_;
  std::vector<std::string_view> names_;
  // Both tables store the fields alike (same types, widths and code page):
  // the record is put together from the bytes in place.
  bool raw_ = false;
  std::vector<std::size_t> to_;           // field positions in the selection record
  std::string blank_;                     // a blank selection record
  std::string bytes_;                     // waiting records, as stored
  std::vector<std::vector<Value>> rows_;  // waiting records, as values
  std::size_t waiting_ = 0;
  uint64_t copied_ = 0;
};

}  // namespace kw
