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
#include <utility>
#include <vector>

#include "runtime/file.h"
#include "runtime/table/dbf_format.h"
#include "runtime/table/ntx.h"
#include "runtime/table/table_error.h"

namespace kw {

inline constexpr std::size_t kScanBytes = 1 << 20;     // read size of whole-table scans
inline constexpr std::size_t kAheadBytes = 128 << 10;  // read size of record-by-record walks
// The memory the keys of a bulk build (re-sort, repairs) and their sorts
// may take when they are sorted in parts kept on disk and merged; a build
// whose keys and sorts fit in half as much again is held whole. 1,000,000
// addresses fit, so that their re-sort stays in memory and under 256 MB in
// all; a larger table's stays under it too, its runs leaving room for the
// copy of the table.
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

// A change to a work area's table, made by WorkArea::change().
struct Change {
  enum class Kind {
    Overwrite,  // bytes of the current record written over
    Append,     // whole records added at the end
    Rewrite,    // the file replaced by a copy of the records kept (pack, zap)
  };
  Kind kind = Kind::Overwrite;
  std::size_t pos = 0;     // Overwrite: first byte in the record (0: the deletion flag)
  std::string_view bytes;  // Overwrite: the new bytes; Append: the records as stored
  // Rewrite: records marked deleted left out of the indexes while on; the
  // records that stay; index files written besides the open ones.
  bool deleted_on = false;
  const std::function<bool(std::string_view)>* keep = nullptr;
  std::vector<OpenIndex>* more = nullptr;

  static Change overwrite(std::size_t pos, std::string_view bytes) {
    return {Kind::Overwrite, pos, bytes, false, nullptr, nullptr};
  }
  static Change append(std::string_view records) {
    return {Kind::Append, 0, records, false, nullptr, nullptr};
  }
  static Change rewrite(bool deleted_on, const std::function<bool(std::string_view)>& keep,
                        std::vector<OpenIndex>& more) {
    return {Kind::Rewrite, 0, {}, deleted_on, &keep, &more};
  }
};

class WorkArea {
 public:
  WorkArea() = default;
  explicit WorkArea(std::shared_ptr<FileSystem> fs) : fs_(std::move(fs)) {}
  ~WorkArea() { wait_released(); }
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  // Told when a change found the table changed by another program since
  // this area last read or wrote it, and took the new state in first:
  // replaced (the name leads to another file now: written beside and
  // renamed over it), the records held before.
  using OnOutside = std::function<void(const WorkArea&, bool replaced, uint32_t before)>;
  void on_outside(OnOutside tell) { on_outside_ = std::move(tell); }

  // --- opening and closing ---

  // Opens the table file at path for exclusive use (its lock file NAME.LCK
  // beside it), read-write, else read-only when writing is not allowed;
  // reads and checks its head and, when given, the fields the program
  // needs. At no record, no index open. TableError on failure, with
  // nothing held.
  void open(const std::filesystem::path& path, const std::vector<FieldInfo>* needed);
  void close();  // the table and its indexes
  bool is_open() const { return file_ != nullptr; }
  FileSystem& fs() const { return *fs_; }
  const std::filesystem::path& path() const { return path_; }
  const std::string& name() const { return name_; }  // file name for messages
  const std::string& alias() const { return alias_; }
  bool read_only() const { return read_only_; }
  void set_sort_memory(std::size_t bytes) { sort_memory_ = bytes; }

  // The table's last record was cut short: the records found whole, the
  // count its header gave, and where the bytes after them are saved
  // (NAME.DBF.REST) before the first change.
  bool cut_pending() const { return !cut_.empty(); }
  uint32_t cut_stated() const { return cut_stated_; }
  std::filesystem::path cut_file() const;
  // Bytes after the last counted record other than the end byte alone
  // (what a write killed part-way leaves), moved aside at opening: how
  // many, and the file they went to. 0 when there were none.
  uint64_t tail_moved() const { return tail_moved_; }
  const std::filesystem::path& tail_file() const { return tail_file_; }

  // --- the layout ---
  const std::vector<dbf::Field>& fields() const { return fields_; }
  const dbf::CodePage* code_page() const { return cp_; }  // text stored in another code page
  std::size_t reclen() const { return hdr_.record_len(); }
  std::string blank() const { return std::string(reclen(), ' '); }
  // 0-based position of a field named so (case and blanks ignored), or -1.
  int field_index(std::string_view name) const;
  // The index key of a record: the field's bytes, text as CP437.
  std::string key(std::string_view r, int field) const;

  [[noreturn]] void fail(const std::string& why) const { throw TableError(name_, why); }
  [[noreturn]] void fail_os(const char* what) const;  // what and errno's reason

  // --- the position ---
  uint32_t count() const { return count_; }
  uint32_t recno() const { return recno_; }  // 1 .. count; count + 1 at end-of-table
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  bool found() const { return found_; }
  void set_bof(bool on) { bof_ = on; }
  void set_found(bool on) { found_ = on; }
  struct Position {
    uint32_t recno = 0;
    bool eof = true, bof = true, found = false;
  };
  Position position() const { return {recno_, eof_, bof_, found_}; }
  // Back to a position: its record as the file holds it, or the blank one
  // at the end.
  void restore(const Position& p);

  // The current record, deletion flag first. A step through an index reads
  // it only as far as the end of the index's key, which is all the step
  // needs; rec() reads the rest when it is asked for.
  const std::string& rec() const {
    if (rec_have_ < rec_.size()) read_rest();
    rest_used_ = true;
    return rec_;
  }
  bool marked_deleted() const { return rec_upto(1)[0] == dbf::kDeleted; }

  // Record n becomes current, read at least as far as upto bytes.
  void load(uint32_t n, std::size_t upto = SIZE_MAX);
  // The record an entry of ix names becomes current, if it is there and
  // has the entry's key; else IndexDamaged.
  void load_entry(const OpenIndex& ix, const NtxEntry& e);
  void to_end();  // end-of-table: the blank record after the last

  // --- moving in the controlling order (the first index, else record order) ---
  bool visible(bool deleted_on) const;  // the current record, by the deleted switch
  // To the next record the switch lets through; false (position undefined)
  // if there is none.
  bool step(int dir, bool deleted_on);
  // First (dir > 0) or last record the switch lets through; end-of-table
  // with both flags set if there is none.
  void to_edge(int dir, bool deleted_on);

  // Calls f(recno, record bytes) for every record, in record order, reading
  // large blocks; passed(offset) after each block, with the file offset
  // the records handed out so far end at.
  template <typename F, typename P>
  void scan(F&& f, P&& passed) {
    std::size_t per = std::max<std::size_t>(1, kScanBytes / reclen());
    std::string buf;
    for (uint32_t n = 1; n <= count_;) {
      std::size_t k = std::min<std::size_t>(per, count_ - n + 1);
      buf.resize(k * reclen());
      int64_t got = file_->read_at(offset(n), buf.data(), buf.size());
      if (got < 0) fail_os("Lesefehler");
      if (static_cast<std::size_t>(got) != buf.size()) fail("Tabelle kürzer als ihr Kopf sagt");
      for (std::size_t i = 0; i < k; ++i)
        f(static_cast<uint32_t>(n + i), std::string_view(buf.data() + i * reclen(), reclen()));
      n += static_cast<uint32_t>(k);
      passed(offset(n));
    }
  }
  template <typename F>
  void scan(F&& f) {
    scan(std::forward<F>(f), [](uint64_t) {});
  }

  // --- indexes ---
  const std::vector<OpenIndex>& indexes() const { return indexes_; }
  // The open indexes become these, the first controlling; all_built: each
  // was just built from the table (else some carry an earlier stamp).
  void set_indexes(std::vector<OpenIndex> set, bool all_built);
  void add_index(OpenIndex ix);  // last in the order; just built
  void clear_indexes() { indexes_.clear(); }
  // (Re)writes an index file from the table; a repair (skip_deleted off)
  // holds every record, deleted ones too.
  void build_index(OpenIndex& ix, bool skip_deleted);
  // The same for several, from one pass over the table, sorted side by side.
  void build_indexes(const std::vector<OpenIndex*>& ixs, bool skip_deleted);
  // The controlling index rebuilt as a repair.
  void rebuild_controlling() { build_index(indexes_.front(), false); }
  uint64_t stamp();  // the table state an index must carry to be trusted

  // --- changes: one path for every change ---
  //
  // change() makes every change to the table file, in this order:
  //   1. before_change(): refused unless the table may be changed now
  //      (read-only file or index); a table another program changed or
  //      replaced since this area last read its head is taken in (the
  //      name's file opened, its head read, the open indexes rebuilt, the
  //      current record read again, on_outside told); the bytes of a
  //      record cut short saved beside the table. Every check that must
  //      pass before anything is written belongs there: it runs first, for
  //      every kind of change.
  //   2. the change counted in the header (change counter, date; for an
  //      append after the records are written, with the new count), so
  //      that no index can match a table changed behind it;
  //   3. the write itself; a failed one is undone as far as it can be;
  //   4. the open indexes follow the records' keys;
  //   5. the indexes stamped with the table's new state.
  // Overwrite: the current record (nothing at end-of-table; bytes equal to
  // those there write nothing). Append: the last record added becomes
  // current. Rewrite: the file is replaced by a copy holding the records
  // keep lets through, the open indexes and those in more written on the
  // new record numbers from the same pass; a crash leaves the old table or
  // the new one, each index valid for it or stale (rebuilt when opened).
  // A failure is a TableError; nothing of a failed append stays in the file.
  void change(const Change& c);
  // The table as another program left it, taken in when its name leads to
  // another file or its header or size are not what this area holds (see
  // before_change()); also before indexes are opened on it.
  void take_in_outside_change();

 private:
  // The first step of every change (see change()).
  void before_change();

  void overwrite(std::size_t pos, std::string_view bytes);
  void append(std::string_view records);
  void rewrite(bool deleted_on, const std::function<bool(std::string_view)>& keep,
               std::vector<OpenIndex>& more);

  uint64_t offset(uint32_t n) const {
    return static_cast<uint64_t>(hdr_.header_len()) + static_cast<uint64_t>(n - 1) * reclen();
  }
  // The record as far as upto bytes are wanted (the deletion flag is always there).
  const char* rec_upto(std::size_t upto) const {
    if (upto > rec_have_ && rec_have_ < rec_.size()) read_rest();
    return rec_.data();
  }
  // Into the record's own memory: a record allocated anew after a large
  // block could keep the block's memory from going back to the system.
  void set_rec(std::string_view r) {
    rec_.assign(r);
    rec_have_ = rec_.size();
  }
  void read_rest() const;  // the rest of the current record (TableError when it fails)
  // n bytes of record which at at, all of them or TableError.
  void read_record_bytes(uint64_t at, char* to, std::size_t n, uint32_t which) const;
  // Reads and checks the header of the open file (read_table_head) and,
  // when given, the fields the program needs; a count raised over records
  // found past it is written back, but only once the checks are passed.
  void read_head(const std::vector<FieldInfo>* needed);
  // True when the text fields hold UTF-8 with characters of several bytes
  // (what other tools write under language byte 00): nothing of it reads
  // right as CP437.
  bool utf8_text();
  void forget_read() {  // records read ahead by load(), dropped before every change
    ahead_count_ = 0;
    last_loaded_ = before_loaded_ = 0;
  }
  // Saves cut_ beside the table (NAME.DBF.REST, or .REST1 ... when taken);
  // the file it went to.
  std::filesystem::path save_cut();
  // Closes files on a thread of its own, so that freeing their blocks is
  // off the path the user waits on; the next call, close() and the
  // destructor wait for it.
  void release_later(std::vector<std::unique_ptr<File>> files);
  void wait_released();
  void write_header();   // counts a change in the header (before the change is written)
  void count_change();   // before a change to a record
  void stamp_indexes();  // after a change: the open indexes match it

  std::shared_ptr<FileSystem> fs_;
  std::filesystem::path named_;                   // as found in the directory (a link, perhaps)
  std::filesystem::path path_;                    // the file it leads to
  std::optional<std::vector<FieldInfo>> needed_;  // the fields the program needs
  int64_t size_ = 0;  // the file's size after this area's last read of its head or change
  OnOutside on_outside_;
  std::string name_;
  std::string alias_;
  std::unique_ptr<FileLock> lock_;
  std::unique_ptr<File> file_;
  bool read_only_ = false;
  std::size_t sort_memory_ = kSortMemory;
  dbf::Header hdr_;
  std::string head_rest_;  // descriptors and terminator as read, bytes 32 .. header length
  std::vector<dbf::Field> fields_;
  const dbf::CodePage* cp_ = nullptr;
  mutable std::array<uint16_t, 32> field_hints_{};  // where field_index() looks first
  uint32_t count_ = 0;
  uint32_t recno_ = 0;
  bool eof_ = true;
  bool bof_ = true;
  bool found_ = false;
  // The change counter has moved past every stamp given to an index; until
  // an index is stamped again, changes need not count themselves.
  bool counted_ = false;
  std::vector<OpenIndex> indexes_;
  mutable std::string rec_;
  mutable std::size_t rec_have_ = 0;  // bytes of rec_ read
  // The current record was asked for whole: the next step through an index
  // reads its record whole too, in one read instead of two.
  mutable bool rest_used_ = false;
  // Records read ahead by load().
  std::string ahead_;
  uint32_t ahead_first_ = 0, ahead_count_ = 0, last_loaded_ = 0, before_loaded_ = 0;
  // The bytes after the last whole record of a table whose end was cut
  // short, and the count its header gave; empty once saved.
  std::string cut_;
  uint32_t cut_stated_ = 0;
  uint64_t tail_moved_ = 0;
  std::filesystem::path tail_file_;
  FileSystem::Job releasing_;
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
std::optional<std::filesystem::path> find_file(FileSystem& fs, const std::filesystem::path& dir,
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
