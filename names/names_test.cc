// The declared globals against the table of globals the program is built
// to: every name there, with the first value it gives, in its order, and
// nothing more.
#include "names/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kw {
namespace {

// One row of either list. Both builders below yield this shape, so the test can compare them place
// by place.
struct Expected {
  std::string name;
  Value first;
};

// Written out from the table of globals, independently of the declarations.
std::vector<Expected> table_of_globals() {
  std::vector<Expected> t;
  auto add = [&](std::string n, Value v) { t.push_back({std::move(n), std::move(v)}); };
  // Numbers run from 1 to 9 without a leading zero: nine("SUCHID", 0) adds SUCHID1 to SUCHID9, all
  // with the same first value.
  auto nine = [&](const std::string& stem, Value v) {
    for (int i = 1; i <= 9; ++i) add(stem + std::to_string(i), v);
  };
  add("FARBE1", "13");
  add("FARBE2", "+/3");
  add("FARBE3", "+/5");
  add("FARBE4", "10");
  add("FARBE5", "9");
  add("FARBE6", "11");
  add("WINDOW01", " AKTIVER ZWEIG   : ");
  add("WINDOW02", " VORIGER ZWEIG   : ");
  add("WINDOW1", " KEINER            ");
  add("WINDOW2", " KEINER            ");
  add("MODALT", " KEINER            ");
  // These codes are ints and so become number values, while FARBE1's "13" is text. RET's 13 and
  // FARBE1's "13" are therefore different first values, and the type check in the test keeps them
  // apart.
  for (auto [n, code] : std::vector<std::pair<const char*, int>>{{"LINKS", 19},
                                                                 {"RECHTS", 4},
                                                                 {"RAUF", 5},
                                                                 {"RUNTER", 24},
                                                                 {"SEITETOP", 18},
                                                                 {"SEITEDOWN", 3},
                                                                 {"ANFANG", 1},
                                                                 {"END", 6},
                                                                 {"RET", 13}})
    add(n, code);
  // The codes fall as k rises: F2 gets the single byte 254, F10 the byte 246. The cast keeps the
  // byte even where char is signed.
  for (int k = 2; k <= 10; ++k)
    add("F" + std::to_string(k), std::string(1, static_cast<char>(256 - k)));
  add("PARAM1", " ");
  add("PARAM21", " ");
  add("PARAM31", " ");
  // Empty text, not the single blank of PARAM1 above: the two count as different first values
  // here.
  for (int i = 1; i <= 5; ++i) add("SPARAM" + std::to_string(i), "");
  nine("SUCHID", 0);
  // The bare name is a variable of its own and stands before X1 to X9; moving it behind them would
  // fail the comparison by position.
  add("X", 0);
  nine("X", 0);
  add("Y", 0);
  nine("Y", 0);
  nine("UEB", "");
  nine("FE", "");
  nine("FEL", "");
  nine("UEBUEB", "");
  for (const char* n : {"MOD", "WINDOW", "MODULE", "FILE", "PZWEIG"}) add(n, "");
  add("DURCHL", 0);
  add("KEYANZ", 0);
  add("INDANZ", 0);
  add("SELBER", "");
  add("DATNR", "");
  add("HELP", 0);
  add("HELPNR", 0);
  add("WAHL", "");
  add("PARAM", "");
  add("MASKSTR", " ");
  add("MASK", 0);
  add("MASKZAHL", 0);
  add("HIERNEU", "");
  for (const char* n : {"MEN1", "MEN2", "ENDE0", "ENDE1", "ENDETXT", "LOESCH1"}) add(n, 0);
  add("CONSW", "0");
  add("MASKTYP", "N");
  add("BLATTSPERR", "0");
  add("UPDSPERR", "0");
  add("DELSPERR", "0");
  add("VORMASK", "");
  add("NACHMASK", "");
  add("FERTMASK", "");
  add("EIGNEU", "0");
  add("KONSTH", "1");
  for (const char* n : {"ZEILE1", "ZEILE2", "SPALTE1", "SPALTE2"}) add(n, 0);
  add("HALFT", "1");
  for (const char* n : {"ANZAHL1", "ANZAHL2", "MWAHL"}) add(n, 0);
  add("LAST", "");
  add("M01END", 0);
  add("UEBPAR1", "0");
  add("HEADER", "");
  // A logical value, which differs in type from the number 0 used for the counters.
  add("PROGEND", false);
  add("SPECIAL", false);
  return t;
}

// The declarations as INIT creates them, families expanded.
std::vector<Expected> declared() {
  std::vector<Expected> d;
  // An entry holds either a single variable or a family; a null var means the family is to be
  // expanded in place, which keeps the declared order.
  for (const var::Global& g : var::kGlobals) {
    if (g.var) {
      // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
      // void.
      EXPECT_TRUE(g.var->has_first()) << g.var->name();
      d.push_back({std::string(g.var->name()), g.var->first()});
    } else {
      // Both bounds are included, and each member takes the first value of the family's like().
      for (int i = g.family->first(); i <= g.family->last(); ++i)
        d.push_back({(*g.family)[i].str(), g.family->like().first()});
    }
  }
  return d;
}

// Text is put in quotes so that "0" and 0, or an empty text and a blank, look different in a
// failure message.
std::string shown(const Value& v) {
  if (v.is_text()) return "\"" + v.text() + "\"";
  if (v.is_number()) return std::to_string(v.number());
  return v.logical() ? "true" : "false";
}

TEST(Names, TheGlobalsAreTheTableOfGlobalsWithTheirFirstValues) {
  const std::vector<Expected> want = table_of_globals(), got = declared();
  // The count guards the hand-written table itself: an entry dropped there and in the declarations
  // alike would still be noticed.
  ASSERT_EQ(want.size(), 150u);
  // This must stop the test, since the loop indexes got by want's size.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name) << "at " << i;
    EXPECT_EQ(got[i].first.type(), want[i].first.type()) << want[i].name;
    EXPECT_EQ(shown(got[i].first), shown(want[i].first)) << want[i].name;
  }
}

TEST(Names, BuiltNamesReachTheDeclaredMembers) {
  EXPECT_EQ(var::ENDEn["1"].str(), var::ENDE1.name());
  EXPECT_EQ(var::LOESCHn["1"].str(), var::LOESCH1.name());
  EXPECT_EQ(var::PARAMn["1"].str(), var::PARAM1.name());
  EXPECT_EQ(var::SUCHIDn[3].str(), "SUCHID3");
  EXPECT_EQ(var::UEBn["7"].str(), "UEB7");
  EXPECT_EQ(var::ZEILEn["2"].str(), var::ZEILE2.name());
  // Here the built part goes in front: "M01" gives M01END, where the other families put it behind
  // the stem.
  EXPECT_EQ(var::FILE_END["M01"].str(), var::M01END.name());
  // names ignore case: a built name in lower case reaches the same variable
  Vars v;
  // Written under the declared name and read back under the built one, so both must lead to the
  // same storage.
  v.set_global(var::M01END, 41);
  EXPECT_EQ(v.number(var::FILE_END["m01"]), 41);
}

}  // namespace
}  // namespace kw
