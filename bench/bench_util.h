// What the benchmarks share: the clock, the peak memory, a figure per line,
// and a synthetic address put into the address table through Tables.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "runtime/table/tables.h"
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
