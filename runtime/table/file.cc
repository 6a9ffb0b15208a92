#include "runtime/table/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kw {
namespace {

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  int64_t read_at(uint64_t off, char* buf, std::size_t n) override {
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

  bool truncate(uint64_t n) override { return ::ftruncate(fd_, static_cast<off_t>(n)) == 0; }
  bool sync() override { return ::fsync(fd_) == 0; }
  void start_writeback(uint64_t off, uint64_t n) override {
    ::sync_file_range(fd_, static_cast<off_t>(off), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
  }

  int64_t mtime_ns() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }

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
    return std::make_unique<PosixFile>(fd);
  }

  bool rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0;
  }

  bool remove(const std::filesystem::path& p) override { return ::unlink(p.c_str()) == 0; }

  void copy_mode(const std::filesystem::path& like, const std::filesystem::path& p) override {
    struct stat st;
    if (::stat(like.c_str(), &st) == 0) ::chmod(p.c_str(), st.st_mode & 07777);
  }

  bool sync_dir(const std::filesystem::path& dir) override {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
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

std::shared_ptr<FileSystem> posix_file_system() {
  static std::shared_ptr<FileSystem> fs = std::make_shared<PosixFileSystem>();
  return fs;
}

}  // namespace kw
