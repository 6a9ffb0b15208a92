/*
 * Checks that a procedure registered under one spelling is reached through a name pieced together
 * at run time in another case, and that calling an unregistered name throws a ProcError whose text
 * contains that name.
 */
#include "runtime/procs/procs.h"

#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "runtime/terminal/terminal.h"
#include "tests/support/temp_dir.h"

TEST(Procs, BuiltNamesReachProceduresAndUnknownNamesFail) {
  kw::Procs p;
  int calls = 0;
  p.add("M0103GET", [&](kw::Runtime&) { ++calls; });
  kw::testing::TempDir dir;
  kw::HeadlessTerminal term;
  kw::Runtime rt(dir.path(), term);
  kw::Runtime* none = &rt;  // handed to the procedure, which ignores it
  p.call(*none, std::string("m01") + "03" + "get");
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(p.has("m0103Get"));
  try {
    p.call(*none, "M0106GET");
    FAIL() << "no error";
  } catch (const kw::ProcError& e) {
    EXPECT_NE(std::string(e.what()).find("M0106GET"), std::string::npos);
  }
}
