// One work area: an open table file with its open indexes, the current
// record, and the change counter and stamp that keep indexes honest.
// Internal to the table layer; the program reaches it through Tables.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/dbf_format.h"
#include "runtime/table/file.h"
#include "runtime/table/ntx.h"
#include "runtime/table/table_error.h"

namespace kw {

inline constexpr std::size_t kScanBytes = 1 << 20;     // read size of whole-table scans
inline constexpr std::size_t kAheadBytes = 128 << 10;  // read size of record-by-record walks
// How far ahead an index walk fetches: a record's page early, the record
// itself shortly before it is read.
inline constexpr std::size_t kPrefetchPage = 6;
inline constexpr std::size_t kPrefetchRecord = 2;
// The memory the keys of a bulk build (re-sort, repairs) may take; beyond
// it they are sorted in parts kept on disk and merged. 1,000,000 addresses
// fit, so that their re-sort stays in memory and under 256 MB in all.
inline constexpr std::size_t kSortMemory = std::size_t(168) << 20;

struct OpenIndex {
  std::string name;  // capitals, with extension
  std::filesystem::path path;
  int field = 0;  // 0-based position in the table
  std::unique_ptr<NtxIndex> ntx;
  bool protected_file = false;  // may not be written: read only, never replaced
};

// An index entry that names no record of the table, or a record whose key
// is another: the index is damaged. Thrown by the moves through an index;
// Tables rebuilds the index and repeats the operation.
struct IndexDamaged {};

class WorkArea {
 public:
  std::shared_ptr<FileSystem> fs;
  std::filesystem::path path;
  std::string name;  // file name for messages
  std::string alias;
  std::unique_ptr<FileLock> lock;
  std::unique_ptr<File> file;
  bool read_only = false;
  std::size_t sort_memory = kSortMemory;
  dbf::Header hdr;
  std::string head_rest;  // descriptors and terminator as read, bytes 32 .. header length
  std::vector<dbf::Field> fields;
  uint32_t count = 0;
  uint32_t recno = 0;  // 1 .. count; count + 1 at end-of-table
  bool eof = true;
  bool bof = true;
  bool found = false;
  // The change counter has moved past every stamp given to an index; until
  // an index is stamped again, changes need not count themselves.
  bool counted = false;
  // The current record, deletion flag first. A step through an index reads
  // it only as far as the end of the index's key, which is all the step
  // needs; rec() reads the rest when it is asked for.
  const std::string& rec() const {
    if (rec_have_ < rec_.size()) read_rest();
    return rec_;
  }
  std::string& rec() {
    if (rec_have_ < rec_.size()) read_rest();
    return rec_;
  }
  // The record as far as upto bytes are wanted (the deletion flag is always there).
  const char* rec_upto(std::size_t upto) const {
    if (upto > rec_have_ && rec_have_ < rec_.size()) read_rest();
    return rec_.data();
  }
  bool marked_deleted() const { return rec_upto(1)[0] == dbf::kDeleted; }
  // Into the record's own memory: a record allocated anew after a large
  // block could keep the block's memory from going back to the system.
  void set_rec(std::string_view r) {
    rec_.assign(r);
    rec_have_ = rec_.size();
  }
  std::vector<OpenIndex> indexes;
  const dbf::CodePage* cp = nullptr;  // text stored in another code page

  bool open() const { return file != nullptr; }
  std::size_t reclen() const { return hdr.record_len(); }
  uint64_t offset(uint32_t n) const {
    return static_cast<uint64_t>(hdr.header_len()) + static_cast<uint64_t>(n - 1) * reclen();
  }
  std::string blank() const { return std::string(reclen(), ' '); }
  // The index key of a record: the field's bytes, text as CP437.
  std::string key(std::string_view r, int field) const;
  // 0-based position of a field named so (case and blanks ignored), or -1.
  int field_index(std::string_view name) const;
  mutable std::array<uint16_t, 32> field_hints{};  // where field_index() looks first

  [[noreturn]] void fail(const std::string& why) const { throw TableError(name, why); }
  [[noreturn]] void fail_os(const char* what) const;  // what and errno's reason

  // Reads and checks the header of the open file (read_table_head) and,
  // when given, the fields the program needs; a count raised over records
  // found past it is written back, but only once the checks are passed.
  void read_head(const std::vector<FieldInfo>* needed = nullptr);
  // True when the text fields hold UTF-8 with characters of several bytes
  // (what other tools write under language byte 00): nothing of it reads
  // right as CP437.
  bool utf8_text();

  // Record n becomes current, read at least as far as upto bytes.
  void load(uint32_t n, std::size_t upto = SIZE_MAX);
  // The record an entry of ix names becomes current, if it is there and
  // has the entry's key; else IndexDamaged.
  void load_entry(const OpenIndex& ix, const NtxEntry& e);
  // Records read ahead by load(), dropped before every change and whenever
  // the file is replaced.
  std::string ahead;
  uint32_t ahead_first = 0, ahead_count = 0, last_loaded = 0, before_loaded = 0;
  void forget_read() {
    ahead_count = 0;
    last_loaded = before_loaded = 0;
  }
  void to_end();     // end-of-table: the blank record after the last
  uint64_t stamp();  // the table state an index must carry to be trusted
  // Before every change: refused when read-only; the bytes of a record cut
  // short are saved beside the table first.
  void check_writable();
  // The bytes after the last whole record of a table whose end was cut
  // short, and the count its header gave; empty once saved.
  std::string cut;
  uint32_t cut_stated = 0;
  std::filesystem::path cut_file() const;  // where they are saved: NAME.DBF.REST
  // Saves cut beside the table (NAME.DBF.REST, or .REST1 ... when taken);
  // the file it went to.
  std::filesystem::path save_cut();
  // Bytes after the last counted record other than the end byte (what a
  // write killed part-way leaves), moved aside at opening: how many, and
  // the file they went to. 0 when there were none.
  uint64_t tail_moved = 0;
  std::filesystem::path tail_file;
  void write_header();   // counts a change in the header (before the change is written)
  void count_change();   // before a change to a record
  void stamp_indexes();  // after a change: the open indexes match it

  // Calls f(recno, record bytes) for every record, in record order, reading
  // large blocks.
  template <typename F>
  void scan(F&& f) {
    std::size_t per = std::max<std::size_t>(1, kScanBytes / reclen());
    std::string buf;
    for (uint32_t n = 1; n <= count;) {
      std::size_t k = std::min<std::size_t>(per, count - n + 1);
      buf.resize(k * reclen());
      int64_t got = file->read_at(offset(n), buf.data(), buf.size());
      if (got < 0) fail_os("Lesefehler");
      if (static_cast<std::size_t>(got) != buf.size()) fail("Tabelle kürzer als ihr Kopf sagt");
      for (std::size_t i = 0; i < k; ++i)
        f(static_cast<uint32_t>(n + i), std::string_view(buf.data() + i * reclen(), reclen()));
      n += static_cast<uint32_t>(k);
    }
  }

  // (Re)writes an index file from the table; a repair (skip_deleted off)
  // holds every record, deleted ones too.
  void build_index(OpenIndex& ix, bool skip_deleted);
  // The same for several, from one pass over the table, sorted side by side.
  void build_indexes(const std::vector<OpenIndex*>& ixs, bool skip_deleted);

  // Replaces the table file by one holding the records keep lets through,
  // and writes the open indexes and those in more on the new record
  // numbers, all from one pass over the old file (records marked deleted
  // left out of them while deleted_on). A crash leaves the old table or the
  // new one, each index valid for it or stale (rebuilt when opened).
  void rewrite(bool deleted_on, const std::function<bool(std::string_view)>& keep,
               std::vector<OpenIndex>& more);

  // --- moving in the controlling order (the first index, else record order) ---
  bool visible(bool deleted_on) const;  // the current record, by the deleted switch
  // To the next record the switch lets through; false (position undefined)
  // if there is none.
  bool step(int dir, bool deleted_on);
  // First (dir > 0) or last record the switch lets through; end-of-table
  // with both flags set if there is none.
  void to_edge(int dir, bool deleted_on);

 private:
  void read_rest() const;  // the rest of the current record (TableError when it fails)
  // n bytes of record which at at, all of them or TableError.
  void read_record_bytes(uint64_t at, char* to, std::size_t n, uint32_t which) const;
  mutable std::string rec_;
  mutable std::size_t rec_have_ = 0;  // bytes of rec_ read
};

// --- shared by the table layer's parts ---

// A table file's head, read and checked as on opening.
struct TableHead {
  dbf::Header hdr;
  std::string rest;  // descriptors and terminator as read, bytes 32 .. header length
  std::vector<dbf::Field> fields;
  const dbf::CodePage* cp = nullptr;  // text stored in another code page
  // The header's count, raised over whole records written past it (the
  // writer ended before its header was updated) that start like records.
  uint32_t count = 0;
  // The last record cut short: count is the whole records, stated what the
  // header says, cut_at where the bytes after the whole records begin.
  uint32_t stated = 0;
  uint64_t cut_at = 0;
};
// TableError(name, ...) naming what is damaged. block_bytes: read size
// when looking for records past the count.
TableHead read_table_head(File& file, const std::string& name, std::size_t block_bytes);

// The mark of a table's state an index carries: the whole header (record
// count, change counter, date), the size and the modification time of the
// file. Any change, ours or another program's, moves it.
uint64_t table_stamp(const dbf::Header& hdr, File& file);

std::string upper_ascii(std::string_view s);
// "Schreibfehler: Datenträger voll": what failed and errno's German reason.
std::string os_message(const char* what, int err);

// The file in dir named like name (case ignored), with ext added when the
// name has none. Missing: nullopt, and shown holds the name to report.
std::optional<std::filesystem::path> find_file(const std::filesystem::path& dir,
                                               std::string_view name, std::string_view ext,
                                               std::string& shown);
// Where a file of that name is made when none exists: capitals, ext added.
std::filesystem::path new_name(const std::filesystem::path& dir, std::string_view name,
                               std::string_view ext);

// Writes head + records + end byte beside path, then renames it over path:
// a crash leaves the old file or the new one, never half of one. records
// hands each record to put, in order. TableError(name, ...) on failure.
void write_whole(FileSystem& fs, const std::filesystem::path& path, const std::string& name,
                 const std::string& head,
                 const std::function<void(const std::function<void(std::string_view)>&)>& records);

}  // namespace kw
