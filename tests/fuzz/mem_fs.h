// Files held in memory for the fuzz targets: every run starts from the
// bytes it is handed, nothing waits for a disk, and a write or rename the
// reader makes stays inside the run.
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/file.h"

namespace kw::fuzz {

// Keeps a map from path to a shared byte string and answers the file calls from it. An opened
// handle holds the same string as the map entry, so a write through it shows at once in other
// handles on that entry and in files itself. Failures come back as null or false with errno set.
class MemFs : public FileSystem {
 public:
  std::map<std::filesystem::path, std::shared_ptr<std::string>> files;

  void put(const std::filesystem::path& p, std::string bytes) {
    // Installs a new string instead of overwriting the old one: handles opened earlier keep the
    // bytes they had.
    files[p] = std::make_shared<std::string>(std::move(bytes));
  }

  std::unique_ptr<File> open(const std::filesystem::path& p, Mode m) override {
    auto it = files.find(p);
    if (m == Mode::CreateNew && it != files.end()) {
      errno = EEXIST;
      return nullptr;
    }
    if (m == Mode::Create || m == Mode::CreateNew) {
      put(p, "");
      it = files.find(p);
    } else if (it == files.end()) {
      errno = ENOENT;
      return nullptr;
    }
    return std::make_unique<MemFile>(it->second);
  }
  bool rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    auto it = files.find(from);
    if (it == files.end()) {
      errno = ENOENT;
      return false;
    }
    // Only the pointer moves, so open handles stay valid across the rename; an entry already at
    // the target is replaced.
    files[to] = it->second;
    files.erase(from);
    return true;
  }
  bool remove(const std::filesystem::path& p) override {
    if (files.erase(p) == 0) {
      errno = ENOENT;
      return false;
    }
    return true;
  }
  void copy_mode(const std::filesystem::path&, const std::filesystem::path&) override {}
  bool sync_dir(const std::filesystem::path&) override { return true; }
  bool is_file(const std::filesystem::path& p) override { return files.count(p) > 0; }
  std::vector<std::string> list(const std::filesystem::path& dir) override {
    std::vector<std::string> names;
    for (const auto& [p, bytes] : files)
      if (p.parent_path() == dir) names.push_back(p.filename().string());
    return names;
  }
  std::unique_ptr<FileLock> lock(const std::filesystem::path&) override {
    // Every call succeeds with a new lock, even for a path already locked.
    return std::make_unique<FileLock>();
  }

 private:
  struct MemFile : File {
    explicit MemFile(std::shared_ptr<std::string> b) : bytes(std::move(b)) {}
    int64_t read_at(uint64_t off, char* buf, std::size_t n) override {
      if (off >= bytes->size()) return 0;
      // Short read at the end: with 10 bytes held, 4 wanted at offset 8 give 2.
      std::size_t k = std::min<std::size_t>(n, bytes->size() - off);
      std::memcpy(buf, bytes->data() + off, k);
      return static_cast<int64_t>(k);
    }
    bool write_at(uint64_t off, const char* buf, std::size_t n) override {
      if (off + n > kMaxFile) {
        errno = ENOSPC;
        return false;
      }
      // A write past the end fills the gap with zeros: 4 bytes at offset 20 of a 10-byte file make
      // it 24 long.
      if (off + n > bytes->size()) bytes->resize(off + n, '\0');
      std::memcpy(bytes->data() + off, buf, n);
      return true;
    }
    int64_t size() override { return static_cast<int64_t>(bytes->size()); }
    bool truncate(uint64_t n) override {
      if (n > kMaxFile) {
        errno = ENOSPC;
        return false;
      }
      bytes->resize(n, '\0');
      return true;
    }
    bool sync() override { return true; }
    // Constant, so a change to the bytes never shows in the time.
    int64_t mtime_ns() override { return 1; }
    // A header may claim gigabytes; a run never needs more than this.
    static constexpr uint64_t kMaxFile = 64u << 20;
    std::shared_ptr<std::string> bytes;
  };
};

}  // namespace kw::fuzz
