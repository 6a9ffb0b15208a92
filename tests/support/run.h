// Runs a shell command and collects what it writes on standard output, for
// tests that check the program's files with independent readers.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace kw::testing {

struct CommandResult {
  int status = -1;  // the exit code; -1 when it could not run or was killed
  std::string out;  // standard output
  bool ok() const { return status == 0; }
};

inline CommandResult run_command(const std::string& command) {
  CommandResult r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = ::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int rc = ::pclose(p);
  r.status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

// True when the command runs and exits with 0 (its output is dropped).
inline bool command_succeeds(const std::string& command) {
  return run_command(command + " >/dev/null 2>&1").ok();
}

}  // namespace kw::testing
