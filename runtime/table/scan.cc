/*
 * Reads a table front to back by loading runs of whole records into one buffer and handing out
 * views into it. Opening parses the header once for fields, lengths and count; next() then steps
 * through the buffer and refills it when used up, and the field readers cut their bytes from the
 * record it stopped on. Those views last only until a later next() refills the buffer. Parts share
 * the open file but have their own buffer and position.
 */
#include "runtime/table/scan.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "runtime/table/table_error.h"
#include "runtime/table/work_area.h"
#include "runtime/text/text.h"

namespace kw {

TableScan::TableScan(const std::filesystem::path& file, std::shared_ptr<FileSystem> fs,
                     std::size_t block_bytes)
    : fs_(std::move(fs)), name_(file.filename().string()), block_bytes_(block_bytes) {
  file_ = fs_->open(file, FileSystem::Mode::Read);
  if (!file_) fail(os_message(errno == ENOENT ? "Datei nicht gefunden" : "nicht zu öffnen", errno));
  read_head();
}

// The buffer and its counters keep their defaults, so the part's first next() reads from
// block_first_. Record 0 is raised to 1 because offset() subtracts one; a first beyond last gives
// an empty part.
TableScan::TableScan(const TableScan& whole, uint32_t first, uint32_t last)
    : fs_(whole.fs_),
      file_(whole.file_),
      name_(whole.name_),
      fields_(whole.fields_),
      cp_(whole.cp_),
      header_len_(whole.header_len_),
      reclen_(whole.reclen_),
      count_(whole.count_),
      last_(std::min(last, whole.count_)),
      block_bytes_(whole.block_bytes_),
      skip_deleted_(whole.skip_deleted_),
      block_first_(std::max<uint32_t>(first, 1)) {}

TableScan TableScan::part(uint32_t first, uint32_t last) const {
  return TableScan(*this, first, last);
}

TableScan TableScan::open(const std::filesystem::path& dir, std::string_view name,
                          std::shared_ptr<FileSystem> fs, std::size_t block_bytes) {
  std::string shown;
  auto p = find_file(*fs, dir, name, ".DBF", shown);
  if (!p) throw TableError(shown, "Datei nicht gefunden");
  return TableScan(*p, std::move(fs), block_bytes);
}

void TableScan::fail(const std::string& why) const { throw TableError(name_, why); }

// The checks and the count of Tables on opening a table; the count is only
// raised here, never written back.
void TableScan::read_head() {
  TableHead h = read_table_head(*file_, name_, block_bytes_);
  fields_ = std::move(h.fields);
  header_len_ = h.hdr.header_len();
  reclen_ = h.hdr.record_len();
  cp_ = h.cp;
  count_ = h.count;
  last_ = count_;
}

bool TableScan::next() {
  for (;;) {
    if (in_block_ == block_recs_) {
      // Before the first read block_recs_ is 0, so this is the starting record. At the end nothing
      // moves, so further calls return false again.
      uint32_t n = block_first_ + static_cast<uint32_t>(block_recs_);
      if (n > last_) {
        rec_ = {};
        return false;
      }
      // With 35-byte records, 105 bytes hold three; a block smaller than one record still reads
      // one.
      std::size_t per = std::max<std::size_t>(1, block_bytes_ / reclen_);
      std::size_t k = std::min<std::size_t>(per, last_ - n + 1);
      buf_.resize(k * reclen_);
      int64_t got = file_->read_at(offset(n), buf_.data(), buf_.size());
      if (got < 0) fail(os_message("Lesefehler", errno));
      if (static_cast<std::size_t>(got) != buf_.size()) {
        // Names the first record not fully read: a block from record 3 that yields 45 of 70 bytes
        // reports 3 + 45 / 35 = 4.
        uint32_t short_rec = n + static_cast<uint32_t>(static_cast<std::size_t>(got) / reclen_);
        fail("Satz " + std::to_string(short_rec) + " unvollständig");
      }
      block_first_ = n;
      block_recs_ = k;
      in_block_ = 0;
    }
    std::size_t i = in_block_++;
    rec_ = std::string_view(buf_.data() + i * reclen_, reclen_);
    recno_ = block_first_ + static_cast<uint32_t>(i);
    if (skip_deleted_ && rec_[0] == dbf::kDeleted) continue;
    return true;
  }
}

std::optional<ScanField> TableScan::field(std::string_view name) const {
  std::string n = text::upper(text::trim(name));
  // Stored offsets leave out the deletion flag, hence the added 1.
  for (const auto& f : fields_)
    if (f.info.name == n)
      return ScanField{1 + f.offset, static_cast<std::size_t>(f.info.width), f.info.type,
                       f.info.decimals};
  return std::nullopt;
}

// Without a code page the view points into the block buffer, otherwise into scratch, and lasts
// only as long as that does.
std::string_view TableScan::text(const ScanField& f, std::string& scratch) const {
  std::string_view r = raw(f);
  if (!cp_) return r;
  scratch.assign(r);
  for (char& c : scratch) c = static_cast<char>(cp_->to437[static_cast<unsigned char>(c)]);
  return scratch;
}

double TableScan::number(std::string_view raw) { return dbf::number_in(raw); }

Value TableScan::value(const ScanField& f) const {
  dbf::Field as_stored;
  as_stored.info.type = f.type;
  as_stored.info.width = static_cast<int>(f.width);
  as_stored.info.decimals = f.decimals;
  return dbf::decode_value(as_stored, cp_, raw(f));
}

}  // namespace kw
