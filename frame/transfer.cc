/*
 * Copies chosen fields of scanned records into a selection table. The constructor matches the
 * fields by name and settles once whether records travel as stored bytes or as values; add()
 * collects them in that form and flush() appends them. The caller must call flush() after the last
 * add(), or a partly filled batch is never written.
 */
#include "frame/transfer.h"

#include <utility>

namespace kw {

SelectionCopy::SelectionCopy(Runtime& rt, const TableScan& scan, std::string_view selection,
                             const std::vector<std::string_view>& fields, int area, int back,
                             std::function<void()> before_write)
    : rt_(rt), area_(area), back_(back), before_write_(std::move(before_write)) {
  for (std::string_view name : fields) {
    auto f = scan.field(name);
    if (!f) throw TableError(scan.name(), "Feld " + std::string(name) + " gibt es nicht");
    from_.push_back(*f);
    names_.push_back(name);
  }
  TableScan target = rt.tables.scan(selection);
  raw_ = target.code_page() == scan.code_page();
  for (const ScanField& f : from_) {
    auto to = target.field(std::string(names_[to_.size()]));
    raw_ = raw_ && to && to->type == f.type && to->width == f.width && to->decimals == f.decimals;
    // A field the selection lacks turns raw_ off for good, so its position 0 is never used: only
    // add_bytes reads to_.
    to_.push_back(to ? to->at : 0);
  }
  blank_.assign(target.record_length(), ' ');
  rows_.reserve(raw_ ? 0 : kBatch);
}

std::optional<TableError> SelectionCopy::flush() {
  if (waiting_ == 0) return std::nullopt;
  // Runs before the work area is selected, so it may select another one without misdirecting the
  // write.
  if (before_write_) before_write_();
  rt_.tables.select(area_);
  std::optional<TableError> failed;
  try {
    write_all();
    copied_ += waiting_;
  } catch (const TableError&) {
    // The batch failed as a whole, so its records go in singly until one fails. If 100 of 2048
    // fit, copied_ grows by 100 and the error of the 101st is returned; if all fit singly, no
    // failure is reported.
    for (std::size_t i = 0; i < waiting_ && !failed; ++i) {
      try {
        write_one(i);
        ++copied_;
      } catch (const TableError& e) {
        failed = e;
      }
    }
  }
  // Emptied after a failure too, so records that did not fit are not tried again by the next
  // flush().
  waiting_ = 0;
  bytes_.clear();
  rows_.clear();
  rt_.tables.select(back_);
  return failed;
}

// The fields' bytes as stored: read back, they give the values Tables gives
// for the address's fields.
void SelectionCopy::add_bytes(const TableScan& scan) {
  const std::size_t at = bytes_.size();
  bytes_ += blank_;
  // Taken after the append, which may move the buffer. Selection fields that are not copied keep
  // their blanks.
  char* rec = bytes_.data() + at;
  for (std::size_t i = 0; i < from_.size(); ++i)
    scan.raw(from_[i]).copy(rec + to_[i], from_[i].width);
}

void SelectionCopy::add_values(const TableScan& scan) {
  std::vector<Value> row;
  row.reserve(from_.size());
  for (const ScanField& f : from_) row.push_back(scan.value(f));
  rows_.push_back(std::move(row));
}

void SelectionCopy::write_all() {
  if (raw_)
    rt_.tables.append_raw(bytes_);
  else
    rt_.tables.append_records(names_, rows_);
}

void SelectionCopy::write_one(std::size_t i) {
  if (raw_)
    rt_.tables.append_raw(std::string_view(bytes_).substr(i * blank_.size(), blank_.size()));
  else
    rt_.tables.append_records(names_, {rows_[i]});
}

void SelectionCopy::copy_current(Runtime& rt, std::string_view from_alias,
                                 const std::vector<std::string_view>& fields) {
  rt.tables.append_blank();
  // A write is left out while the table stands at its end.
  if (rt.tables.eof()) return;
  for (std::string_view field : fields) rt.tables.replace(field, rt.tables.get(from_alias, field));
}

}  // namespace kw
