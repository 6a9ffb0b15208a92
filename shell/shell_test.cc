// The shell driven through the headless terminal over a small module of the
// test's own ("t01", three masks over M01.DBF): the shell must reach it by
// the names it builds, knowing nothing of addresses.
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "names/names.h"
#include "tests/support/program_fixture.h"
#include "tests/support/screen_expect.h"

namespace kw {
namespace {
using namespace kw::literals;

// A printer that keeps what it is sent, or fails every write.
class TestSink : public PrintSink {
 public:
  explicit TestSink(std::string* out, bool fail) : out_(out), fail_(fail) {}
  bool write(std::string_view utf8) override {
    if (fail_) return false;
    *out_ += utf8;
    return true;
  }
  void end_job() override {}
  std::string failure() const override {
    return fail_ ? std::string("DRUCKER.TXT: Datenträger voll"_cp) : std::string();
  }

 private:
  std::string* out_;
  bool fail_;
};

// The test module. Mask m is a line "[ Maske m ]" at row 14 - 2m, with the
// record's IDNR and NAME1 (mask 1) or NAME2 (mask 2) on the row below.
void t_msk(Runtime& rt, int m) {
  rt.vars.set(var::X, 14 - 2 * m);
  rt.vars.set(var::Y, 10 - 2 * m);
  const int x = 14 - 2 * m, y = 10 - 2 * m;
  rt.out.say(x, y, text::pad("[ Maske " + std::to_string(m) + " ]", 50));
  rt.out.say(x + 1, y, std::string(50, ' '));
}
void t_int(Runtime& rt, int m) {
  const char* flags[4][4] = {// MASKTYP BLATTSPERR UPDSPERR DELSPERR
                             {"", "", "", ""},
                             {"N", "0", "0", "0"},
                             {"N", "1", "0", "1"},
                             {"S", "1", "1", "1"}};
  auto& v = rt.vars;
  v.set(var::MASKTYP, flags[m][0]);
  v.set(var::BLATTSPERR, flags[m][1]);
  v.set(var::UPDSPERR, flags[m][2]);
  v.set(var::DELSPERR, flags[m][3]);
  v.set(var::NACHMASK, 3);
  v.set(var::VORMASK, 1);
  v.set(var::FERTMASK, "01");
  v.set(var::FILE, "m01");
  v.set(var::DATNR, "1");
  v.set(var::SELBER, "1");
  v.set(var::PARAM, "1");
  if (m != 1) return;
  v.set(var::KEYANZ, 7);
  v.set(var::INDANZ, 7);
  v.set(var::HIERNEU, "01;02;");
  const char* ueb[] = {"01;02;17;06;", "02;03;08;06;", "03;02;08;06;", "04;07;08;06;",
                       "05;06;07;02;", "06;05;07;02;", "07;05;06;02;"};
  const char* head[] = {"IDNR   NACHNAME                       TELEFON                        PLZ",
                        "NACHNAME                       VORNAME                        ART PLZ",
                        "VORNAME                        NACHNAME                       ART PLZ",
                        "STRASSE                        ORT                            ART PLZ",
                        "LKZ PLZ    ORT                            NACHNAME",
                        "PLZ    LKZ ORT                            NACHNAME",
                        "ORT                            LKZ PLZ    NACHNAME"};
  for (int k = 1; k <= 7; ++k) {
    const std::string n = std::to_string(k);
    v.set(var::SUCHIDn[n], k);
    v.set(var::Xn[n], 2);
    v.set(var::Yn[n], 10);
    v.set(var::UEBn[n], ueb[k - 1]);
    v.set(var::UEBUEBn[n], head[k - 1]);
  }
}
void t_say(Runtime& rt, int m) {
  const int x = 14 - 2 * m, y = 10 - 2 * m;
  if (m == 1) {
    rt.out.say(x + 1, y, rt.tables.get("IDNR"));
    rt.out.say(x + 1, y + 8, rt.tables.get("NAME1"));
  } else if (m == 2) {
    rt.out.say(x + 1, y, rt.tables.get("NAME2"));
  }
}
void t_get(Runtime& rt, int m) {
  const int x = 14 - 2 * m, y = 10 - 2 * m;
  if (m == 1) rt.get_field(x + 1, y + 8, "NAME1");
  if (m == 2) rt.get_field(x + 1, y, "NAME2");
  rt.form.read();
  rt.form.clear();
}
void t_del(Runtime& rt) {
  rt.vars.set(var::SPARAM3, "0");
  INDSET(rt);
  rt.tables.go_to(static_cast<uint32_t>(rt.vars.number(var::MEN1)));
  if (!rt.tables.eof()) rt.tables.delete_record();
  rt.vars.set(var::PARAM1, " ");
  rt.vars.set(var::ENDE1, rt.vars.number(var::ENDE1) - 1);
  rt.vars.set(var::LOESCH1, rt.vars.number(var::LOESCH1) + 1);
}
// The module entry: what the address module's M01 does, over this module.
void t01(Runtime& rt) {
  Frame frame(rt.vars);
  rt.vars.set(var::PZWEIG, " DATENPFLEGE       ");
  rt.vars.set(var::MOD, "t01");
  rt.vars.set(var::FILE, "m01");
  rt.vars.set(var::EIGNEU, "0");
  rt.vars.set(var::MASKZAHL, 3);
  rt.vars.set(var::INDANZ, 7);
  rt.tables.select(rt.vars.text(var::SELBER));
  rt.tables.use(rt.vars.text(var::FILE));
  M0(rt);
  rt.vars.set(var::MODALT, rt.vars.get(var::PZWEIG));
  DELBER(rt);
}

struct Person {
  std::string idnr, name1, name2;
  bool deleted = false;
};

class ShellTest : public testing::ProgramTest {
 protected:
  // The program's Runtime with the test module registered beside the
  // address module, built on first use (after fail_ is set).
  Runtime& R() {
    if (!registered_) {
      registered_ = true;
      use_printer(std::make_unique<TestSink>(&printed_, fail_));
      Runtime& r = rt();
      for (int m = 1; m <= 3; ++m) {
        const std::string s = "T010" + std::to_string(m);
        r.procs.add(s + "MSK", [m](Runtime& rt) { t_msk(rt, m); });
        r.procs.add(s + "INT", [m](Runtime& rt) { t_int(rt, m); });
        r.procs.add(s + "SAY", [m](Runtime& rt) { t_say(rt, m); });
        if (m < 3) r.procs.add(s + "GET", [m](Runtime& rt) { t_get(rt, m); });
      }
      r.procs.add("T0101DEL", t_del);
      r.procs.add("T0103STR", [](Runtime& rt) {
        const Var runs("STRRUNS");  // the test's own counter
        rt.vars.set_global(runs, rt.vars.exists(runs) ? rt.vars.number(runs) + 1 : 1);
      });
    }
    return rt();
  }
  void start() {
    R();
    boot();
    rt().vars.set(var::SELBER, "1");
  }
  void people(const std::vector<Person>& list) {
    testing::TableWriter w(dir(), "M01");
    for (const Person& p : list) {
      w.append()
          .set("IDNR", Value(p.idnr))
          .set("NAME1", Value(p.name1))
          .set("NAME2", Value(p.name2));
      if (p.deleted) w.mark_deleted();
    }
  }
  void counters(double nr1, double nr2) {
    Tables t(dir());
    t.use("PARAMET");
    t.go_to(1);
    t.replace("NR1", Value(nr1));
    t.replace("NR2", Value(nr2));
  }
  void type(std::string_view s) { term().type(std::string(s)); }
  void fkey(int n) { term().push(key::fn(n)); }
  void enter() { term().push(key::kEnter); }
  // The program's tables closed, then read with a reader of the test's own.
  struct Rec {
    std::string idnr, name1, name2;
    bool deleted;
  };
  std::vector<Rec> records() {
    R().tables.close_all();
    Tables t(dir());
    t.use("M01");
    std::vector<Rec> out;
    for (uint32_t n = 1; n <= t.reccount(); ++n) {
      t.go_to(n);
      out.push_back({text::trim_right(t.get("IDNR").text()),
                     text::trim_right(t.get("NAME1").text()),
                     text::trim_right(t.get("NAME2").text()), t.deleted()});
    }
    return out;
  }
  std::pair<double, double> paramet() {
    R().tables.close_all();
    Tables t(dir());
    t.use("PARAMET");
    t.go_to(1);
    if (t.eof()) return {-1, -1};
    return {t.get("NR1").number(), t.get("NR2").number()};
  }
  std::string srow(int r) { return text::trim_right(R().screen.row_utf8(r)); }
  bool message_shown(int n) {
    const std::string want = testing::message_line(n, 1);
    for (int r = 0; r < kRows; ++r)
      if (srow(r).find(want) != std::string::npos) return true;
    return false;
  }
  // Runs until the keys are used up, with a probe that notes every message
  // window open when a key is read.
  std::vector<int> messages_seen;
  void watch_messages() {
    probe().on_read = [this] {
      for (int n = 1; n <= 14; ++n)
        if (message_shown(n)) messages_seen.push_back(n);
    };
  }

  std::string printed_;
  bool fail_ = false;
  bool registered_ = false;
};

// ---------------------------------------------------------------------------
// A module of another prefix.

// The shell reaches the test module only through the names it builds from
// MOD: look-up by surname, the record on mask 1, Up brings mask 2 with the
// record's first name, F8 leaves with the record's number remembered.
TEST_F(ShellTest, AModuleOfAnotherPrefixIsReachedByTheNamesItBuilds) {
  people({{"000007", "Berg", "Vera"}, {"000008", "Adler", "Otto"}});
  start();
  enter();  // search key 1 left empty
  type("Berg");
  enter();                // key 2: found
  term().push(key::kUp);  // mask 2
  fkey(8);
  EXPECT_TRUE(run(t01));
  EXPECT_EQ(str("MODULE"), "t0102SAY") << "the last call: the record on mask 2";
  EXPECT_EQ(str("PARAM1"), "000007");
  EXPECT_EQ(str("MODALT"), " DATENPFLEGE       ");
  // mask 2 in front of mask 1, with the record's first name
  EXPECT_EQ(text::to_utf8(R().screen.row_text(10).substr(6, 11)), "[ Maske 2 ]");
  EXPECT_EQ(R().screen.row_text(11).substr(6, 6), "Vera  ");
}

// ---------------------------------------------------------------------------
// The overview list.

class OverviewTest : public ShellTest {
 protected:
  // The reserved record and n - 1 people named Name01 ..., in file order
  // the reverse of NAME1 order; the list then opened by surname over a
  // blank screen, with every screen noted as a key is read.
  void open_list(int n) {
    std::vector<Person> list;
    for (int i = n - 1; i >= 1; --i)
      list.push_back({"0000" + two(i), "Name" + two(i), "Vor" + two(i)});
    people(list);
    start();
    t_int(R(), 1);
    R().vars.set(var::DURCHL, 2);
    R().tables.select(1);
    R().tables.use("M01");
    R().screen.clear();
    probe().on_read = [this] { shots.push_back(testing::screen_rows(R().screen)); };
  }
  static std::string two(int i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", i);
    return buf;
  }
  // List line of record i in key order (0 the reserved record).
  static std::string line(int i) {
    if (i == 0) return "KONTAKTWART Datentechnik GmbH                                     34567";
    return "Name" + two(i) + std::string(25, ' ') + "Vor" + two(i);
  }
  // The whole screen: records first.. on rows 8 to 20 (up to last), the
  // pointer on row ptr.
  static std::vector<std::string> page(int first, int last, int ptr) {
    std::string rule;
    for (int i = 0; i < 78; ++i) rule += "═";
    std::vector<std::string> rows(25, "");
    rows[5] = "╔" + rule + "╗";
    rows[6] = "║   NACHNAME                       VORNAME                        ART PLZ      ║";
    rows[7] = "╠" + rule + "╣";
    for (int r = 8; r <= 20; ++r) {
      const int rec = first + (r - 8);
      std::string inner = std::string(r == ptr ? " ► " : "   ") + (rec <= last ? line(rec) : "");
      const std::size_t glyphs = r == ptr ? 2 : 0;  // "►" is three bytes, one cell
      inner.append(78 + glyphs - inner.size(), ' ');
      rows[static_cast<size_t>(r)] = "║" + inner + "║";
    }
    rows[21] = "╚" + rule + "╝";
    rows[23] = " " + testing::help_line_upper(4);
    rows[24] = " " + testing::help_line_lower(4);
    for (auto& row : rows) row = text::trim_right(row);
    return rows;
  }
  std::vector<std::vector<std::string>> shots;  // shots[i]: after key i (0: opened)
};

// Two whole screens as rows, with the differing rows named.
::testing::AssertionResult same(const std::vector<std::string>& got,
                                const std::vector<std::string>& want) {
  std::string diff;
  for (std::size_t r = 0; r < want.size(); ++r)
    if (r >= got.size() || got[r] != want[r])
      diff += "row " + std::to_string(r) + "\n  expected: |" + want[r] + "|\n  actual:   |" +
              (r < got.size() ? got[r] : "") + "|\n";
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diff;
}

TEST_F(OverviewTest, FiveRecords) {
  open_list(5);
  keys({key::kEnd, key::kDown, key::kUp, key::kHome, key::kPgDn, key::kDown, key::kDown});
  EXPECT_FALSE(run(MUEBER));
  shots.push_back(testing::screen_rows(R().screen));
  ASSERT_EQ(shots.size(), 8u);
  EXPECT_TRUE(same(shots[0], page(0, 4, 8)));   // rows 8 to 12
  EXPECT_TRUE(same(shots[1], page(0, 4, 12)));  // End: the pointer moves, nothing redrawn
  EXPECT_TRUE(same(shots[2], page(0, 4, 12)));  // Down on the last record: nothing
  EXPECT_TRUE(same(shots[3], page(0, 4, 11)));
  EXPECT_TRUE(same(shots[4], page(0, 4, 8)));  // Home
  EXPECT_TRUE(same(shots[5], page(0, 4, 8)));  // PgDn means nothing here
  EXPECT_TRUE(same(shots[7], page(0, 4, 10)));
  EXPECT_FALSE(R().vars.exists(var::SATZ)) << "the list's position is its own";
}

TEST_F(OverviewTest, TwentyRecordsScrollAndRedraw) {
  open_list(20);
  keys(key::kDown, 12);                    // shots 1..12
  keys({key::kDown,                        // 13: scrolls, record 14 (key order 13) on row 20
        key::kEnd,                         // 14: records 8 to 20 redrawn
        key::kHome,                        // 15: from the first record
        key::kDown});                      // 16
  keys(key::kDown, 12);                    // 17..28: pointer on row 20 again, after one scroll
  keys({key::kDown, key::kUp, key::kHome,  // 29..31: scroll, up to row 19, Home redraws
        key::kUp,                          // 32: on the first record: nothing
        key::kEnd, key::kUp});             // 33 End; 34 Up
  keys(key::kUp, 12);                      // 35..46: up to row 8, then one scroll down
  EXPECT_FALSE(run(MUEBER));
  shots.push_back(testing::screen_rows(R().screen));
  ASSERT_EQ(shots.size(), 47u);
  EXPECT_TRUE(same(shots[0], page(0, 12, 8)));
  EXPECT_TRUE(same(shots[12], page(0, 12, 20)));
  EXPECT_TRUE(same(shots[13], page(1, 13, 20)));
  EXPECT_TRUE(same(shots[14], page(7, 19, 20)));
  EXPECT_TRUE(same(shots[15], page(0, 12, 8)));
  EXPECT_TRUE(same(shots[29], page(2, 14, 20)));
  EXPECT_TRUE(same(shots[30], page(2, 14, 19)));
  EXPECT_TRUE(same(shots[31], page(0, 12, 8)));
  EXPECT_TRUE(same(shots[32], page(0, 12, 8)));
  EXPECT_TRUE(same(shots[33], page(7, 19, 20)));
  EXPECT_TRUE(same(shots[34], page(7, 19, 19)));
  EXPECT_TRUE(same(shots[45], page(7, 19, 8)));
  EXPECT_TRUE(same(shots[46], page(6, 18, 8)));  // the window scrolled down one row
}

TEST_F(OverviewTest, EnterAfterAScrollLightsTheChosenLineInItsColumns) {
  open_list(20);
  keys(key::kDown, 13);  // one scroll: record 13 of key order on row 20
  keys({key::kEnter});
  // Row 20 after every change of the page: the last change is the page
  // coming back, the one before it the lit line.
  std::vector<std::pair<std::string, std::string>> row20;
  R().screen.set_change_hook(
      [&] { row20.emplace_back(srow(20), testing::row_attrs(R().screen, 20, 0, 80)); });
  EXPECT_TRUE(run(MUEBER));
  ASSERT_GE(row20.size(), 2u);
  const auto& [lit, attrs] = row20[row20.size() - 2];
  EXPECT_EQ(lit, "║ ► " + line(13) + std::string(78 - 3 - line(13).size(), ' ') + "║");
  // the four values (30, 30, 3 and 6 wide) in FARBE6; the pointer, the
  // blanks between the columns and the frame as they were
  const std::string f5 = "09", f6 = "0B";
  std::string want;
  auto cells = [&](const std::string& a, int n) {
    for (int i = 0; i < n; ++i) want += (want.empty() ? "" : " ") + a;
  };
  cells(f5, 4);
  cells(f6, 30);
  cells(f5, 1);
  cells(f6, 30);
  cells(f5, 1);
  cells(f6, 3);
  cells(f5, 1);
  cells(f6, 6);
  cells(f5, 4);
  EXPECT_EQ(attrs, want);
  EXPECT_EQ(R().tables.get("NAME1").text().substr(0, 6), "Name13");
  EXPECT_EQ(static_cast<uint32_t>(num("MEN1")), R().tables.recno());
}

TEST_F(OverviewTest, F6LeavesWithoutAChoiceAndTheScreenComesBack) {
  open_list(5);
  R().screen.say(8, 10, "darunter");
  keys({key::kDown, key::fn(6)});
  EXPECT_TRUE(run(MUEBER));
  EXPECT_EQ(num("MEN1"), 0);
  EXPECT_EQ(srow(8), "          darunter");
  EXPECT_EQ(srow(5), "");
}

TEST_F(OverviewTest, F2PrintsTheListAndGoesOnFromThePointer) {
  open_list(5);
  keys({key::kDown, key::kDown, key::fn(2), key::kEnter /* closes message 7 */, key::kDown,
        key::kEnter});
  EXPECT_TRUE(run(MUEBER));
  // the next move after the printout started from the record on the pointer
  EXPECT_EQ(R().tables.get("NAME1").text().substr(0, 6), "Name03");
  const std::string want =
      "\r\nNACHNAME                       VORNAME                        ART PLZ"
      "\r\n" +
      std::string(80, '=') +
      "\r\n\r\n"
      "\r\nKONTAKTWART Datentechnik GmbH                                     34567  "
      "\r\nName01                         Vor01                                     "
      "\r\nName02                         Vor02                                     "
      "\r\nName03                         Vor03                                     "
      "\r\nName04                         Vor04                                     "
      "\r\n\r\n\r\n";
  EXPECT_EQ(printed_, want);
  EXPECT_EQ(num("HELP"), 16);
}

TEST_F(OverviewTest, APrinterThatFailsIsToldNotClaimedPrinted) {
  fail_ = true;
  open_list(5);
  keys({key::fn(2), key::kEnter /* message 7 */});
  EXPECT_FALSE(run(MUEBER));  // waits on the notice
  std::string all;
  for (int r = 0; r < kRows; ++r) all += srow(r) + "\n";
  EXPECT_NE(all.find("Die Übersicht wurde NICHT gedruckt."), std::string::npos) << all;
  EXPECT_NE(all.find("Datenträger voll"), std::string::npos) << all;
  EXPECT_EQ(all.find(testing::help_line_upper(16)), std::string::npos) << all;
  EXPECT_EQ(srow(23), " " + testing::help_line_upper(4));
}

// After the notice of a failed printout the list is as it was before F2:
// the printer's failure is told in the notice alone, not also across row
// 24, whose first column the help lines never write again.
TEST_F(OverviewTest, AFailedPrintoutLeavesNoTraceOnTheHelpLines) {
  fail_ = true;
  open_list(5);
  keys({key::fn(2), key::kEnter /* message 7 */, 'x' /* the notice */});
  EXPECT_FALSE(run(MUEBER));  // back in the list, waiting
  ASSERT_FALSE(shots.empty());
  const std::vector<std::string> after = testing::screen_rows(R().screen);
  EXPECT_TRUE(same(after, shots.front()));
  EXPECT_TRUE(same(after, page(0, 4, 8)));
}

}  // namespace
}  // namespace kw
