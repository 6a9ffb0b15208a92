#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace kw {

// Every failure of the table layer: a missing file, a file that is not a
// table or index, a damaged header, a full disk, a table locked by another
// process. Carries the file name and the reason (German, for the user,
// in UTF-8 like every message that leaves the program as text).
class TableError : public std::runtime_error {
 public:
  // os_error: the errno of a failed system call, 0 when the file itself is
  // at fault (not a table, damaged, locked).
  TableError(std::string file, std::string reason, int os_error = 0)
      : std::runtime_error(file + ": " + reason),
        file_(std::move(file)),
        reason_(std::move(reason)),
        os_error_(os_error) {}
  const std::string& file() const { return file_; }
  const std::string& reason() const { return reason_; }
  int os_error() const { return os_error_; }

 private:
  std::string file_;
  std::string reason_;
  int os_error_ = 0;
};

// A table whose lock another process holds: another copy of the program
// works with the tables of dir (the directory of the lock file).
class TablesInUse : public TableError {
 public:
  TablesInUse(std::string file, std::filesystem::path dir)
      : TableError(std::move(file), "wird von einem anderen Programm benutzt"),
        dir_(std::move(dir)) {}
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace kw
