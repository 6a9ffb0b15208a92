// A run that ends on an error: the box, then the counters kept once they
// were loaded, never the zeros of before.
#include "startup/stop.h"

#include <gtest/gtest.h>

#include "names/names.h"
#include "tests/support/program_fixture.h"

namespace kw {
namespace {

using testing::ProgramTest;
using testing::TableWriter;

void set_counters(const std::filesystem::path& dir, int nr1, int nr2) {
  TableWriter w(dir, "PARAMET");
  w.tables().go_to(1);
  w.set("NR1", Value(nr1)).set("NR2", Value(nr2));
}

std::pair<double, double> counters(const std::filesystem::path& dir) {
  Tables t(dir);
  t.use("PARAMET");
  return {t.get("NR1").number(), t.get("NR2").number()};
}

TEST_F(ProgramTest, ErrorStopAfterDatinitSavesTheCounters) {
  set_counters(dir(), 2, 41);
  boot();
  rt().vars.set(var::LOESCH1, 3);  // one address deleted, one issued
  rt().vars.set(var::M01END, 42);
  rt().vars.set(var::SELBER, "");  // wherever the error struck
  term().push('x');
  show_fatal(rt(), "Fehler in der Datei M013.NTX:", "Schreiben nicht möglich");
  EXPECT_NE(row(10).find("Fehler in der Datei M013.NTX:"), std::string::npos) << row(10);
  EXPECT_NE(row(13).find("Das Programm wird beendet."), std::string::npos) << row(13);
  EXPECT_EQ(close_run(rt()), "");
  EXPECT_FALSE(rt().tables.is_open());
  EXPECT_EQ(counters(dir()), std::make_pair(3.0, 42.0));
}

TEST_F(ProgramTest, ErrorStopBeforeDatinitLeavesTheCounters) {
  set_counters(dir(), 2, 41);
  Runtime& r = rt();
  COPYRI(r);
  SOFTREC(r);
  INIT(r);  // the counters exist, as zeros
  EXPECT_FALSE(counters_loaded(r));
  EXPECT_EQ(close_run(r), "");
  EXPECT_EQ(counters(dir()), std::make_pair(2.0, 41.0));
}

}  // namespace
}  // namespace kw
