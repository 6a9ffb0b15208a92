// What the benchmarks share: the clock, the peak memory, a figure per line,
// work measured in a child process of its own, and a synthetic address put
// into the address table through Tables.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/table/tables.h"
#include "runtime/text/text.h"
#include "runtime/value.h"

namespace kw::bench {

// Seconds on the steady clock.
inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// This process's peak resident memory so far, in KB.
inline long peak_rss_kb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// One figure per line: what, left-aligned in width characters, the value
// and its unit; flushed at once, so a long run shows its figures as they
// come.
inline void figure(int width, const std::string& what, double value, const char* unit) {
  std::printf("%-*s %12.3f %s\n", width, what.c_str(), value, unit);
  std::fflush(stdout);
}

// The median; 0 for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A figure of rounds: its median, then every round.
inline void figures(const std::string& what, const std::vector<double>& v, const char* unit) {
  std::printf("%-48s %12.3f %s  (", what.c_str(), median(v), unit);
  for (size_t i = 0; i < v.size(); ++i) std::printf("%s%.3f", i ? " " : "", v[i]);
  std::printf(")\n");
  std::fflush(stdout);
}

// A path quoted for the shell (no quote in it).
inline std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Peak memory and time of work done in a child process of its own: the
// work itself as the child measured it, and the whole child to its end
// (which includes the kernel freeing what the work left to be released).
struct Measured {
  double seconds = 0;
  double whole = 0;
  double peak_mb = 0;
  double cpu = 0;  // user and system time of the child, all its threads
  bool ok = false;
};
inline Measured in_child(const std::function<void()>& work) {
  Measured m;
  int fds[2];
  if (::pipe(fds) != 0) return m;
  double t0 = now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    try {
      double w0 = now();
      work();
      double dt = now() - w0;
      if (::write(fds[1], &dt, sizeof dt) != sizeof dt) ::_exit(1);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", text::to_utf8(e.what()).c_str());
      ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  double inner = 0;
  bool got = pid > 0 && ::read(fds[0], &inner, sizeof inner) == sizeof inner;
  ::close(fds[0]);
  int status = 0;
  rusage ru{};
  if (pid < 0 || ::wait4(pid, &status, 0, &ru) != pid) return m;
  m.whole = now() - t0;
  m.seconds = inner;
  m.peak_mb = double(ru.ru_maxrss) / 1024;
  m.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  m.ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

// The fields a synthetic address fills; the others stay blank.
struct Address {
  std::string idnr, name1, name2, strasse, lkz, plz, ort;
  std::string geschl;  // empty: left blank
};

// Appends the address as a new record of the table in the current work
// area.
inline void append_address(Tables& t, const Address& a) {
  t.append_blank();
  t.replace("IDNR", Value(a.idnr));
  t.replace("NAME1", Value(a.name1));
  t.replace("NAME2", Value(a.name2));
  t.replace("STRASSE", Value(a.strasse));
  t.replace("LKZ", Value(a.lkz));
  t.replace("PLZ", Value(a.plz));
  t.replace("ORT", Value(a.ort));
  if (!a.geschl.empty()) t.replace("GESCHL", Value(a.geschl));
}

}  // namespace kw::bench
