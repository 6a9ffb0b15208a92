#include "runtime/procs/procs.h"

#include <gtest/gtest.h>

TEST(Procs, BuiltNamesReachProceduresAndUnknownNamesFail) {
  kw::Procs p;
  int calls = 0;
  p.add("M0103GET", [&](kw::Runtime&) { ++calls; });
  alignas(16) static unsigned char dummy[16];  // never used: the procedures ignore it
  auto* none = reinterpret_cast<kw::Runtime*>(dummy);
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
