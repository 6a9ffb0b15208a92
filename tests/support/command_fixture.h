// The streams a subcommand writes, caught in temporary files and read back,
// and a program test that calls the exchange's subcommands on its runtime.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "exchange/exchange.h"
#include "tests/support/program_fixture.h"

namespace kw::testing {

// All a stream holds, from its start; the stream is closed.
inline std::string read_all(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

// What a subcommand left: its exit status and its two streams.
struct SubcommandResult {
  int status;
  std::string out, err;
  std::string all() const { return out + err; }
};

// Runs `run(out, err)` with two temporary files as its streams.
inline SubcommandResult captured(const std::function<int(std::FILE*, std::FILE*)>& run) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = run(out, err);
  return {status, read_all(out), read_all(err)};
}

class SubcommandTest : public ProgramTest {
 protected:
  using Result = SubcommandResult;
  Result cmd(const std::vector<std::string>& args) {
    return captured([&](std::FILE* out, std::FILE* err) {
      return exchange::run_subcommand(rt(), args, out, err);
    });
  }
};

}  // namespace kw::testing
