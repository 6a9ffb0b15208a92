// Addresses appended to M01.DBF from outside: each with the next number a
// new address on the masks would get, through all seven index files, the
// salutation texts derived as the chooser derives them. Written in
// batches, each one append of whole records, the counter saved before each,
// so that an import stopped half-way leaves whole records. The index files
// follow each batch while the import is small beside the table; a larger
// one builds them anew from the table at its end (far faster than key by
// key), and if it is stopped before, the table layer finds them out of
// date and rebuilds them when the tables are next opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/table/dbf_format.h"

namespace kw::exchange {

// The tables an exchange command works on, held (locked) while it runs,
// with the help-line table the full-screen program keeps open for its
// whole run: while that program runs, a command is refused with the table
// layer's lock message (TableError), and the other way round.
void hold_tables(Runtime& rt, const std::string& table);

// A value as a line of the listing shows it: at most kListedChars
// characters (UTF-8), cut with "…".
inline constexpr std::size_t kListedChars = 60;
std::string listed_value(std::string_view utf8);
// At most this many names of properties a listing line gives for one card.
inline constexpr std::size_t kListedNames = 10;

// One address as a file gives it: UTF-8 values by field (index into the
// table's fields), what the reader cut (named in the listing as "gekürzt")
// and what found no place (named as "nicht übernommen").
struct Incoming {
  long line = 0;
  std::vector<std::pair<int, std::string>> values;
  std::vector<std::string> cut;
  std::vector<std::string> not_taken;
};

class Store {
 public:
  // Opens M01 with its seven index files in work area 1, the counters of
  // PARAMET, and the lock of the running program (hold_tables).
  explicit Store(Runtime& rt);
  ~Store();

  const std::vector<dbf::Field>& fields() const { return fields_; }
  // Index of the field, or -1 (name case ignored).
  int field(std::string_view name) const;

  // Takes one address; Refused (reason set) when it cannot be stored: a
  // value a field cannot hold, no name at all (surname, first name or
  // firm). An address the table already has (the same names, street,
  // post code and town, compared folded) is not added again. Stored
  // addresses reach the file at the next flush.
  enum class Added { Stored, Refused, Present };
  Added add(const Incoming& in, std::string& reason);
  // Writes what is pending. A table error is thrown after the counts say
  // what reached the file.
  void flush();
  // The last batch written and the index files brought up to date.
  void finish();

  int64_t stored() const { return stored_; }
  int64_t cut() const { return cut_; }              // addresses with a value cut
  int64_t no_number() const { return no_number_; }  // left out: no number free
  // The numbers the addresses got, in the order they were stored (0 for
  // one left out without a number); only those that reached the file.
  std::vector<int64_t> take_numbers();
  int64_t present() const { return present_; }  // left out: already in the table
  // Notes for the listing: line and what was cut or not taken.
  struct Note {
    long line;
    std::string cut, not_taken;
  };
  std::vector<Note> take_notes();

  static constexpr std::size_t kBatch = 2000;

 private:
  // n addresses from number first on reached the table.
  void given_out(int64_t first, std::size_t n);
  Runtime& rt_;
  std::vector<dbf::Field> fields_;
  std::size_t reclen_ = 0;
  const dbf::CodePage* cp_ = nullptr;
  std::string key_of(std::string_view rec) const;  // CP437 record bytes
  int idnr_ = 0, anrflag_ = -1, gebdat_ = -1, name2_ = -1, strasse_ = -1, plz_ = -1, ort_ = -1,
      geschl_ = -1, name1_ = -1, anrede_[3] = {-1, -1, -1};
  std::string pending_;  // whole records, numbers still blank
  std::vector<long> pending_lines_;
  int64_t stored_ = 0, cut_ = 0, no_number_ = 0, present_ = 0;
  std::unordered_set<std::string> keys_;  // of the addresses in the table, folded
  int64_t next_ = 0;                      // the number the next address gets (0: none left)
  uint32_t at_start_ = 0;                 // records of the table before the import
  bool indexed_ = true;                   // the seven index files follow each batch
  std::vector<Note> notes_;
  std::vector<int64_t> numbers_;
};

}  // namespace kw::exchange
