#include "runtime/table/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>

namespace kw {
namespace {

// Small reads of a file opened for reading come from a read-only mapping of
// it: no system call per record or index page. The mapping covers the size
// the file had when it was made, and every read is bounded by that. Another
// program may shorten the file meanwhile; reading the lost part of the
// mapping then faults (SIGBUS), which the copy below catches, and the read
// goes to pread instead, which reads short: the caller's own error.

constexpr std::size_t kMapMinFile = 64 << 10;  // smaller files are read by pread
// Larger reads (scans, blocks read ahead in record order) by pread: they
// gain nothing from the mapping, and would leave the whole file mapped in.
constexpr std::size_t kMapReadMax = 16 << 10;
constexpr uint64_t kRemapStep = 1 << 20;  // own growth that makes a new mapping

thread_local sigjmp_buf* t_copy_jump = nullptr;  // set while a mapped copy runs
struct sigaction g_prev_bus = {};
std::mutex g_bus_mutex;

void on_bus(int sig, siginfo_t* info, void*) {
  if (sigjmp_buf* j = t_copy_jump) {
    t_copy_jump = nullptr;
    siglongjmp(*j, 1);
  }
  // Not a mapped copy: the handler that was there before takes the fault,
  // which comes again when this returns (or is raised again if it was sent).
  sigaction(SIGBUS, &g_prev_bus, nullptr);
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

// Puts on_bus in place unless it is there (checked whenever a file is
// mapped); whoever was there keeps the faults that are not ours. A handler
// for SIGBUS set later, while a table is open, would take these faults too:
// such handlers belong before the first table is opened.
void guard_bus() {
  std::lock_guard<std::mutex> hold(g_bus_mutex);
  struct sigaction now = {};
  if (sigaction(SIGBUS, nullptr, &now) != 0) return;
  if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == on_bus) return;
  struct sigaction sa = {};
  sa.sa_sigaction = on_bus;
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;  // nothing left blocked after the jump
  sigemptyset(&sa.sa_mask);
  struct sigaction prev = {};
  if (sigaction(SIGBUS, &sa, &prev) == 0) g_prev_bus = prev;
}

// memcpy from a mapping; false if the source faulted (the file was
// shortened under it).
__attribute__((noinline)) bool copy_mapped(char* to, const char* from, std::size_t n) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) return false;
  t_copy_jump = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_copy_jump = nullptr;
  return true;
}

class PosixFile : public File {
 public:
  PosixFile(int fd, bool mappable) : fd_(fd), mappable_(mappable) {}
  ~PosixFile() override {
    unmap();
    ::close(fd_);
  }

  int64_t read_at(uint64_t off, char* buf, std::size_t n) override {
    if (mappable_ && n <= kMapReadMax) {
      if (!map_tried_ || (off + n > map_len_ && written_end_ >= map_len_ + kRemapStep)) remap();
      if (map_ != nullptr && off + n <= map_len_ && copy_mapped(buf, map_ + off, n))
        return static_cast<int64_t>(n);
    }
    return read_direct(off, buf, n);
  }

  int64_t read_direct(uint64_t off, char* buf, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, buf + done, n - done, static_cast<off_t>(off + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (r == 0) break;
      done += static_cast<std::size_t>(r);
    }
    return static_cast<int64_t>(done);
  }

  bool write_at(uint64_t off, const char* buf, std::size_t n) override {
    if (off + n > written_end_) written_end_ = off + n;
    std::size_t done = 0;
    while (done < n) {
      ssize_t r = ::pwrite(fd_, buf + done, n - done, static_cast<off_t>(off + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (r == 0) {
        errno = ENOSPC;
        return false;
      }
      done += static_cast<std::size_t>(r);
    }
    return true;
  }

  int64_t size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
  }

  bool truncate(uint64_t n) override {
    if (n < map_len_) map_len_ = n;  // the part cut off is never read from the mapping
    if (n < written_end_) written_end_ = n;
    return ::ftruncate(fd_, static_cast<off_t>(n)) == 0;
  }
  bool sync() override { return ::fsync(fd_) == 0; }
  void start_writeback(uint64_t off, uint64_t n) override {
    ::sync_file_range(fd_, static_cast<off_t>(off), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
  }

  // Into the processor's cache from the mapping; a prefetch never faults.
  void prefetch(uint64_t off, std::size_t n) override {
    if (map_ == nullptr || off + n > map_len_) return;
    for (std::size_t i = 0; i < n; i += 64) __builtin_prefetch(map_ + off + i);
    __builtin_prefetch(map_ + off + n - 1);
  }

  int64_t mtime_ns() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }

  bool set_mode(unsigned mode) override { return ::fchmod(fd_, static_cast<mode_t>(mode)) == 0; }

  bool link(const std::filesystem::path& to) override {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }

 private:
  void unmap() {
    if (map_ != nullptr) ::munmap(const_cast<char*>(map_), map_size_);
    map_ = nullptr;
    map_len_ = map_size_ = 0;
  }

  // Maps the file as long as it is now; too small or failing: pread alone.
  void remap() {
    map_tried_ = true;
    unmap();
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      mappable_ = false;
      return;
    }
    auto size = static_cast<std::size_t>(st.st_size);
    written_end_ = size;
    if (size < kMapMinFile) return;
    guard_bus();
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) {
      mappable_ = false;
      return;
    }
    map_ = static_cast<const char*>(p);
    map_len_ = map_size_ = size;
  }

  int fd_;
  bool mappable_;
  bool map_tried_ = false;
  const char* map_ = nullptr;
  std::size_t map_size_ = 0;  // as mapped
  uint64_t map_len_ = 0;      // reads from the mapping stay below this
  uint64_t written_end_ = 0;  // how far the file reaches by our own writes
};

// A FIFO or device, written in order.
class StreamFile : public File {
 public:
  explicit StreamFile(int fd) : fd_(fd) {}
  ~StreamFile() override { ::close(fd_); }
  int64_t read_at(uint64_t, char*, std::size_t) override {
    errno = EBADF;
    return -1;
  }
  bool write_at(uint64_t, const char* buf, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      ssize_t r = ::write(fd_, buf + done, n - done);
      if (r < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += static_cast<std::size_t>(r);
    }
    return true;
  }
  int64_t size() override { return 0; }
  bool truncate(uint64_t) override { return true; }
  // A pipe or terminal has nothing to sync; a device that can be synced is.
  bool sync() override { return ::fsync(fd_) == 0 || errno == EINVAL || errno == EROFS; }
  int64_t mtime_ns() override { return -1; }

 private:
  int fd_;
};

class PosixLock : public FileLock {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}
  ~PosixLock() override { ::close(fd_); }  // closing releases the flock

 private:
  int fd_;
};

class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<File> open(const std::filesystem::path& p, Mode m) override {
    int flags = O_CLOEXEC;
    switch (m) {
      case Mode::Read:
        flags |= O_RDONLY;
        break;
      case Mode::ReadWrite:
        flags |= O_RDWR;
        break;
      case Mode::Create:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    }
    int fd = ::open(p.c_str(), flags, 0644);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd, m != Mode::Create);
  }

  bool rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0;
  }

  bool remove(const std::filesystem::path& p) override { return ::unlink(p.c_str()) == 0; }

  void copy_mode(const std::filesystem::path& like, const std::filesystem::path& p) override {
    struct stat st;
    if (::stat(like.c_str(), &st) == 0) ::chmod(p.c_str(), st.st_mode & 07777);
  }

  std::unique_ptr<File> open_temp(const std::filesystem::path& dir) override {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0) return FileSystem::open_temp(dir);  // a file system without O_TMPFILE
    return std::make_unique<PosixFile>(fd, false);
  }

  bool sync_dir(const std::filesystem::path& dir) override {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
  }

  bool node(const std::filesystem::path& p, Node& out) override {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return false;
    out.kind = S_ISREG(st.st_mode)   ? Node::Kind::Regular
               : S_ISDIR(st.st_mode) ? Node::Kind::Directory
                                     : Node::Kind::Other;
    out.dev = static_cast<uint64_t>(st.st_dev);
    out.ino = static_cast<uint64_t>(st.st_ino);
    out.mode = static_cast<unsigned>(st.st_mode & 07777);
    return true;
  }

  std::unique_ptr<File> open_stream(const std::filesystem::path& p) override {
    int fd = ::open(p.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<StreamFile>(fd);
  }

  std::unique_ptr<File> open_unnamed(const std::filesystem::path& dir) override {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd, false);
  }

  std::unique_ptr<File> create_new(const std::filesystem::path& p) override {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd, false);
  }

  std::unique_ptr<FileLock> lock(const std::filesystem::path& p) override {
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int e = errno;
      ::close(fd);
      errno = e;
      return nullptr;
    }
    return std::make_unique<PosixLock>(fd);
  }
};

}  // namespace

std::unique_ptr<File> FileSystem::open_temp(const std::filesystem::path& dir) {
  // A name of its own, removed at once: the open handle keeps the file.
  static std::atomic<unsigned> serial{0};
  for (int tries = 0; tries < 100; ++tries) {
    std::filesystem::path p = dir / ("KW" + std::to_string(::getpid()) + "_" +
                                     std::to_string(serial.fetch_add(1)) + ".TMP");
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) continue;
    auto f = open(p, Mode::Create);
    if (!f) return nullptr;
    remove(p);
    return f;
  }
  errno = EEXIST;
  return nullptr;
}

bool File::set_mode(unsigned) {
  errno = ENOTSUP;
  return false;
}
bool File::link(const std::filesystem::path&) {
  errno = ENOTSUP;
  return false;
}

// Test file systems that do not have these reach the real files.
bool FileSystem::node(const std::filesystem::path& p, Node& out) {
  return posix_file_system()->node(p, out);
}
std::unique_ptr<File> FileSystem::open_stream(const std::filesystem::path& p) {
  return posix_file_system()->open_stream(p);
}
std::unique_ptr<File> FileSystem::open_unnamed(const std::filesystem::path& dir) {
  return posix_file_system()->open_unnamed(dir);
}
std::unique_ptr<File> FileSystem::create_new(const std::filesystem::path& p) {
  return posix_file_system()->create_new(p);
}

std::unique_ptr<File> stream_file(int fd) {
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  return std::make_unique<StreamFile>(copy);
}

std::shared_ptr<FileSystem> posix_file_system() {
  static std::shared_ptr<FileSystem> fs = std::make_shared<PosixFileSystem>();
  return fs;
}

}  // namespace kw
