// A file written into place: an export, the printer's PDF file, a state
// file. The target gets the whole new contents or keeps its old ones, and
// nothing else is left behind.
//
//   FileIntoPlace f(fs, "adressen.csv", "adressen.csv");
//   if (!f.open() || !f.write(bytes) || !f.commit()) report(f.error());
//
// What the target name leads to decides how it is written:
// - a regular file, or nothing yet: the bytes go to a new file beside what
//   the name leads to (symbolic links followed), which commit() puts in
//   place by a rename; an existing file keeps its permission bits, a new one
//   gets those of the umask. The new file has no name while it is written
//   (O_TMPFILE); where the file system has no such files it is
//   "<target>.kontaktwart-<pid>", mode 0600, removed by the destructor, by
//   SIGINT, SIGTERM and SIGHUP while nothing else handles them, and, after a
//   kill nobody sees, by the next FileIntoPlace onto the same target;
// - a FIFO or a device (a terminal), or an open descriptor (the standard
//   output; also by its names /dev/stdout, /dev/fd/N, /proc/self/fd/N, so
//   that a file the shell opened for appending is appended to): written in
//   place, in order, no rename;
// - a directory, or a file named in keep_off: refused before anything is
//   written.
// Errors are German (UTF-8) and name the target by the name given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file.h"

namespace kw {

// The files in dir whose extension is one of exts (capitals, ".DBF"), by
// the identity of what each leads to; names that lead nowhere are left out.
std::vector<FileId> file_ids_in(FileSystem& fs, const std::filesystem::path& dir,
                                const std::vector<std::string>& exts);

class FileIntoPlace {
 public:
  // target: the name as given; name: how messages call it.
  FileIntoPlace(FileSystem& fs, std::filesystem::path target, std::string name);
  // Onto the open descriptor fd (the standard output), in place.
  FileIntoPlace(FileSystem& fs, int fd, std::string name);
  // Not committed: the new file is gone, the target as it was (bytes
  // already written to a FIFO or device stay written).
  ~FileIntoPlace();
  FileIntoPlace(const FileIntoPlace&) = delete;
  FileIntoPlace& operator=(const FileIntoPlace&) = delete;

  // Before open(): a target (or descriptor) that leads to one of ids is
  // refused with "<name>: <why>".
  void keep_off(std::vector<FileId> ids, std::string why);

  // Looks at the target and opens what the bytes go to; false: error().
  bool open();
  // Appends bytes; false: error(), and the rest is refused.
  bool write(std::string_view bytes);
  // Everything on the disk and the file in place; false: error(), the
  // target as it was.
  bool commit();
  // Gives up: as the destructor.
  void abandon();

  const std::string& error() const { return error_; }
  // Where the bytes end up (links followed; the target itself when it is
  // written in place).
  const std::filesystem::path& destination() const { return dest_; }
  // Whether the bytes go straight to the target (FIFO, device, "-").
  bool in_place() const { return in_place_; }

 private:
  bool fail(int err, std::string_view what = {});
  void remove_stale();
  FileSystem& fs_;
  std::filesystem::path target_, dest_, named_temp_;
  std::string name_, error_, keep_off_why_;
  std::vector<FileId> keep_off_;
  std::unique_ptr<File> file_;
  uint64_t at_ = 0;
  unsigned mode_ = 0;
  bool in_place_ = false, existed_ = false, failed_ = false, done_ = false;
  int fd_ = -1;    // given instead of a target
  int slot_ = -1;  // of named_temp_ in the list the signal handler removes
};

}  // namespace kw
