// The shell over the address module, driven through the headless terminal
// as a user would: search fields, look-up, new addresses, the submenu's
// keys. Each flow is checked on the screen and in the tables afterwards.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "names/names.h"
#include "tests/support/program_fixture.h"
#include "tests/support/screen_expect.h"

namespace kw {
namespace {
using namespace kw::literals;

struct Addr {
  std::string idnr, name1, name2, strasse, lkz, plz, ort;
  bool deleted = false;
};

// Four addresses besides the reserved record 000000 (which start-up adds
// as record 5). In surname order: KONTAKTWART.., Meier, Schulz, Zander,
// meier (small letters sort after capitals).
const std::vector<Addr> kFour = {
    {"000012", "Meier", "Anna", "Bahnhofstr. 5", "D", "80331", "Bonn"},
    {"000123", "Schulz", "Bernd", "Gartenweg 2", "A", "1010", "Wien"},
    {"001200", "meier", "Carla", "Amselweg 9", "CH", "8001", "Basel"},
    {"120005", "Zander", "Dora", "Ulmenring 3", "NL", "3011", "Rotterdam"},
};

class FlowTest : public testing::ProgramTest {
 protected:
  void addresses(const std::vector<Addr>& list) {
    testing::TableWriter w(dir(), "M01");
    for (const Addr& a : list) {
      w.append()
          .set("IDNR", Value(a.idnr))
          .set("NAME1", Value(a.name1))
          .set("NAME2", Value(a.name2))
          .set("STRASSE", Value(a.strasse))
          .set("LKZ", Value(a.lkz))
          .set("PLZ", Value(a.plz))
          .set("ORT", Value(a.ort));
      if (a.deleted) w.mark_deleted();
    }
  }
  // Counters in record 1 of PARAMET.DBF; no record at all when nr2 < 0.
  void counters(double nr1, double nr2) {
    Tables::create(dir() / "PARAMET.DBF", {{"NR1", 'N', 6, 0}, {"NR2", 'N', 6, 0}});
    if (nr2 >= 0)
      testing::TableWriter(dir(), "PARAMET").append().set("NR1", Value(nr1)).set("NR2", Value(nr2));
  }
  // Start-up, then the main menu's way into the module; every message and
  // notice open while a key is read is noted.
  void start() {
    boot();
    rt().vars.set(var::SELBER, "1");
    probe().on_read = [this] { note_windows(); };
  }
  bool module() {
    return run([](Runtime& r) { r.call("M01"); });
  }
  void note_windows() {
    for (int n = 1; n <= 14; ++n)
      if (shows(testing::message_line(n, 1))) seen.insert(n);
    if (shows("Es ist keine Nummer mehr frei")) seen.insert(99);
  }
  bool shows(std::string_view s) {
    for (int r = 0; r < kRows; ++r)
      if (row(r).find(s) != std::string::npos) return true;
    return false;
  }
  // Search field of key n: keys 1 .. n-1 left empty, then the text.
  void search(int n, std::string_view text) {
    keys(key::kEnter, n - 1);
    term().type(std::string(text));
    keys({key::kEnter});
  }
  // The record as mask 1 shows it: IDNR at (14, 25), surname at (16, 25).
  std::string shown_idnr() { return text_at(14, 25, 6); }
  std::string shown_name() { return text::trim_right(text_at(16, 25, 30)); }
  // The front mask's title, written at (X + 1, Y + 2) of its corner.
  std::string title(int mask) {
    const int c = 14 - 2 * mask;
    return text::trim_right(text_at(c + 1, c + 2, 34));
  }

  struct Rec {
    std::string idnr, name1;
    bool deleted;
  };
  // The tables closed by the program, then read by a Tables of the test's.
  std::vector<Rec> records() {
    rt().tables.close_all();
    Tables t(dir());
    t.use("M01");
    std::vector<Rec> out;
    for (uint32_t n = 1; n <= t.reccount(); ++n) {
      t.go_to(n);
      out.push_back({t.get("IDNR").text(), text::trim_right(t.get("NAME1").text()), t.deleted()});
    }
    return out;
  }
  Rec record_of(std::string_view idnr) {
    for (const Rec& r : records())
      if (r.idnr == idnr) return r;
    return {"", "", false};
  }
  // NR1 and NR2 of record 1, or {-1, -1} when the table has none.
  std::pair<double, double> paramet() {
    rt().tables.close_all();
    Tables t(dir());
    t.use("PARAMET");
    if (t.reccount() == 0) return {-1, -1};
    t.go_to(1);
    return {t.get("NR1").number(), t.get("NR2").number()};
  }

  std::string whole_screen() {
    std::string s;
    for (const std::string& r : testing::screen_rows(rt().screen)) s += "|" + r + "\n";
    return s;
  }

  std::set<int> seen;  // messages (99: the notice that no number is left)
};

// ---------------------------------------------------------------------------
// The look-up.

struct LookUp {
  int key;
  const char* text;
  const char* idnr;
};

void PrintTo(const LookUp& c, std::ostream* os) {
  *os << "key " << c.key << " \"" << c.text << "\"";
}

class LookUpTest : public FlowTest, public ::testing::WithParamInterface<LookUp> {};

TEST_P(LookUpTest, FindsTheFirstKeyThatBeginsWithTheText) {
  const LookUp& c = GetParam();
  addresses(kFour);
  start();
  search(c.key, c.text);
  EXPECT_FALSE(module()) << "waits in the submenu";
  EXPECT_EQ(str("SPARAM1"), "M");
  EXPECT_EQ(shown_idnr(), c.idnr);
  EXPECT_EQ(num("HELP"), 2) << "the submenu on mask 1";
  EXPECT_TRUE(seen.empty()) << "no message";
  rt().tables.select(1);
  rt().tables.go_to(static_cast<uint32_t>(num("MEN1")));
  EXPECT_EQ(rt().tables.get("IDNR").text(), c.idnr) << "MEN1 is the record shown";
}

INSTANTIATE_TEST_SUITE_P(
    Shell, LookUpTest,
    ::testing::Values(LookUp{1, "12", "120005"},      // the first number beginning with 12
                      LookUp{1, "000012", "000012"},  // number 12 itself
                      LookUp{1, "0", "000000"},       // the reserved record, the lowest key
                      LookUp{1, "0012", "001200"}, LookUp{2, "Meier", "000012"},
                      LookUp{2, "meier", "001200"},  // case counts
                      LookUp{2, "Mei", "000012"}, LookUp{2, "K", "000000"},
                      LookUp{3, "Bernd", "000123"}, LookUp{4, "Garten", "000123"},
                      LookUp{5, "CH", "001200"},
                      LookUp{6, "80", "001200"},  // 8001 of Basel sorts before 80331
                      LookUp{6, "3", "120005"},   // 3011 before 34567
                      LookUp{7, "Wien", "000123"}, LookUp{7, "Ro", "120005"}));

// After key 7 the empty search field comes back to key 1.
TEST_F(FlowTest, EmptySearchFieldsWalkThroughTheKeysAndBackToKeyOne) {
  addresses(kFour);
  start();
  keys(key::kEnter, 7);
  term().type("000123");  // fills the six places: the field ends by itself
  EXPECT_FALSE(module());
  EXPECT_EQ(num("DURCHL"), 1);
  EXPECT_EQ(shown_name(), "Schulz");
}

// "?" opens the overview whatever follows it; with a live count of 0 it
// shows message 4 and offers the search field again.
TEST_F(FlowTest, QuestionMarkOpensTheOverviewUnlessNothingIsLive) {
  addresses(kFour);
  start();
  search(2, "?xyz");
  keys({key::kDown, key::kEnter});  // the second line by surname: Meier
  EXPECT_FALSE(module());
  EXPECT_EQ(str("SPARAM1"), "M");
  EXPECT_EQ(shown_name(), "Meier");
  EXPECT_EQ(str("PARAM1"), " ") << "a choice from the list remembers no search text";
}

TEST_F(FlowTest, QuestionMarkWithNoLiveRecordShowsMessageFour) {
  counters(1, 0);  // the reserved record marked deleted: ENDE1 is 0
  testing::TableWriter(dir(), "M01").append().set("IDNR", Value("000000")).mark_deleted();
  start();
  ASSERT_EQ(num("ENDE1"), 0);
  search(1, "?");
  keys({'x'});  // closes message 4
  EXPECT_FALSE(module());
  EXPECT_TRUE(seen.count(4));
  EXPECT_EQ(num("HELP"), 5);
  EXPECT_EQ(num("DURCHL"), 1) << "the same search field again";
  EXPECT_FALSE(shows("NACHNAME ")) << "no list opened";
}

// Not found: message 3; only F10 makes a record, any other key goes back
// to the search on key 1.
class DeclinedTest : public FlowTest, public ::testing::WithParamInterface<int> {};

TEST_P(DeclinedTest, NotFoundAndDeclinedChangesNothing) {
  addresses(kFour);
  start();
  search(2, "Xaver");
  keys({GetParam()});
  EXPECT_FALSE(module());
  EXPECT_TRUE(seen.count(3));
  EXPECT_EQ(str("SPARAM1"), "N");
  EXPECT_EQ(num("DURCHL"), 1);
  EXPECT_EQ(num("HELP"), 5) << "the search field again";
  EXPECT_EQ(records().size(), 5u);
  EXPECT_EQ(paramet().second, 0);
}

INSTANTIATE_TEST_SUITE_P(Shell, DeclinedTest,
                         ::testing::Values(key::kEsc, 'j', key::kEnter, key::fn(8)));

// ---------------------------------------------------------------------------
// A new address, end to end.

TEST_F(FlowTest, NewAddressEndToEnd) {
  start();  // the reserved record alone
  search(2, "Neumann");
  keys({key::fn(10)});
  // mask 1: surname kept, first name; salutation key; address group
  keys({key::kEnter});
  term().type("Nina");
  keys({key::kEnter});
  term().type("1");  // one place: the key field ends by itself
  for (const char* s : {"Rosenweg 4", "DE", "10115", "Berlin"}) {
    term().type(s);
    keys({key::kEnter});
  }
  // mask 2: address kind, then F6 ends the page; masks 3 and 4 alike
  term().type("KUN");
  keys({key::fn(6)});
  term().type("030 123456");
  keys({key::fn(6)});
  term().type("Erste Notiz");
  keys({key::fn(6)});
  // the submenu on mask 1; F8 leaves
  std::string on_mask1;
  probe().on_read = [&] {
    note_windows();
    if (term().pending() == 1) on_mask1 = shown_idnr() + " " + shown_name();
  };
  keys({key::fn(8)});
  EXPECT_TRUE(module()) << whole_screen();
  EXPECT_TRUE(seen.count(3));
  EXPECT_EQ(on_mask1, "000001 Neumann");
  EXPECT_EQ(str("PARAM1"), "000001") << "remembered for the next visit";
  EXPECT_EQ(num("ENDE1"), 2);
  EXPECT_EQ(num("M01END"), 1);
  EXPECT_EQ(str("MODALT"), " DATENPFLEGE       ");
  EXPECT_EQ(paramet(), std::make_pair(0.0, 1.0));

  Tables t(dir());
  t.use("M01");
  ASSERT_EQ(t.reccount(), 2u);
  t.go_to(2);
  const std::pair<const char*, const char*> fields[] = {
      {"IDNR", "000001"},        {"NAME1", "Neumann"}, {"NAME2", "Nina"},
      {"ANRFLAG", "1"},          {"ANREDE1", "Frau"},  {"ANREDE2", "Sehr geehrte Frau Neumann,"},
      {"STRASSE", "Rosenweg 4"}, {"LKZ", "DE"},        {"PLZ", "10115"},
      {"ORT", "Berlin"},         {"ADRART", "KUN"},    {"TEL1", "030 123456"},
      {"NOTIZ1", "Erste Notiz"}};
  for (const auto& [f, v] : fields) EXPECT_EQ(text::trim_right(t.get(f).text()), v) << f;
  // every index file knows it, none had to be rebuilt
  t.set_index(address::m01_index_files());
  EXPECT_TRUE(t.take_rebuilt().empty());
  for (int k = 1; k <= 7; ++k) {
    t.set_index({address::m01_index_files()[static_cast<size_t>(k - 1)]});
    t.go_to(2);
    const std::string key = text::trim_right(t.get(t.field_info(k).name).text());
    t.seek(key);
    EXPECT_TRUE(t.found() && t.recno() == 2) << "index " << k;
  }
}

// The record and its number exist before the first field is typed.
TEST_F(FlowTest, NewRecordIsNumberedAndCountedBeforeAnythingIsTyped) {
  addresses(kFour);
  start();
  search(3, "Olga");
  keys({key::fn(10)});
  EXPECT_FALSE(module()) << "waits in the first form edit of mask 1";
  EXPECT_EQ(num("HELP"), 3);
  EXPECT_EQ(num("ENDE1"), 6);
  EXPECT_EQ(str("LAST"), "120006");
  EXPECT_EQ(paramet(), std::make_pair(0.0, 120006.0));
  const std::vector<Rec> r = records();
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[5].idnr, "120006");
  Tables t(dir());
  t.use("M01");
  t.go_to(6);
  EXPECT_EQ(text::trim_right(t.get("NAME2").text()), "Olga") << "the text where it was searched";
  EXPECT_EQ(text::trim_right(t.get("NAME1").text()), "");
}

// The masks after mask 1 may fill fields mask 1 shows (the address kind on
// mask 2): the picture behind a mask brought to the front then shows the
// record as completed, not as it stood when mask 1 was left.
TEST_F(FlowTest, NewRecordBehindTheFrontMaskShowsWhatTheLaterMasksFilledIn) {
  start();
  search(2, "Neumann");
  keys({key::fn(10)});
  keys(key::fn(6), 3);  // the three edits of mask 1
  term().type("KUN");
  keys(key::fn(6), 3);  // masks 2 to 4
  keys({key::kPgUp});
  EXPECT_FALSE(module());
  EXPECT_EQ(title(5), "O P T I O N E N");
  EXPECT_EQ(text_at(14, 52, 3), "KUN") << whole_screen();
}

// Another program (one that does not heed the lock) appends an address
// while the module is open, or writes the table anew and renames it over
// the old one. The new address made next is appended after what the other
// program left, under the next number, and the user is told first.
class OutsideTest : public FlowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OutsideTest, TableChangedOutsideWhileTheModuleIsOpenIsTakenInFirst) {
  const bool rename = GetParam();
  {
    addresses(kFour);
    start();
    search(2, "Symtest");
    keys({key::fn(10), 'x', 'x'});  // the notices: index files rebuilt, the table taken in
    std::string told;
    bool done = false;
    probe().on_read = [&] {
      note_windows();
      for (int r = 0; r < kRows; ++r)
        if (row(r).find("von einem anderen Programm") != std::string::npos) told += row(r);
      if (done || term().pending() != 3) return;
      done = true;  // while message 3 asks: the other program appends "Extern"
      const std::filesystem::path p = dir() / "M01.DBF";
      std::string b = testing::read_bytes(p);
      const std::size_t hlen = static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9])
                                                                      << 8;
      const std::size_t reclen =
          static_cast<unsigned char>(b[10]) | static_cast<unsigned char>(b[11]) << 8;
      const uint32_t count = static_cast<unsigned char>(b[4]);
      std::string rec(reclen, ' ');
      rec.replace(1, 12, "999000Extern");
      b.insert(hlen + count * reclen, rec);
      b[4] = static_cast<char>(count + 1);
      if (rename) {
        testing::write_bytes(dir() / "M01.NEW", b);
        std::filesystem::rename(dir() / "M01.NEW", p);
      } else {
        std::fstream(p, std::ios::in | std::ios::out | std::ios::binary)
            .write(b.data(), static_cast<std::streamsize>(b.size()));
      }
    };
    EXPECT_FALSE(module());  // waits in the new address's first edit
    EXPECT_TRUE(done);
    EXPECT_NE(told.find(rename ? "M01.DBF wurde von einem anderen Programm ersetzt."
                               : "M01.DBF wurde von einem anderen Programm geändert"),
              std::string::npos)
        << told;
    const std::vector<Rec> r = records();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[5].idnr, "999000");
    EXPECT_EQ(r[5].name1, "Extern") << "the other program's address kept";
    EXPECT_EQ(r[6].idnr, "999001") << "past the other program's number";
    EXPECT_EQ(r[6].name1, "Symtest");
  }
}

INSTANTIATE_TEST_SUITE_P(Shell, OutsideTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "replaced" : "appended");
                         });

// A new record by key 1: the number overwrites the search text, and Right
// then finds no record after it (it is the last in number order).
TEST_F(FlowTest, NewRecordByNumberIsTheLastInNumberOrder) {
  addresses(kFour);
  start();
  search(1, "9");
  keys({key::fn(10)});
  keys(key::fn(6), 6);  // mask 1 has three edits; masks 2 to 4 one each
  keys({key::kRight, key::kEnter});
  EXPECT_FALSE(module());
  EXPECT_TRUE(seen.count(1)) << "Right on the last record";
  EXPECT_EQ(shown_idnr(), "120006");
  EXPECT_EQ(records().size(), 6u);
}

// ---------------------------------------------------------------------------
// The submenu.

struct Browse {
  const char* number;  // looked up by key 1
  int key;
  const char* shown;
  bool message;
};

void PrintTo(const Browse& c, std::ostream* os) { *os << c.number << " key " << c.key; }

class BrowseTest : public FlowTest, public ::testing::WithParamInterface<Browse> {};

TEST_P(BrowseTest, RightAndLeftStopAtBothEndsWithMessageOne) {
  const Browse& c = GetParam();
  addresses(kFour);
  start();
  search(1, c.number);
  keys({c.key});
  if (c.message) keys({key::kEnter});  // closes message 1
  EXPECT_FALSE(module());
  EXPECT_EQ(seen.count(1) == 1, c.message);
  EXPECT_EQ(shown_idnr(), c.shown);
  EXPECT_EQ(str("SPARAM1"), "M") << "still in the submenu";
}

INSTANTIATE_TEST_SUITE_P(Shell, BrowseTest,
                         ::testing::Values(Browse{"0", key::kLeft, "000000", true},
                                           Browse{"0", key::kRight, "000012", false},
                                           Browse{"12", key::kRight, "120005", true},
                                           Browse{"12", key::kLeft, "001200", false}));

// Right follows the index of the key the record was found by.
TEST_F(FlowTest, RightFollowsTheSearchKeysOrder) {
  addresses(kFour);
  start();
  search(2, "Meier");
  keys({key::kRight, key::kRight, key::kRight});
  EXPECT_FALSE(module());
  EXPECT_EQ(shown_name(), "meier");
  EXPECT_TRUE(seen.empty());
}

struct MaskChange {
  std::vector<int> keys;
  int mask;
};

void PrintTo(const MaskChange& c, std::ostream* os) {
  for (int k : c.keys) *os << k << " ";
  *os << "-> mask " << c.mask;
}

class MaskChangeTest : public FlowTest, public ::testing::WithParamInterface<MaskChange> {};

TEST_P(MaskChangeTest, BringsTheMaskToTheFrontWithTheRecord) {
  const MaskChange& c = GetParam();
  addresses(kFour);
  start();
  search(2, "Schulz");
  for (int k : c.keys) keys({k});
  EXPECT_FALSE(module());
  EXPECT_EQ(num("MASK"), c.mask);
  EXPECT_EQ(str("MASKSTR"), "0" + std::to_string(c.mask));
  const char* titles[] = {"A N S C H R I F T", "P E R S Ö N L I C H E   D A T E N",
                          "T E L E F O N / T E L E X", "N O T I Z E N", "O P T I O N E N"};
  EXPECT_EQ(title(c.mask), titles[c.mask - 1]);
  const int helps[] = {2, 12, 12, 12, 15};  // by the mask's locks; 15 on the options page
  EXPECT_EQ(num("HELP"), helps[c.mask - 1]);
  if (c.mask == 1) {
    EXPECT_EQ(shown_name(), "Schulz");
  }
  if (c.mask == 2) {
    EXPECT_EQ(text_at(13, 24, 3), "   ") << "Schulz has no address kind";
  }
  if (c.mask == 3) {
    EXPECT_EQ(text_at(11, 21, 30), std::string(30, ' '));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shell, MaskChangeTest,
    ::testing::Values(MaskChange{{key::kUp}, 2}, MaskChange{{key::kDown}, 5},
                      MaskChange{{key::kUp, key::kUp, key::kUp, key::kUp, key::kUp}, 1},
                      MaskChange{{key::kDown, key::kUp}, 1}, MaskChange{{key::kPgUp}, 5},
                      MaskChange{{key::kUp, key::kUp, key::kPgDn}, 1},
                      MaskChange{{key::kUp, key::kUp}, 3},
                      MaskChange{{key::kPgUp, key::kDown}, 4}));

struct Refusal {
  const char* number;
  std::vector<int> to_mask;
  int fkey;  // 4 or 5
  bool accepted;
};

void PrintTo(const Refusal& c, std::ostream* os) {
  *os << c.number << " mask keys " << c.to_mask.size() << " F" << c.fkey;
}

class RefusalTest : public FlowTest, public ::testing::WithParamInterface<Refusal> {};

// F4 starts an edit (help 3), F5 asks with message 2; refused, nothing shows.
TEST_P(RefusalTest, F4AndF5ByTheMasksLocksAndNeverOnTheReservedRecord) {
  const Refusal& c = GetParam();
  addresses(kFour);
  start();
  search(1, c.number);
  for (int k : c.to_mask) keys({k});
  keys({key::fn(c.fkey)});
  keys(
      {'x'});  // after a refusal a key no table knows; else the first key of the edit or the answer
  EXPECT_FALSE(module());
  if (c.fkey == 4) {
    EXPECT_EQ(num("HELP") == 3, c.accepted);
  }
  if (c.fkey == 5) {
    EXPECT_EQ(seen.count(2) == 1, c.accepted);
  }
  for (const Rec& r : records()) EXPECT_FALSE(r.deleted) << r.idnr;
}

INSTANTIATE_TEST_SUITE_P(Shell, RefusalTest,
                         ::testing::Values(Refusal{"0", {}, 4, false}, Refusal{"0", {}, 5, false},
                                           Refusal{"000012", {key::kPgUp}, 4, false},
                                           Refusal{"000012", {key::kUp}, 5, false},
                                           Refusal{"000012", {key::kUp, key::kUp}, 5, false},
                                           Refusal{"000012", {key::kDown, key::kDown}, 5, false},
                                           Refusal{"000012", {key::kPgUp}, 5, false},
                                           Refusal{"000012", {}, 4, true},
                                           Refusal{"000012", {key::kUp}, 4, true},
                                           Refusal{"000012", {key::kPgUp, key::kDown}, 4, true},
                                           Refusal{"000012", {}, 5, true}));

// An edit goes straight into the record and every index: the changed
// surname is found at once by the look-up.
TEST_F(FlowTest, F4ChangesTheRecordInPlaceAndTheLookUpSeesIt) {
  addresses(kFour);
  start();
  search(1, "000123");
  keys({key::fn(4)});
  keys({key::kHome});
  term().type("Schubert");
  keys({key::fn(6)});              // ends the first group of mask 1
  keys({key::fn(6), key::fn(6)});  // salutation key and address group
  keys({key::fn(6)});              // submenu: back to the search
  search(2, "Schub");
  EXPECT_FALSE(module());
  EXPECT_EQ(shown_idnr(), "000123");
  EXPECT_EQ(record_of("000123").name1, "Schubert");
  EXPECT_EQ(records().size(), 5u);
}

// Enter means nothing on mask 1; on the options page it runs the page's
// action (here the transfer into the selection), then the page is drawn
// in front again and the submenu goes on.
TEST_F(FlowTest, EnterRunsTheSpecialActionOnTheOptionsPageOnly) {
  addresses(kFour);
  start();
  search(2, "Schulz");
  keys({key::kEnter, key::kPgUp, key::kEnter, key::kEnter /* first option */, 'x', key::kEnter,
        key::kEnter, 'x', key::kPgDn});
  EXPECT_FALSE(module());
  EXPECT_EQ(num("MASK"), 1);
  EXPECT_EQ(shown_name(), "Schulz");
  rt().tables.close_all();
  Tables t(dir());
  t.use("AUSWERT");
  ASSERT_EQ(t.reccount(), 2u) << "twice transferred, once per Enter on the options page";
  t.go_to(2);
  EXPECT_EQ(t.get("IDNR").text(), "000123");
}

TEST_F(FlowTest, F5WithF10DeletesAndSavesTheCountersAtOnce) {
  addresses(kFour);
  start();
  search(2, "Schulz");
  keys({key::fn(5), key::fn(10)});
  EXPECT_FALSE(module());
  EXPECT_TRUE(seen.count(2));
  EXPECT_EQ(str("SPARAM1"), "N");
  EXPECT_EQ(num("DURCHL"), 1);
  EXPECT_EQ(num("HELP"), 5);
  EXPECT_EQ(str("PARAM1"), " ");
  EXPECT_EQ(num("ENDE1"), 4);
  EXPECT_EQ(num("LOESCH1"), 1);
  EXPECT_EQ(title(1), "A N S C H R I F T");
  EXPECT_EQ(shown_name(), "") << "every mask drawn empty again";
  // NR2: the counter the start brought up to the highest number in use
  EXPECT_EQ(paramet(), std::make_pair(1.0, 120005.0)) << "NR1 written at once";
  EXPECT_TRUE(record_of("000123").deleted);
}

TEST_F(FlowTest, F5WithAnotherKeyChangesNothing) {
  addresses(kFour);
  start();
  search(2, "Schulz");
  keys({key::fn(5), key::kEsc, key::kRight});
  EXPECT_FALSE(module());
  EXPECT_EQ(shown_name(), "Zander") << "the submenu went on";
  EXPECT_EQ(num("LOESCH1"), 0);
  EXPECT_FALSE(record_of("000123").deleted);
  EXPECT_EQ(paramet(), std::make_pair(0.0, 0.0));
}

TEST_F(FlowTest, F6GoesBackToTheSearchOnMaskOne) {
  addresses(kFour);
  start();
  search(2, "Schulz");
  keys({key::kUp, key::kUp, key::fn(6)});
  EXPECT_FALSE(module());
  EXPECT_EQ(num("MASK"), 1);
  EXPECT_EQ(str("PARAM1"), " ");
  EXPECT_EQ(num("DURCHL"), 1);
  EXPECT_EQ(num("HELP"), 5);
  EXPECT_EQ(title(1), "A N S C H R I F T");
  EXPECT_EQ(shown_name(), "");
}

TEST_F(FlowTest, F8InTheSubmenuThenReEntryShowsTheSameRecordAtOnce) {
  addresses(kFour);
  start();
  search(4, "Ulmen");
  keys({key::fn(8)});
  ASSERT_TRUE(module());
  EXPECT_EQ(str("PARAM1"), "120005");
  EXPECT_EQ(str("SPARAM1"), "A");
  // again from the main menu: no search field, the submenu on mask 1
  rt().screen.clear();
  EXPECT_FALSE(module());
  EXPECT_EQ(str("SPARAM1"), "M");
  EXPECT_EQ(num("HELP"), 2);
  EXPECT_EQ(num("MASK"), 1);
  EXPECT_EQ(shown_name(), "Zander");
}

TEST_F(FlowTest, F8InTheSearchFieldLeavesAndForgetsTheKey) {
  addresses(kFour);
  start();
  rt().vars.set(var::PARAM1, "000123");  // remembered from an earlier visit
  keys({key::fn(8)});                    // leaves the submenu of that record
  ASSERT_TRUE(module());
  keys({key::fn(6), key::kEnter, key::fn(8)});  // the search, key 2, F8
  ASSERT_TRUE(module());
  EXPECT_EQ(str("PARAM1"), " ");
  EXPECT_FALSE(module());
  EXPECT_EQ(num("DURCHL"), 1);
  EXPECT_EQ(num("HELP"), 5) << "the search field on key 1";
}

// ---------------------------------------------------------------------------
// F1 shows the help of the screen the user is on.

struct HelpCase {
  const char* where;
  std::vector<int> keys;  // after start-up, up to the screen
  int help;
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.where; }

class HelpNumberTest : public FlowTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpNumberTest, F1ShowsTheHelpOfThisScreen) {
  const HelpCase& c = GetParam();
  addresses(kFour);
  start();
  std::set<int> shown;  // help texts open while a key is read
  probe().on_read = [&] {
    for (int r = 0; r < kRows; ++r) {
      const std::string line = row(r);
      const std::size_t at = line.find("Hilfetext ");
      if (at != std::string::npos) shown.insert(std::atoi(line.c_str() + at + 10));
    }
  };
  for (int k : c.keys) keys({k});
  keys({key::kF1, 'x'});
  EXPECT_FALSE(module());
  EXPECT_EQ(shown, std::set<int>{c.help});
}

// Keys: search field 1 empty, "Schulz" on key 2 (typed as single keys).
std::vector<int> to_schulz(std::vector<int> more = {}) {
  std::vector<int> k = {key::kEnter, 'S', 'c', 'h', 'u', 'l', 'z', key::kEnter};
  k.insert(k.end(), more.begin(), more.end());
  return k;
}

INSTANTIATE_TEST_SUITE_P(
    Shell, HelpNumberTest,
    ::testing::Values(
        HelpCase{"search field", {}, 5}, HelpCase{"search field of key 2", {key::kEnter}, 5},
        HelpCase{"overview", {key::kEnter, '?', key::kEnter}, 4},
        HelpCase{"submenu on mask 1", to_schulz(), 2},
        HelpCase{"submenu on mask 2", to_schulz({key::kUp}), 12},
        HelpCase{"options page", to_schulz({key::kPgUp}), 15},
        HelpCase{"edit of mask 1", to_schulz({key::fn(4)}), 3},
        HelpCase{"edit of mask 3", to_schulz({key::kUp, key::kUp, key::fn(4)}), 3},
        HelpCase{"new address, mask 1", {key::kEnter, 'N', 'e', 'u', key::kEnter, key::fn(10)}, 3},
        HelpCase{"new address, mask 4",
                 {key::kEnter, 'N', 'e', 'u', key::kEnter, key::fn(10), key::fn(6), key::fn(6),
                  key::fn(6), key::fn(6), key::fn(6)},
                 3}),
    [](const ::testing::TestParamInfo<HelpCase>& i) {
      std::string s;
      for (char ch : std::string(i.param.where))
        if (std::isalnum(static_cast<unsigned char>(ch))) s += ch;
      return s;
    });

// ---------------------------------------------------------------------------
// Numbers.

struct Counter {
  const char* what;
  double nr2;           // < 0: PARAMET.DBF without record 1
  const char* highest;  // the highest number in the table, besides kFour's
  bool highest_deleted;
  const char* issued;  // "" : none left
};

void PrintTo(const Counter& c, std::ostream* os) { *os << c.what; }

class CounterTest : public FlowTest, public ::testing::WithParamInterface<Counter> {};

TEST_P(CounterTest, NoNumberIsIssuedTwiceAndNoneBeyondSixDigits) {
  const Counter& c = GetParam();
  std::vector<Addr> list = kFour;
  if (*c.highest) list.push_back({c.highest, "Hoch", "", "", "", "", "", c.highest_deleted});
  addresses(list);
  counters(c.highest_deleted ? 1 : 0, c.nr2);
  start();
  search(2, "Neu");
  keys({key::fn(10)});
  if (!*c.issued) keys({'x'});  // closes the notice
  EXPECT_FALSE(module());
  const std::vector<Rec> r = records();
  std::set<std::string> numbers;
  for (const Rec& x : r) EXPECT_TRUE(numbers.insert(x.idnr).second) << "twice: " << x.idnr;
  if (*c.issued) {
    EXPECT_FALSE(seen.count(99));
    EXPECT_EQ(r.back().idnr, c.issued);
    EXPECT_EQ(r.back().name1, "Neu");
    EXPECT_EQ(paramet().second, std::stod(c.issued)) << "record 1 of PARAMET.DBF holds it";
    EXPECT_EQ(num("HELP"), 3) << "waits in the new record's first edit";
  } else {
    EXPECT_TRUE(seen.count(99)) << "the notice that no number is left";
    EXPECT_EQ(r.size(), list.size() + 1) << "no record appended";
    EXPECT_EQ(num("ENDE1"), static_cast<double>(list.size() + 1 - (c.highest_deleted ? 1 : 0)));
    EXPECT_EQ(str("SPARAM1"), "N");
    EXPECT_EQ(num("HELP"), 5) << "back in the search field";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shell, CounterTest,
    ::testing::Values(Counter{"counter behind the table", 5, "", false, "120006"},
                      Counter{"no record 1", -1, "", false, "120006"},
                      Counter{"highest number marked deleted", 0, "130000", true, "130001"},
                      // a record left by a kill between appending and numbering
                      Counter{"a search text in the number field", -1, "9", false, "120006"},
                      Counter{"counter ahead of the table", 200000, "", false, "200001"},
                      Counter{"the last number", 999998, "", false, "999999"},
                      Counter{"counter at 999999", 999999, "", false, ""},
                      Counter{"table holds 999999", 3, "999999", false, ""},
                      Counter{"999999 marked deleted", 3, "999999", true, ""}),
    [](const ::testing::TestParamInfo<Counter>& i) {
      std::string s;
      for (char ch : std::string(i.param.what))
        if (std::isalnum(static_cast<unsigned char>(ch))) s += ch;
      return s;
    });

}  // namespace
}  // namespace kw
