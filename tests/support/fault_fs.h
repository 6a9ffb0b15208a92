// A file system for tests that fails on demand, over the real files: the
// n-th write, read, sync or rename fails with the error given (once or from
// then on), a full disk refuses every write that would grow a file, and a
// crash stops the n-th change to the disk and every later one, as if the
// process had died there. Hand it to Tables (or to the index files) in
// place of posix_file_system().
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file.h"

namespace kw::testing {

class FaultFs : public FileSystem {
 public:
  enum class Op { Write, Read, Sync, Rename };

  // Thrown by the change a crash stops; nothing of it or after it reaches
  // the disk. Not derived from std::exception, so no handler of the program
  // mistakes it for an error it can report.
  struct Crash {};

  // The nth operation of this kind from now on (1 = the next) fails with
  // err; with from_then_on every later one too. A failing write first writes
  // half its bytes when half is set, as a disk does that fills up mid-way.
  // only: just the files whose name holds it are affected, and nth counts
  // their operations alone.
  void fail(Op op, int nth, int err, bool from_then_on = false, std::string only = "",
            bool half = false) {
    faults_.push_back(Fault{op, nth, 0, err, from_then_on, std::move(only), half});
  }
  // Every write that would make a file longer fails with ENOSPC, after
  // writing the part that fits; writes inside a file still succeed.
  void set_disk_full(bool on) { full_ = on; }
  // The next n changes (writes, truncations, renames, removals, files
  // created) happen, the one after throws Crash and neither it nor any later
  // one happens. With torn, a crashing write longer than a page writes its
  // first part, up to the first page boundary of the file past its middle,
  // as a write stopped by a kill does (a page or less is taken to reach the
  // disk whole or not at all).
  void crash_after(int n, bool torn = false) {
    crash_at_ = changes_ + n + 1;
    torn_ = torn;
  }
  // Back to the real file system (and no crash); the counters stay.
  void heal() {
    faults_.clear();
    full_ = false;
    crash_at_.reset();
    crashed_ = false;
    no_unnamed_ = false;
  }

  bool crashed() const { return crashed_; }
  int changes() const { return changes_; }  // changes to the disk so far
  int count(Op op) const { return seen_[index(op)]; }

  std::unique_ptr<File> open(const std::filesystem::path& p, Mode m) override {
    if ((m == Mode::Create || m == Mode::CreateNew) && !change()) {
      errno = EIO;
      return nullptr;
    }
    auto f = real_->open(p, m);
    if (!f) return nullptr;
    return std::make_unique<Wrapped>(std::move(f), *this, p.filename().string());
  }
  bool rename(const std::filesystem::path& a, const std::filesystem::path& b) override {
    if (auto e = fault(Op::Rename, a.filename().string())) return errno = e->err, false;
    if (!change()) return true;
    return real_->rename(a, b);
  }
  bool remove(const std::filesystem::path& p) override {
    if (!change()) return true;
    return real_->remove(p);
  }
  void copy_mode(const std::filesystem::path& a, const std::filesystem::path& b) override {
    if (!crashed_) real_->copy_mode(a, b);
  }
  bool sync_dir(const std::filesystem::path& d) override {
    if (auto e = fault(Op::Sync, d.filename().string())) return errno = e->err, false;
    return crashed_ || real_->sync_dir(d);
  }
  bool is_file(const std::filesystem::path& p) override { return real_->is_file(p); }
  std::vector<std::string> list(const std::filesystem::path& d) override { return real_->list(d); }
  std::unique_ptr<FileLock> lock(const std::filesystem::path& p) override { return real_->lock(p); }
  // Files written into place (runtime/file_into_place.h) meet the same
  // faults; with without_unnamed_files() the file system has no O_TMPFILE.
  void without_unnamed_files() { no_unnamed_ = true; }
  std::unique_ptr<File> open_unnamed(const std::filesystem::path& dir) override {
    if (no_unnamed_) return errno = EOPNOTSUPP, nullptr;
    if (!change()) return errno = EIO, nullptr;
    auto f = real_->open_unnamed(dir);
    if (!f) return nullptr;
    return std::make_unique<Wrapped>(std::move(f), *this, "(unbenannt)");
  }
  std::unique_ptr<File> create_new(const std::filesystem::path& p) override {
    if (!change()) return errno = EIO, nullptr;
    auto f = real_->create_new(p);
    if (!f) return nullptr;
    return std::make_unique<Wrapped>(std::move(f), *this, p.filename().string());
  }
  // Its counts of operations need them in a fixed order, on one thread.
  bool one_at_a_time() const override { return true; }

 private:
  struct Fault {
    Op op;
    int nth;
    int seen;  // operations of this kind on the files it is for
    int err;
    bool from_then_on;
    std::string only;
    bool half;
  };

  static std::size_t index(Op op) { return static_cast<std::size_t>(op); }

  // The fault for this operation on the named file, counting it.
  std::optional<Fault> fault(Op op, const std::string& file) {
    ++seen_[index(op)];
    std::optional<Fault> hit;
    for (Fault& f : faults_) {
      if (f.op != op || (!f.only.empty() && file.find(f.only) == std::string::npos)) continue;
      ++f.seen;
      if (!hit && (f.seen == f.nth || (f.from_then_on && f.seen > f.nth))) hit = f;
    }
    return hit;
  }

  // Counts one change to the disk: false once the process is "dead" (the
  // change must not happen); the change that crashes throws.
  bool change() {
    if (crashed_) return false;
    ++changes_;
    if (crash_at_ && changes_ >= *crash_at_) {
      crashed_ = true;
      throw Crash{};
    }
    return true;
  }

  struct Wrapped : File {
    Wrapped(std::unique_ptr<File> f, FaultFs& fs, std::string name)
        : f_(std::move(f)), fs_(fs), name_(std::move(name)) {}
    int64_t read_at(uint64_t o, char* b, std::size_t n) override {
      if (auto e = fs_.fault(Op::Read, name_)) return errno = e->err, -1;
      return f_->read_at(o, b, n);
    }
    bool write_at(uint64_t o, const char* b, std::size_t n) override {
      if (auto e = fs_.fault(Op::Write, name_)) {
        if (e->half && n / 2 > 0 && fs_.change()) f_->write_at(o, b, n / 2);
        errno = e->err;
        return false;
      }
      if (fs_.full_) {
        int64_t size = f_->size();
        uint64_t have = size < 0 ? 0 : static_cast<uint64_t>(size);
        if (o + n > have) {
          if (o < have && fs_.change()) f_->write_at(o, b, static_cast<std::size_t>(have - o));
          errno = ENOSPC;
          return false;
        }
      }
      if (fs_.crashed_) return true;
      if (fs_.crash_at_ && fs_.changes_ + 1 >= *fs_.crash_at_ && fs_.torn_ && n > kPage) {
        uint64_t cut = (o + n / 2 + kPage - 1) / kPage * kPage - o;
        if (cut >= n) cut = n / 2;
        f_->write_at(o, b, static_cast<std::size_t>(cut));
      }
      if (!fs_.change()) return true;
      return f_->write_at(o, b, n);
    }
    // One call, as the kernel takes it: its faults are those of one write.
    bool write_parts_at(uint64_t o, const std::vector<std::string_view>& parts) override {
      std::string all;
      for (std::string_view p : parts) all += p;
      return write_at(o, all.data(), all.size());
    }
    int64_t size() override { return f_->size(); }
    bool truncate(uint64_t n) override {
      if (!fs_.change()) return true;
      return f_->truncate(n);
    }
    bool sync() override {
      if (auto e = fs_.fault(Op::Sync, name_)) return errno = e->err, false;
      return fs_.crashed_ || f_->sync();
    }
    int64_t mtime_ns() override { return f_->mtime_ns(); }
    bool id(FileId& out) override { return f_->id(out); }
    bool set_mode(unsigned mode) override { return fs_.crashed_ || f_->set_mode(mode); }
    bool link(const std::filesystem::path& to) override {
      if (!fs_.change()) return true;
      return f_->link(to);
    }

    static constexpr std::size_t kPage = 4096;
    std::unique_ptr<File> f_;
    FaultFs& fs_;
    std::string name_;
  };

  std::shared_ptr<FileSystem> real_ = posix_file_system();
  std::vector<Fault> faults_;
  int seen_[4] = {0, 0, 0, 0};
  bool full_ = false;
  std::optional<int> crash_at_;
  bool torn_ = false;
  bool crashed_ = false;
  bool no_unnamed_ = false;
  int changes_ = 0;
};

}  // namespace kw::testing
