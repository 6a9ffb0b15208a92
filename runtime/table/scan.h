// A table read from first to last record in large blocks, each record's
// bytes handed out in place: for a whole-table pass that compares fields by
// position instead of asking the work areas record by record (one read per
// record). Reads only; the file may be open in a work area at the same time.
//
// It sees exactly the records Tables gives in record order: the header is
// checked the same way, records written past the header's count are taken
// in as on opening, and records marked deleted are passed over when asked
// to (the deleted switch).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file.h"
#include "runtime/table/dbf_format.h"
#include "runtime/value.h"

namespace kw {

// A field's place in the record bytes (deletion flag at 0).
struct ScanField {
  std::size_t at = 0;  // first byte in the record
  std::size_t width = 0;
  char type = 'C';
  int decimals = 0;
};

class TableScan {
 public:
  static constexpr std::size_t kBlockBytes = 4u << 20;

  // Opens file (its exact path) for reading. Throws TableError naming the
  // file when it is missing, unreadable or its header damaged, with the
  // reasons Tables gives. block_bytes: read size (at least one record).
  TableScan(const std::filesystem::path& file, std::shared_ptr<FileSystem> fs,
            std::size_t block_bytes = kBlockBytes);
  // The table named as Tables::use names it, in dir (case ignored, ".DBF"
  // added when the name has none). The program's scans open through
  // Tables::scan, over the files its tables use.
  static TableScan open(const std::filesystem::path& dir, std::string_view name,
                        std::shared_ptr<FileSystem> fs, std::size_t block_bytes = kBlockBytes);

  TableScan(TableScan&&) = default;

  // A scan of records first..last (as far as count() goes) of the same
  // open file, header and count: for parts of one table read side by side,
  // each by a scan of its own on a thread of its own.
  TableScan part(uint32_t first, uint32_t last) const;

  void set_skip_deleted(bool on) { skip_deleted_ = on; }

  // The next record in record order; false after the last one (the record
  // and its number are then undefined). A read error or a file cut short
  // meanwhile is a TableError.
  bool next();
  uint32_t recno() const { return recno_; }
  std::string_view record() const { return rec_; }  // deletion flag first
  bool deleted() const { return !rec_.empty() && rec_[0] == dbf::kDeleted; }

  uint32_t count() const { return count_; }  // records, deleted ones included
  const std::vector<dbf::Field>& fields() const { return fields_; }
  // nullopt when the table has no field of that name (case ignored).
  std::optional<ScanField> field(std::string_view name) const;
  const std::string& name() const { return name_; }
  std::size_t record_length() const { return reclen_; }  // deletion flag included
  // How the texts are stored; two tables with the same code page hold the
  // same text in the same bytes.
  const dbf::CodePage* code_page() const { return cp_; }

  // The current record's field as stored.
  std::string_view raw(const ScanField& f) const { return rec_.substr(f.at, f.width); }
  // A text field as CP437: in place, or converted into scratch when the
  // table stores another code page.
  std::string_view text(const ScanField& f, std::string& scratch) const;
  // The field's value as Tables::get gives it.
  Value value(const ScanField& f) const;

  // The number and date a field's bytes stand for, as Tables reads them
  // (anything unreadable: 0, the empty date).
  static double number(std::string_view raw);
  static Date date(std::string_view raw) { return Date::from_dbf(raw); }

 private:
  TableScan(const TableScan& whole, uint32_t first, uint32_t last);
  [[noreturn]] void fail(const std::string& why) const;
  void read_head();
  uint64_t offset(uint64_t n) const { return header_len_ + (n - 1) * reclen_; }

  std::shared_ptr<FileSystem> fs_;
  std::shared_ptr<File> file_;  // shared by the parts
  std::string name_;
  std::vector<dbf::Field> fields_;
  const dbf::CodePage* cp_ = nullptr;
  uint64_t header_len_ = 0;
  std::size_t reclen_ = 0;
  uint32_t count_ = 0;
  uint32_t last_ = 0;  // the last record read: count_, or a part's end
  std::size_t block_bytes_;
  bool skip_deleted_ = false;

  std::string buf_;           // one block of records
  uint32_t block_first_ = 1;  // record number of buf_'s first record
  std::size_t block_recs_ = 0;
  std::size_t in_block_ = 0;  // index of the next record in buf_
  uint32_t recno_ = 0;
  std::string_view rec_;
};

}  // namespace kw
