// The runtime's only way to the disk: tables, scans, the files the program
// makes anew and the PDF printer go through a FileSystem, so that a test can
// hand them files that fail on the n-th write (a full disk) or stop half-way
// (a crash); PosixFileSystem is the real one.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

// A file by its identity (device and inode), whatever name leads to it.
struct FileId {
  uint64_t dev = 0, ino = 0;
  bool operator==(const FileId&) const = default;
};

// One open file. Every call goes straight to the kernel: no buffering here,
// so what write_at returned true for survives the process being killed.
class File {
 public:
  virtual ~File() = default;
  // Up to n bytes at off; the count read (short at the end), -1 on error.
  // A pipe opened by its name (a FIFO) is read in order, off ignored.
  virtual int64_t read_at(uint64_t off, char* buf, std::size_t n) = 0;
  // All n bytes at off, or false (errno tells why).
  virtual bool write_at(uint64_t off, const char* buf, std::size_t n) = 0;
  // The parts one after the other from off, as one write would put them.
  virtual bool write_parts_at(uint64_t off, const std::vector<std::string_view>& parts);
  virtual int64_t size() = 0;  // -1 on error
  virtual bool truncate(uint64_t n) = 0;
  virtual bool sync() = 0;
  // A hint: the disk may start on these bytes now, so that a later sync of
  // a large new file has less left to wait for. Promises nothing.
  virtual void start_writeback(uint64_t off, uint64_t n) {
    (void)off;
    (void)n;
  }
  // A hint: these bytes are not read again soon, so the memory that holds
  // them may go to other use now (what is not yet on the disk stays until
  // it is). Changes nothing in the file; promises nothing.
  virtual void drop_cached(uint64_t off, uint64_t n) {
    (void)off;
    (void)n;
  }
  // Takes the room for bytes off to off + n on the disk at once, the file
  // made at least that long (reading as zeros where nothing was written):
  // writing into that room then costs less than growing the file write by
  // write. False (errno set), the file unchanged, where the file system
  // cannot do so.
  virtual bool preallocate(uint64_t off, uint64_t n) {
    (void)off;
    (void)n;
    errno = EOPNOTSUPP;
    return false;
  }
  // Last modification, nanoseconds since the epoch; -1 on error.
  virtual int64_t mtime_ns() = 0;
  // The file this is; false when not known.
  virtual bool id(FileId& out) {
    (void)out;
    return false;
  }
  // Permission bits (chmod); false with errno.
  virtual bool set_mode(unsigned mode);
  // A file without a name (FileSystem::open_unnamed) given the name to,
  // which must not exist yet; false with errno.
  virtual bool link(const std::filesystem::path& to);
};

// Held while a table is in use; releasing it frees the table for others.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class FileSystem {
 public:
  enum class Mode {
    Read,       // existing file, reading only
    ReadWrite,  // existing file
    Create,     // new empty file, an existing one is emptied
    CreateNew,  // new empty file; fails (EEXIST) when one exists
  };
  virtual ~FileSystem() = default;
  // nullptr on failure, errno set.
  virtual std::unique_ptr<File> open(const std::filesystem::path& p, Mode m) = 0;
  virtual bool rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual bool remove(const std::filesystem::path& p) = 0;
  // Gives p the permission bits of like, if like exists: a file written
  // anew keeps those of the one it replaces.
  virtual void copy_mode(const std::filesystem::path& like, const std::filesystem::path& p) = 0;
  // Whether p is a regular file (or a link to one).
  virtual bool is_file(const std::filesystem::path& p) = 0;
  // The names of the regular files in dir, in no order; empty when dir
  // cannot be read.
  virtual std::vector<std::string> list(const std::filesystem::path& dir) = 0;
  // Makes a rename in dir survive a power cut.
  virtual bool sync_dir(const std::filesystem::path& dir) = 0;
  // A new empty file in dir that has no name: it is gone when closed, or
  // when the process ends however it ends. nullptr on failure, errno set.
  virtual std::unique_ptr<File> open_temp(const std::filesystem::path& dir);
  // What a name leads to, symbolic links followed.
  struct Node {
    enum class Kind { Regular, Directory, Other } kind = Kind::Regular;  // Other: FIFO, device
    uint64_t dev = 0, ino = 0;
    unsigned mode = 0;  // permission bits
  };
  // False with errno (ENOENT: nothing there).
  virtual bool node(const std::filesystem::path& p, Node& out);
  // The file a symbolic link p leads to, its links resolved; p itself when
  // it is no link or leads nowhere.
  virtual std::filesystem::path resolved(const std::filesystem::path& p);
  // An existing FIFO or device for writing in order, as it is: not created,
  // not emptied; write_at ignores its offset. nullptr with errno.
  virtual std::unique_ptr<File> open_stream(const std::filesystem::path& p);
  // A new file in dir without a name, mode 0600, for File::link; nullptr
  // with errno (EOPNOTSUPP and the like where the file system has none).
  virtual std::unique_ptr<File> open_unnamed(const std::filesystem::path& dir);
  // A new file p, mode 0600; nullptr with errno (EEXIST if p is there).
  virtual std::unique_ptr<File> create_new(const std::filesystem::path& p);
  // Exclusive lock without waiting on p (created if missing). nullptr if
  // another process holds it (errno EWOULDBLOCK) or on failure.
  virtual std::unique_ptr<FileLock> lock(const std::filesystem::path& p) = 0;
  // Whether work that could write several files side by side must write
  // them one after the other instead, in a fixed order (a test that counts
  // writes to stop at the n-th needs the same n-th write every run).
  virtual bool one_at_a_time() const { return false; }
  // Runs the jobs side by side, each on a thread of its own, or one after
  // the other in their order when one_at_a_time(). The first job's failure,
  // in job order, is passed on once all have ended.
  void run_jobs(const std::vector<std::function<void()>>& jobs);
  // The processors this process may run on (a process may be held to fewer
  // than the machine has), at least 1: how many jobs are worth running.
  static std::size_t usable_cores();
  // A job that goes on beside the caller until joined: on a thread of its
  // own, or run at once on the caller's when one_at_a_time(). join() (also
  // the destructor) waits for it; join() passes on its failure.
  class Job {
   public:
    Job();
    Job(Job&&) noexcept;
    Job& operator=(Job&& o) noexcept;
    ~Job();
    void join();

   private:
    friend class FileSystem;
    struct State;
    std::unique_ptr<State> state_;
  };
  Job start_job(std::function<void()> job);
};

// The real files (pread/pwrite/flock).
std::shared_ptr<FileSystem> posix_file_system();

// A file over a copy of the open descriptor fd (the standard output),
// written in order as FileSystem::open_stream's; nullptr with errno.
std::unique_ptr<File> stream_file(int fd);

}  // namespace kw
