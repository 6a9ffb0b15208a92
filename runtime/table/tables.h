// The work areas: 1 to 250, each holding one open dBASE III table with its
// open .NTX indexes. Everything the program does with tables goes through
// here; all calls work on the current work area unless an alias is named.
//
// Names of files are matched without regard to case ("m01" opens M01.DBF,
// "m011" opens M011.NTX); the extension may be left out. A table's alias is
// its file name without extension, in capitals.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/dbf_format.h"
#include "runtime/table/table_error.h"
#include "runtime/value.h"

namespace kw {

struct OpenIndex;  // an index file of a work area (runtime/table/work_area.h)
// What set_index found wrong with an index file it rebuilt.
enum class IndexFault {
  Missing,  // no such file
  Damaged,  // unreadable, or keyed on another field or width
  Stale,    // sound, but the table changed since it was written (changed or copied outside)
};
struct RebuiltIndex {
  std::string file;  // capitals, with extension
  IndexFault fault;
};

class WorkArea;    // one work area's table and indexes (runtime/table/work_area.h)
class TableScan;   // runtime/table/scan.h
class FileSystem;  // runtime/file.h

class Tables {
 public:
  // Tables live in dir (the program's current directory).
  explicit Tables(std::filesystem::path dir);
  // The same over other files (tests hand in files that fail).
  Tables(std::filesystem::path dir, std::shared_ptr<FileSystem> fs);
  ~Tables();
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;

  // --- work areas ---
  void select(int area);                // 1..250, else TableError
  void select(std::string_view which);  // "1" .. "250" or an open alias
  int current() const;
  bool is_open() const;       // a table in the current area
  std::string alias() const;  // "" when none is open

  // Open the table file in the current area, closing what was there, for
  // exclusive use (a second process gets a TableError naming the file).
  // At the first record, no index open. A file with more whole records
  // than its header says has the count corrected here.
  void use(std::string_view file);
  // A table whose last record was cut short opens with its whole records;
  // nothing is written to it at opening. The bytes after them are copied
  // beside it (NAME.DBF.REST) before its first change, so that no append
  // can overwrite them. on_cut is told at once, to tell the user.
  // Bytes after the counted records that a write killed part-way left (no
  // reader may take them for a record) are moved beside the table at
  // opening, when it may be written; on_cut is told with unfinished set.
  struct CutTable {
    std::string file;     // capitals
    uint32_t stated = 0;  // records the header says
    uint32_t whole = 0;   // records found whole
    std::string rest_file;
    bool unfinished = false;  // the bytes of an unfinished write, moved to rest_file
    uint64_t bytes = 0;       // how many (unfinished)
  };
  void on_cut(std::function<void(const CutTable&)> tell) { on_cut_ = std::move(tell); }
  void close();      // the current area's table and indexes
  void close_all();  // every area; work area 1 is current afterwards

  // --- navigation, in the order of the controlling index (else record order) ---
  void go_top();
  void go_bottom();
  void go_to(uint32_t recno);  // reaches deleted records; past the end: end-of-table
  void skip(int64_t n = 1);
  bool eof() const;
  bool bof() const;
  bool found() const;         // result of the last seek
  uint32_t recno() const;     // at end-of-table: record count + 1
  uint32_t reccount() const;  // all records, deleted ones included
  uint32_t count();           // records the deleted switch lets through (moves to end-of-table)
  bool deleted() const;       // current record marked deleted

  // --- fields ---
  int field_count() const;
  FieldInfo field_info(int pos) const;  // 1-based; TableError if out of range
  std::optional<int> field_pos(std::string_view name) const;
  bool has_field(std::string_view name) const { return field_pos(name).has_value(); }
  // The current record's field: C as text at full width, N as number, D as
  // date, L as logical. At end-of-table a blank value of the field's type.
  Value get(std::string_view field) const;
  Value get(std::string_view alias, std::string_view field) const;  // another area's
  // The current record's field as it stands in the file (text as CP437),
  // for telling a number that is blank from one that cannot be read.
  std::string stored(std::string_view field) const;
  // Write a field of the current record (cut or padded to the width;
  // numbers formatted in width and decimals); open indexes follow. Reaches
  // the file at once. Nothing happens at end-of-table.
  void replace(std::string_view field, const Value& v);

  // --- changes ---
  void append_blank();  // new blank record, made current; indexes follow
  // New records at once, each row the values of fields (names, in the
  // same order for every row; the other fields blank): one write for all
  // and one header update, for long runs of appends. The last is made
  // current. On failure none of them is in the file (TableError).
  void append_records(const std::vector<std::string_view>& fields,
                      const std::vector<std::vector<Value>>& rows);
  // The same with the records given as stored: a whole number of records
  // of this table's length and layout, deletion flag first.
  void append_raw(std::string_view records);
  void delete_record();  // mark the current record deleted
  void pack();           // remove the marked records (new file renamed over the old)
  void zap();            // remove all records

  // --- indexes ---
  // Build an index file on a key expression (a field name of the table);
  // anything else is a TableError. Records marked deleted are left out
  // while the deleted switch is on. The new index is then the only open one.
  void index_on(std::string_view key_expr, std::string_view file);
  // Pack, and write these index files (each on its declared key, over all
  // records) on the packed table, all from the one pass of the pack. No
  // index is open afterwards. TableError if a file has no declared key.
  void pack_and_index(const std::vector<std::string>& files);
  // The memory the keys of the current area's bulk builds (pack_and_index,
  // index repairs) may take before they go to sorted parts on disk.
  void set_sort_memory(std::size_t bytes);
  // Close the open indexes, then open these; the first controls the order.
  // A missing, foreign, damaged or stale file is rebuilt from the table and
  // its name reported by take_rebuilt(). Goes to the first record.
  void set_index(const std::vector<std::string>& files);
  void close_indexes();
  // The fields a table file must have for the program to use it: each there,
  // of the same type, at least as wide (numbers: as many places before and
  // after the point). use() refuses a file that lacks one, before anything
  // is written to it, with a TableError naming the field, what was found and
  // what is needed.
  void declare_layout(std::string_view file, std::vector<FieldInfo> needed);
  // The key an index file must have (a field name): set_index rebuilds a
  // file on another key, and knows what to build when the file is missing
  // or unusable. index_on declares its file too. An undeclared file is
  // taken as keyed on the field its header names; missing or unusable, it
  // is a TableError.
  void declare_index(std::string_view file, std::string_view key_expr);
  // The key field declared for an index file (name as for declare_index),
  // or nothing when none is declared.
  std::optional<std::string> declared_key(std::string_view file) const;
  // First key not below text in the controlling index; found() if text
  // equals the start of that key, else end-of-table.
  void seek(std::string_view text);

  // Names (capitals, with extension) of index files rebuilt since the last call.
  std::vector<std::string> take_rebuilt();
  // Called after a move or seek found its controlling index damaged (an
  // entry naming a record that is not there or has another key), rebuilt
  // it and repeated itself: the user is to be told. Set by the program.
  void on_repair(std::function<void()> tell) { on_repair_ = std::move(tell); }
  // A change found its table changed by another program since it was
  // last read or written here, and took the new state in before changing
  // anything: the file the name leads to opened (replaced: written beside
  // and renamed over the old one), its head read, the open indexes built
  // anew, the current record read again. Told so, to tell the user.
  struct OutsideChange {
    std::string file;  // capitals
    bool replaced = false;
    uint32_t before = 0, now = 0;  // records held before, and found
  };
  void on_outside(std::function<void(const OutsideChange&)> tell) { on_outside_ = std::move(tell); }
  // The same, each with what was found wrong with it.
  std::vector<RebuiltIndex> take_rebuilt_faults();

  // --- switches ---
  void set_deleted(bool on);  // on: records marked deleted are skipped
  bool deleted_switch() const;
  void set_exact(bool on);  // the text comparison's exact switch
  bool exact_switch() const;

  // Create a table file (for tools, tests and pack; the program itself
  // creates none). Field names up to 10 characters. Replaces an existing file.
  static void create(const std::filesystem::path& file, const std::vector<FieldInfo>& fields);
  static void create(FileSystem& fs, const std::filesystem::path& file,
                     const std::vector<FieldInfo>& fields);

  const std::filesystem::path& dir() const { return dir_; }
  // The files the tables go through (also for other files of the run).
  FileSystem& file_system() const { return *fs_; }
  // A scan in record order of the table file named so in dir() (as use()
  // names it), read through the same files, apart from the work areas.
  TableScan scan(std::string_view file) const;

 private:
  WorkArea& area();
  const WorkArea& area() const;
  WorkArea& open_area();  // the current area with a table, else TableError
  OpenIndex new_index(std::string_view key_expr, std::string_view file);
  const WorkArea& open_area() const;
  TableError no_table() const;
  int find_area(std::string_view alias) const;  // the area holding alias, 0 if none
  // Runs a move or seek of the current area; when it meets index damage
  // the controlling index is rebuilt and the move repeated from where it
  // started. (A template for the steps of a walk, which pay for every
  // call; used in tables.cc alone.)
  template <typename Op>
  void guarded(const Op& op);
  void skip_in(WorkArea& a, int64_t n);
  uint32_t count_in(WorkArea& a);
  void seek_in(WorkArea& a, std::string_view text);
  std::filesystem::path dir_;
  std::shared_ptr<FileSystem> fs_;
  std::map<std::string, std::string> declared_keys_;       // index file name (capitals) -> field
  std::map<std::string, std::vector<FieldInfo>> layouts_;  // table file name (capitals) -> fields
  std::vector<std::unique_ptr<WorkArea>> areas_;
  int current_ = 1;
  bool deleted_on_ = false;
  bool exact_on_ = false;
  std::vector<RebuiltIndex> rebuilt_;
  std::function<void()> on_repair_;
  std::function<void(const OutsideChange&)> on_outside_;
  std::function<void(const CutTable&)> on_cut_;
};

}  // namespace kw
