/*
 * Exercises a variable store through its public calls: lookup of plain and built names, the
 * lifetime of frames, and "&" expansion. Each test makes its own Vars, so no state passes between
 * them. Frame objects in nested blocks stand for running procedures, and leaving a block ends the
 * procedure.
 */
#include "runtime/vars/vars.h"

#include <gtest/gtest.h>

using kw::Frame;
using kw::Var;
using kw::VarFamily;
using kw::Vars;

TEST(Vars, NamesIgnoreCaseAndBuiltNamesReachGlobals) {
  Vars v;
  v.set(Var("ENDE1"), 7);
  v.set(Var("SUCHID3"), 4);
  // families reach their members by built names, in any case
  constexpr VarFamily ende{"ende", Var("ENDEn", 0), 0, 1}, suchid{"suchid", Var("SUCHIDn", 0)};
  // With Prefix the piece goes in front of the stem: "m01" + "end" reaches the variable read below
  // as M01END.
  constexpr VarFamily counter{"end", Var("FILE_END", 0), 0, 0, VarFamily::Place::Prefix};
  EXPECT_EQ(v.number(ende["1"]), 7);
  EXPECT_EQ(v.number(suchid[3]), 4);
  v.set(counter["m01"], 41);
  EXPECT_EQ(v.number(Var("M01END")), 41);
  EXPECT_THROW(v.get(Var("NIXDA")), kw::VarError);
  try {
    v.get(Var("nixda"));
  } catch (const kw::VarError& e) {
    EXPECT_NE(std::string(e.what()).find("NIXDA"), std::string::npos);
  }
  EXPECT_THROW(v.text(Var("ENDE1")), kw::VarError);
}

TEST(Vars, PrivateLivesUntilItsProcedureReturnsAndIsSeenByCallees) {
  Vars v;
  v.set(Var("G"), "global");
  {
    Frame outer(v);
    v.set(Var("POSIT"), 1);      // first assigned here: private to this procedure
    v.set(Var("G"), "changed");  // existing global is assigned, not hidden
    {
      Frame inner(v);
      EXPECT_EQ(v.number(Var("POSIT")), 1);  // seen by the called procedure
      // No variable is created in the inner frame, because the lookup finds the outer frame's
      // POSIT first.
      v.set(Var("POSIT"), 2);                // and changed for the caller
      v.declare_private(Var("G"), "hidden");
      EXPECT_EQ(v.text(Var("G")), "hidden");
    }
    EXPECT_EQ(v.number(Var("POSIT")), 2);
    EXPECT_EQ(v.text(Var("G")), "changed");
  }
  EXPECT_FALSE(v.exists(Var("POSIT")));
  EXPECT_EQ(v.text(Var("G")), "changed");
}

TEST(Vars, MacrosExpandVariableTexts) {
  Vars v;
  v.set(Var("FILE"), "m01");
  v.set(Var("N"), 3);
  // The "." ends the name FILE and is dropped, so "m01" and "1" join.
  EXPECT_EQ(v.expand("&FILE.1"), "m011");
  EXPECT_EQ(v.expand("x&N y"), "x3 y");
  EXPECT_EQ(v.expand("a & b"), "a & b");
  EXPECT_THROW(v.expand("&UNBEKANNT"), kw::VarError);
}
