/*
 * Carries out the runtime's file work with Linux system calls, and runs jobs on threads beside it.
 * A file system object hands out open files and locks, each owning one descriptor that its
 * destructor closes. Failures come back as null, false or -1 with the reason in errno, so code
 * that cleans up after a failure has to keep errno intact. The base class versions further down
 * serve file systems that override only part of the interface: they either build on the simpler
 * calls or pass on to the one shared real file system. Failures inside jobs travel as exceptions
 * instead, held until the job is joined.
 */
#include "runtime/file.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <exception>
#include <string>
#include <thread>
#include <utility>

namespace kw {
namespace {

// Every read and write goes to the kernel (pread/pwrite): a file another
// program cuts short reads short, which the caller reports.
class PosixFile : public File {
 public:
  // Takes over fd: the caller must not close it afterwards.
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  // Goes on after short reads until n bytes are there or the end is reached, so a count below n
  // means the end of the file. An error gives -1 even if some bytes had already arrived.
  int64_t read_at(uint64_t off, char* buf, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, buf + done, n - done, static_cast<off_t>(off + done));
      if (r < 0 && errno == ESPIPE)  // a pipe: read in order, the offset has no meaning
        r = ::read(fd_, buf + done, n - done);
      if (r < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (r == 0) break;
      done += static_cast<std::size_t>(r);
    }
    return static_cast<int64_t>(done);
  }

  // What a write returned r says: failed for good (errno set; nothing
  // written is a full disk), or to go on, again if it was interrupted.
  static bool write_failed(ssize_t r) {
    // An interrupted call is not a failure, but r is still negative: callers must test for that
    // before adding r to their count.
    if (r < 0) return errno != EINTR;
    if (r == 0) errno = ENOSPC;
    return r == 0;
  }

  bool write_at(uint64_t off, const char* buf, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      ssize_t r = ::pwrite(fd_, buf + done, n - done, static_cast<off_t>(off + done));
      if (write_failed(r)) return false;
      if (r < 0) continue;  // interrupted
      done += static_cast<std::size_t>(r);
    }
    return true;
  }

  // In calls of up to IOV_MAX parts; a short write goes on where it ended.
  bool write_parts_at(uint64_t off, const std::vector<std::string_view>& parts) override {
    // The parts are not copied; the vectors point into the caller's memory, which must stay valid
    // until the call returns.
    std::vector<iovec> v;
    v.reserve(std::min<std::size_t>(parts.size(), IOV_MAX));
    std::size_t next = 0;
    std::size_t skip = 0;  // of parts[next], written already
    for (;;) {
      // Passes over empty parts too, so a list of nothing but empty parts returns true without a
      // system call, and v below has at least one entry.
      while (next < parts.size() && parts[next].size() == skip) {  // nothing left of it
        ++next;
        skip = 0;
      }
      if (next == parts.size()) return true;
      v.clear();
      for (std::size_t i = next; i < parts.size() && v.size() < IOV_MAX; ++i) {
        const std::size_t from = i == next ? skip : 0;
        if (parts[i].size() > from)
          v.push_back({const_cast<char*>(parts[i].data() + from), parts[i].size() - from});
      }
      ssize_t r = ::pwritev(fd_, v.data(), static_cast<int>(v.size()), static_cast<off_t>(off));
      if (write_failed(r)) return false;
      if (r < 0) continue;  // interrupted
      off += static_cast<uint64_t>(r);
      auto done = static_cast<std::size_t>(r);
      // Turns the bytes written into a new place to start. With parts of 3, 0 and 4 bytes and r =
      // 5, the first takes 3, the empty one 0, and skip becomes 2: the next call starts at the
      // third part's third byte.
      while (next < parts.size() && done >= parts[next].size() - skip) {
        done -= parts[next].size() - skip;
        skip = 0;
        ++next;
      }
      skip += done;
    }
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
  bool preallocate(uint64_t off, uint64_t n) override {
    const int64_t was = size();
    if (was < 0) return false;
    if (::fallocate(fd_, 0, static_cast<off_t>(off), static_cast<off_t>(n)) == 0) return true;
    // What a call cut short took past the end stays there: a cut from
    // above gives it back.
    const int e = errno;
    // Sets the size to the end of the wanted room and then back. With 100 bytes before and off + n
    // = 500, the file goes to 500 and returns to 100.
    if (off + n > static_cast<uint64_t>(was) && ::ftruncate(fd_, static_cast<off_t>(off + n)) == 0)
      ::ftruncate(fd_, static_cast<off_t>(was));
    // The calls above may have changed errno; the caller is to see why fallocate failed.
    errno = e;
    return false;
  }
  void drop_cached(uint64_t off, uint64_t n) override {
    // a length past what off_t holds: to the end (0)
    const off_t len = n > uint64_t(INT64_MAX) - off ? 0 : static_cast<off_t>(n);
    ::posix_fadvise(fd_, static_cast<off_t>(off), len, POSIX_FADV_DONTNEED);
  }

  int64_t mtime_ns() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }

  // Device and inode together name the file, so two handles opened under different names compare
  // equal if they reach the same one.
  bool id(FileId& out) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return false;
    out = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
  }

  bool set_mode(unsigned mode) override { return ::fchmod(fd_, static_cast<mode_t>(mode)) == 0; }

  bool link(const std::filesystem::path& to) override {
    // Linking through the /proc entry gives a name to a file that has none; AT_SYMLINK_FOLLOW
    // makes the link go to the open file and not to the /proc entry itself.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }

 private:
  int fd_;
};

// A FIFO or device, written in order.
class StreamFile : public File {
 public:
  explicit StreamFile(int fd) : fd_(fd) {}
  ~StreamFile() override { ::close(fd_); }
  // The descriptor is for writing in order, so reading is refused with the error a write-only
  // descriptor would give.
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
  // A stream has no length to report or to cut, so size is 0 and truncate succeeds without doing
  // anything.
  int64_t size() override { return 0; }
  bool truncate(uint64_t) override { return true; }
  // A pipe or terminal has nothing to sync; a device that can be synced is.
  bool sync() override { return ::fsync(fd_) == 0 || errno == EINVAL || errno == EROFS; }
  int64_t mtime_ns() override { return -1; }

 private:
  int fd_;
};

// The lock lasts as long as this object. It belongs to the open descriptor, so no explicit unlock
// is needed, also when the process dies.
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
      case Mode::CreateNew:
        flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    }
    // Reads leave the access time alone where the file is ours: an index
    // walk reads a record each step, and the time's check is a part of it.
    const bool existing = m == Mode::Read || m == Mode::ReadWrite;
    int fd = existing ? ::open(p.c_str(), flags | O_NOATIME) : -1;
    // O_NOATIME is refused with EPERM on files of another owner, so those are opened again without
    // it. Other errors, such as a missing file, are final. Modes that create a file come here
    // directly, as fd is still -1.
    if (fd < 0 && (!existing || errno == EPERM)) fd = ::open(p.c_str(), flags, 0644);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd);
  }

  bool rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0;
  }

  bool remove(const std::filesystem::path& p) override { return ::unlink(p.c_str()) == 0; }

  void copy_mode(const std::filesystem::path& like, const std::filesystem::path& p) override {
    struct stat st;
    // The mask drops the file type from st_mode and keeps the permission bits with setuid, setgid
    // and sticky.
    if (::stat(like.c_str(), &st) == 0) ::chmod(p.c_str(), st.st_mode & 07777);
  }

  std::unique_ptr<File> open_temp(const std::filesystem::path& dir) override {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0) return FileSystem::open_temp(dir);  // a file system without O_TMPFILE
    return std::make_unique<PosixFile>(fd);
  }

  bool is_file(const std::filesystem::path& p) override {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
  }

  std::vector<std::string> list(const std::filesystem::path& dir) override {
    std::vector<std::string> names;
    std::error_code ec;
    // Uses the error code forms, so a directory that cannot be opened gives an empty list and no
    // exception.
    for (auto it = std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
    return names;
  }

  bool sync_dir(const std::filesystem::path& dir) override {
    // A rename is an entry in the directory, so it is the directory itself that is opened and
    // synced.
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
  }

  bool node(const std::filesystem::path& p, Node& out) override {
    struct stat st;
    // stat follows symbolic links, so a link is reported as its target and a dangling one as not
    // there.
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
    // Neither O_CREAT nor O_TRUNC: the node must exist already. O_NOCTTY keeps a terminal opened
    // here from becoming the process's controlling terminal.
    int fd = ::open(p.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<StreamFile>(fd);
  }

  std::unique_ptr<File> open_unnamed(const std::filesystem::path& dir) override {
    // O_EXCL must stay out of these flags: with O_TMPFILE it would forbid giving the file a name
    // later through File::link.
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd);
  }

  std::unique_ptr<File> create_new(const std::filesystem::path& p) override {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd);
  }

  std::unique_ptr<FileLock> lock(const std::filesystem::path& p) override {
    // Opened without O_TRUNC, so taking the lock leaves the contents of an existing file alone.
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int e = errno;
      ::close(fd);
      // close may overwrite errno, and the caller tells "held by another" from other failures by
      // it.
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
  // Names look like KW4711_0.TMP: the process id keeps processes apart, the counter the calls
  // within one. A name already taken costs one try.
  for (int tries = 0; tries < 100; ++tries) {
    std::filesystem::path p = dir / ("KW" + std::to_string(::getpid()) + "_" +
                                     std::to_string(serial.fetch_add(1)) + ".TMP");
    if (is_file(p)) continue;
    auto f = open(p, Mode::Create);
    if (!f) return nullptr;
    remove(p);
    return f;
  }
  errno = EEXIST;
  return nullptr;
}

// For files that offer only write_at: one write for each part, stopping at the first failure, with
// the parts before it already written.
bool File::write_parts_at(uint64_t off, const std::vector<std::string_view>& parts) {
  for (std::string_view p : parts) {
    if (!write_at(off, p.data(), p.size())) return false;
    off += p.size();
  }
  return true;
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
  // The real file system overrides this and the three forwarding calls below; without its
  // overrides they would call themselves without end.
  return posix_file_system()->node(p, out);
}
std::filesystem::path FileSystem::resolved(const std::filesystem::path& p) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(p, ec)) return p;
  std::filesystem::path real = std::filesystem::canonical(p, ec);
  // canonical fails on a link that leads nowhere, and then the name is returned as it was given.
  return ec ? p : real;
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
  // The StreamFile closes only this copy, so the caller's descriptor stays open.
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  return std::make_unique<StreamFile>(copy);
}

std::size_t FileSystem::usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0)
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
  // hardware_concurrency may return 0 when the number is not known.
  return std::max(1u, std::thread::hardware_concurrency());
}

void FileSystem::run_jobs(const std::vector<std::function<void()>>& jobs) {
  // One slot for each job, so the threads never write to the same element and need no lock.
  std::vector<std::exception_ptr> failed(jobs.size());
  auto run = [&](std::size_t i) {
    // An exception that left a thread's function would end the whole program, so it is caught here
    // and kept. In the one-by-one case this also lets the later jobs run after a failure.
    try {
      jobs[i]();
    } catch (...) {
      failed[i] = std::current_exception();
    }
  };
  if (one_at_a_time() || jobs.size() < 2) {
    for (std::size_t i = 0; i < jobs.size(); ++i) run(i);
  } else {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < jobs.size(); ++i) threads.emplace_back(run, i);
    // The threads use jobs and failed by reference, so they must all have ended before anything is
    // thrown or returned.
    for (auto& t : threads) t.join();
  }
  for (auto& e : failed)
    if (e) std::rethrow_exception(e);
}

// Kept on the heap so that its address stays the same when the Job is moved; the running thread
// stores its failure through that address.
struct FileSystem::Job::State {
  std::thread thread;
  std::exception_ptr failed;
};

FileSystem::Job::Job() = default;
FileSystem::Job::Job(Job&&) noexcept = default;

FileSystem::Job& FileSystem::Job::operator=(Job&& o) noexcept {
  if (this != &o) {
    // Destroying a std::thread that is still joinable ends the program, so the old job is waited
    // for first. A failure it kept is dropped with its state.
    if (state_ && state_->thread.joinable()) state_->thread.join();
    state_ = std::move(o.state_);
  }
  return *this;
}

FileSystem::Job::~Job() {
  if (state_ && state_->thread.joinable()) state_->thread.join();
}

void FileSystem::Job::join() {
  if (!state_) return;
  if (state_->thread.joinable()) state_->thread.join();
  // The failure is taken out, so a second join() returns quietly. It may be read only after the
  // thread has been joined.
  std::exception_ptr e = std::exchange(state_->failed, nullptr);
  if (e) std::rethrow_exception(e);
}

FileSystem::Job FileSystem::start_job(std::function<void()> job) {
  Job j;
  j.state_ = std::make_unique<Job::State>();
  // The lambda holds this pointer and not j, which is moved to the caller while the job may still
  // run.
  Job::State* s = j.state_.get();
  auto run = [s, job = std::move(job)] {
    try {
      job();
    } catch (...) {
      s->failed = std::current_exception();
    }
  };
  if (one_at_a_time())
    run();
  else
    s->thread = std::thread(std::move(run));
  return j;
}

std::shared_ptr<FileSystem> posix_file_system() {
  // Made at the first call and shared by all callers; the language makes this initialisation
  // happen once even with several threads.
  static std::shared_ptr<FileSystem> fs = std::make_shared<PosixFileSystem>();
  return fs;
}

}  // namespace kw
