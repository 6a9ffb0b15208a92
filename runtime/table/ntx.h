// One .NTX index file: a B-tree of 1024-byte pages in the publicly
// documented NTX layout, keys ordered by the table text comparison (case
// counts, letters with diacritics and "ß" count as their base letter),
// ties by record number. Every change is written to the file as it is made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/table_error.h"

namespace kw {

class FileSystem;  // runtime/file.h

struct NtxEntry {
  std::string key;  // key_len bytes, CP437, blank-padded
  uint32_t recno = 0;
  bool operator==(const NtxEntry&) const = default;
};

// Key order of two full keys, then record number: <0, 0, >0.
int ntx_order(const NtxEntry& a, const NtxEntry& b);

class NtxIndex {
 public:
  ~NtxIndex();

  // Write a new index file from entries (any order): built beside path and
  // renamed over it, so a crash leaves the old file or the new one. stamp
  // goes into unused header bytes (see stamp()). TableError naming the
  // file when it cannot be written.
  static void build(FileSystem& fs, const std::filesystem::path& path, std::string_view key_expr,
                    int key_len, std::vector<NtxEntry> entries, uint64_t stamp);

  // The stamp an index file is written with: a number, or one asked for
  // once all its entries are written, just before its header (which may
  // wait for the table it belongs to).
  class Stamp {
   public:
    Stamp(uint64_t value)
        : later_([value] { return value; }) {}  // NOLINT: a number is its own stamp
    explicit Stamp(std::function<uint64_t()> later) : later_(std::move(later)) {}
    uint64_t operator()() const { return later_(); }

   private:
    std::function<uint64_t()> later_;
  };

  // Keys given flat, in record order: count keys of key_len bytes (CP437,
  // blank-padded) one after the other, for records recnos[i] (rising), or
  // 1 .. count when recnos is null.
  struct FlatKeys {
    const unsigned char* keys = nullptr;
    const uint32_t* recnos = nullptr;
    size_t count = 0;
    uint32_t first_recno = 1;  // the first record's number when recnos is null
  };
  static void build(FileSystem& fs, const std::filesystem::path& path, std::string_view key_expr,
                    int key_len, const FlatKeys& keys, uint64_t stamp);
  // The memory the sort of flat keys takes for each key, beside the keys.
  static size_t sort_bytes(int key_len);
  // Writes the index file for path under the name tmp, synced, and leaves
  // the rename to the caller (who may have other files to replace first).
  // Nothing is left at tmp on failure.
  static void write_new(FileSystem& fs, const std::filesystem::path& tmp,
                        const std::filesystem::path& path, std::string_view key_expr, int key_len,
                        const FlatKeys& keys, const Stamp& stamp);

  // A stretch of flat keys sorted while the keys after it are still being
  // gathered: the part holds its keys and record numbers in index order,
  // so the keys it was made from may go. The parts of a build follow one
  // another in record order; write_new merges them. Sorting reads only
  // the keys (and numbers) first .. first + count - 1 of keys.
  class SortedPart {
   public:
    SortedPart(const FlatKeys& keys, int key_len, size_t first, size_t count);
    ~SortedPart();
    SortedPart(SortedPart&&) noexcept;
    SortedPart& operator=(SortedPart&&) noexcept;
    size_t count() const;

   private:
    friend class NtxIndex;
    struct Impl;
    std::unique_ptr<Impl> impl_;
  };
  static void write_new(FileSystem& fs, const std::filesystem::path& tmp,
                        const std::filesystem::path& path, std::string_view key_expr, int key_len,
                        std::vector<SortedPart>& parts, const Stamp& stamp);
  static void build(FileSystem& fs, const std::filesystem::path& path, std::string_view key_expr,
                    int key_len, std::vector<SortedPart>& parts, uint64_t stamp);

  // The keys of a bulk build that does not fit in memory: each part added
  // is sorted and kept as a run in a temporary file beside the index (one
  // file for all runs, gone with them or with the process); write_new
  // merges the runs.
  // Parts come in record order. TableError naming the index file when a
  // run cannot be written or read back.
  class Runs {
   public:
    Runs(FileSystem& fs, const std::filesystem::path& index_path, int key_len);
    ~Runs();
    Runs(Runs&&) noexcept;
    Runs& operator=(Runs&&) noexcept;
    void add(const FlatKeys& part);
    uint64_t count() const;  // entries in all runs
    size_t runs() const;

   private:
    friend class NtxIndex;
    struct Impl;
    std::unique_ptr<Impl> impl_;
  };
  static void build(FileSystem& fs, const std::filesystem::path& path, std::string_view key_expr,
                    int key_len, Runs& runs, uint64_t stamp);
  static void write_new(FileSystem& fs, const std::filesystem::path& tmp,
                        const std::filesystem::path& path, std::string_view key_expr, int key_len,
                        Runs& runs, const Stamp& stamp);

  // Open an existing file for reading and changing. TableError (naming the
  // file) if it is missing or not a valid NTX file: bad signature, key size
  // or page offsets out of range, impossible counts.
  static std::unique_ptr<NtxIndex> open(FileSystem& fs, const std::filesystem::path& path);

  // The same on the real files.
  static void build(const std::filesystem::path& path, std::string_view key_expr, int key_len,
                    std::vector<NtxEntry> entries, uint64_t stamp);
  static std::unique_ptr<NtxIndex> open(const std::filesystem::path& path);

  const std::string& key_expr() const;
  int key_len() const;
  int depth() const;

  // The owner's mark of the table state this index matches; kept in
  // unused bytes of the header page and written at once by set_stamp().
  uint64_t stamp() const;
  void set_stamp(uint64_t stamp);

  // Keep the tree right under the table's changes. key is cut or padded
  // to key_len. remove() of an entry that is not there is a no-op.
  void insert(std::string_view key, uint32_t recno);
  void remove(std::string_view key, uint32_t recno);

  // Walking in key order. next/prev take the entry the walk stands on.
  std::optional<NtxEntry> first() const;
  std::optional<NtxEntry> last() const;
  std::optional<NtxEntry> next(const NtxEntry& at) const;
  std::optional<NtxEntry> prev(const NtxEntry& at) const;
  // First entry whose key is not below text (text comparison, exact off:
  // text running out means equal); nullopt if every key is below.
  std::optional<NtxEntry> seek(std::string_view text) const;

  // The walk's step from the entry (key, recno) one on (dir > 0: in key
  // order), nullptr past either end. step_on steps on from the entry the
  // last step or seek handed out, nullptr when there is none. The entry
  // stays valid until the next call on this index.
  const NtxEntry* step_from(int dir, std::string_view key, uint32_t recno) const;
  const NtxEntry* step_on(int dir) const;

  // Pages read from the file since open (for the benchmark).
  uint64_t pages_read() const;

 private:
  NtxIndex() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kw
