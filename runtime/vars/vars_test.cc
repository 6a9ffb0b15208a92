#include "runtime/vars/vars.h"

#include <gtest/gtest.h>

using kw::Frame;
using kw::Vars;

TEST(Vars, NamesIgnoreCaseAndBuiltNamesReachGlobals) {
  Vars v;
  v.set("ENDE1", 7);
  v.set("SUCHID3", 4);
  EXPECT_EQ(v.number(std::string("ende") + "1"), 7);
  EXPECT_EQ(v.number(std::string("suchid") + "3"), 4);
  EXPECT_THROW(v.get("NIXDA"), kw::VarError);
  try {
    v.get("nixda");
  } catch (const kw::VarError& e) {
    EXPECT_NE(std::string(e.what()).find("NIXDA"), std::string::npos);
  }
  EXPECT_THROW(v.text("ENDE1"), kw::VarError);
}

TEST(Vars, PrivateLivesUntilItsProcedureReturnsAndIsSeenByCallees) {
  Vars v;
  v.set("G", "global");
  {
    Frame outer(v);
    v.set("POSIT", 1);      // first assigned here: private to this procedure
    v.set("G", "changed");  // existing global is assigned, not hidden
    {
      Frame inner(v);
      EXPECT_EQ(v.number("POSIT"), 1);  // seen by the called procedure
      v.set("POSIT", 2);                // and changed for the caller
      v.declare_private("G", "hidden");
      EXPECT_EQ(v.text("G"), "hidden");
    }
    EXPECT_EQ(v.number("POSIT"), 2);
    EXPECT_EQ(v.text("G"), "changed");
  }
  EXPECT_FALSE(v.exists("POSIT"));
  EXPECT_EQ(v.text("G"), "changed");
}

TEST(Vars, MacrosExpandVariableTexts) {
  Vars v;
  v.set("FILE", "m01");
  v.set("N", 3);
  EXPECT_EQ(v.expand("&FILE.1"), "m011");
  EXPECT_EQ(v.expand("x&N y"), "x3 y");
  EXPECT_EQ(v.expand("a & b"), "a & b");
  EXPECT_THROW(v.expand("&UNBEKANNT"), kw::VarError);
}
