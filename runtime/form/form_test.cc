#include "runtime/form/form.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "runtime/runtime.h"
#include "runtime/screen/format.h"
#include "runtime/terminal/display.h"
#include "runtime/terminal/terminal.h"
#include "runtime/text/text.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

using namespace kw;
using namespace kw::literals;

namespace {

// A value with a shape, and how often the form stored into it.
struct Slot {
  Value v;
  FieldShape shape;
  int sets = 0;
};

class SlotBinding : public Binding {
 public:
  explicit SlotBinding(Slot& s) : s_(s) {}
  Value get() const override { return s_.v; }
  void set(const Value& v) override {
    s_.v = v;
    ++s_.sets;
  }
  FieldShape shape() const override { return s_.shape; }

 private:
  Slot& s_;
};

Slot text_slot(std::string s) {
  int w = static_cast<int>(s.size());
  return Slot{Value(std::move(s)), {'C', w, 0}};
}
Slot number_slot(double n, int w, int d) { return Slot{Value::number(n, w, d), {'N', w, d}}; }
Slot date_slot(Date d) { return Slot{Value(d), {'D', 8, 0}}; }

// The day the rigs' forms take as today.
const Date kToday = Date::from_ymd(2026, 12, 25);

struct Rig {
  HeadlessTerminal term;
  Screen screen;
  Display display{term, screen};
  Keyboard keyboard{term, display};
  Form form{screen, keyboard};

  Rig() {
    form.today = [] { return kToday; };
  }
  void get(int row, int col, Slot& s, std::string picture = {}, DateKind kind = DateKind::General) {
    form.get(row, col, std::make_unique<SlotBinding>(s), std::move(picture), kind);
  }
  void keys(std::initializer_list<int> codes) {
    for (int c : codes) term.push(c);
  }
  // The cells of a row as text.
  std::string cells(int row, int col, int n) const { return screen.row_text(row).substr(col, n); }
};

constexpr int E = key::kEnter;

// A control key in a key table: typed as its byte and decoded on the way,
// as a terminal delivers it (Ctrl-E is the byte 5).
constexpr int ctrl(char letter) { return -100 - (letter & 0x1F); }
void push_key(HeadlessTerminal& term, int k) {
  if (k <= -100)
    term.press(std::string(1, static_cast<char>(-100 - k)));
  else
    term.push(k);
}

}  // namespace

TEST(Form, EditKeysOnOneTextField) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    std::string result;
    int sets;
    int last;
  };
  const std::vector<Case> cases = {
      {"overwrite from the start", {'X', 'Y', E}, "XYcdef", 1, E},
      {"insert moves the rest right", {key::kIns, 'X', E}, "Xabcde", 1, E},
      {"insert toggled back", {key::kIns, key::kIns, 'X', E}, "Xbcdef", 1, E},
      {"Home after moving", {key::kRight, key::kRight, key::kHome, 'Z', E}, "Zbcdef", 1, E},
      {"Left at the start stays", {key::kLeft, 'Z', E}, "Zbcdef", 1, E},
      {"Backspace deletes left", {key::kRight, key::kRight, key::kBackspace, E}, "acdef ", 1, E},
      {"Backspace at the start changes nothing", {key::kBackspace, E}, "abcdef", 0, E},
      {"Del deletes at the cursor", {key::kRight, key::kDel, key::kDel, E}, "adef  ", 1, E},
      {"Right stops on the last position; filling it ends the edit",
       {key::kRight, key::kRight, key::kRight, key::kRight, key::kRight, key::kRight, key::kRight,
        'Z'},
       "abcdeZ",
       1,
       'Z'},
      {"End goes behind the text", {key::kDel, key::kDel, key::kEnd, '!', E}, "cdef! ", 1, E},
      {"umlauts type in",
       {0x81, 0xE1, key::kDown},
       "\x81\xE1"
       "cdef",
       1,
       key::kDown},
      {"Tab leaves", {'q', key::kTab}, "qbcdef", 1, key::kTab},
      {"untouched: nothing stored", {E}, "abcdef", 0, E},
      {"Up on the first field stays", {key::kUp, 'U', E}, "Ubcdef", 1, E},
      {"Esc ignored while escape is off", {'X', key::kEsc, 'Y', E}, "XYcdef", 1, E},
      {"unprogrammed F2 is ignored", {'X', key::kF2, 'Y', E}, "XYcdef", 1, E},
      {"PgDn ends and stores", {'X', key::kPgDn}, "Xbcdef", 1, key::kPgDn},
      {"PgUp ends and stores", {'X', key::kPgUp}, "Xbcdef", 1, key::kPgUp},
      {"Ctrl-W ends and stores", {'X', key::kCtrlW}, "Xbcdef", 1, key::kCtrlW},
      // The control keys act as the keys that share their codes.
      {"Ctrl-D, Ctrl-S, Ctrl-A as Right, Left, Home",
       {ctrl('D'), ctrl('D'), ctrl('S'), 'Z', ctrl('A'), 'Y', E},
       "YZcdef",
       1,
       E},
      {"Ctrl-F as End", {key::kDel, key::kDel, ctrl('F'), '!', E}, "cdef! ", 1, E},
      {"Ctrl-G as Del, Ctrl-V as Ins", {ctrl('G'), ctrl('V'), 'X', E}, "Xbcdef", 1, E},
      {"Ctrl-X leaves as Down", {'q', ctrl('X')}, "qbcdef", 1, key::kDown},
      {"Ctrl-E on the first field stays as Up", {ctrl('E'), 'U', E}, "Ubcdef", 1, E},
      {"Ctrl-C ends as PgDn", {'X', ctrl('C')}, "Xbcdef", 1, key::kPgDn},
      {"Ctrl-R ends as PgUp", {'X', ctrl('R')}, "Xbcdef", 1, key::kPgUp},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.form.switches.escape = false;
    Slot s = text_slot("abcdef");
    rig.get(3, 10, s);
    for (int k : c.keys) push_key(rig.term, k);
    EXPECT_EQ(rig.form.read(), c.last) << c.name;
    EXPECT_EQ(s.v.text(), c.result) << c.name;
    EXPECT_EQ(s.sets, c.sets) << c.name;
    EXPECT_EQ(rig.cells(3, 10, 6), c.result) << c.name;
    EXPECT_EQ(rig.form.pending(), 0u) << c.name;
    EXPECT_EQ(rig.term.pending(), 0u) << c.name;
  }
}

TEST(Form, FieldsInOrderStoredWhenLeft) {
  Rig rig;
  Slot a = text_slot("aaaa"), b = text_slot("bbbb"), c = text_slot("cccc");
  rig.get(1, 0, a);
  rig.get(2, 0, b);
  rig.get(3, 0, c);
  std::vector<std::string> seen;  // a and b as the F1 procedure sees them mid-edit
  rig.keyboard.set_f1([&] { seen = {a.v.text(), b.v.text(), rig.cells(2, 0, 4)}; });
  // a: "1" Enter; b: "22" then Up back to a; a: "3" Down; b: "4", F1, then
  // filling the field runs on to c; c: PgDn at once.
  rig.keys({'1', E, '2', '2', key::kUp, key::kRight, '3', key::kDown, key::kRight, key::kRight, '4',
            key::kF1, '5', key::kPgDn});
  EXPECT_EQ(rig.form.read(), key::kPgDn);
  EXPECT_EQ(a.v.text(), "13aa");
  EXPECT_EQ(b.v.text(), "2245");
  EXPECT_EQ(c.v.text(), "cccc");
  EXPECT_EQ(a.sets, 2);
  EXPECT_EQ(b.sets, 2);
  EXPECT_EQ(c.sets, 0);
  // During F1 the edit of b was under way: shown, not yet stored.
  EXPECT_EQ(seen, (std::vector<std::string>{"13aa", "22bb", "224b"}));
}

TEST(Form, TypingPastTheEndWithConfirmOffAndOn) {
  for (bool confirm : {false, true}) {
    Rig rig;
    rig.form.switches.confirm = confirm;
    Slot a = text_slot("...."), b = text_slot("____");
    rig.get(5, 0, a);
    rig.get(6, 0, b);
    rig.term.type("ABCDEF");
    rig.keys({E, E});
    int last = rig.form.read();
    if (!confirm) {
      // The fifth character already went into b; the second Enter is left over.
      EXPECT_EQ(a.v.text(), "ABCD");
      EXPECT_EQ(b.v.text(), "EF__");
      EXPECT_EQ(rig.term.bells(), 0);
      EXPECT_EQ(rig.term.pending(), 1u);
    } else {
      EXPECT_EQ(a.v.text(), "ABCD");
      EXPECT_EQ(b.v.text(), "____");
      EXPECT_EQ(b.sets, 0);
      EXPECT_EQ(rig.term.bells(), 2);  // E and F rang
      EXPECT_EQ(rig.term.pending(), 0u);
    }
    EXPECT_EQ(last, E);
  }
}

TEST(Form, EscWithEscapeOnDropsTheCurrentFieldOnly) {
  Rig rig;
  rig.form.switches.escape = true;
  Slot a = text_slot("aaaa"), b = text_slot("bbbb");
  rig.get(1, 0, a);
  rig.get(2, 0, b);
  rig.keys({'X', E, 'Y', 'Y', key::kEsc});
  EXPECT_EQ(rig.form.read(), key::kEsc);
  EXPECT_EQ(a.v.text(), "Xaaa");
  EXPECT_EQ(b.v.text(), "bbbb");
  EXPECT_EQ(b.sets, 0);
  EXPECT_EQ(rig.cells(2, 0, 4), "bbbb");  // the typed text is gone from the screen too
}

TEST(Form, PicturesUpperCaseAndTemplates) {
  struct Case {
    const char* picture;
    std::string start;
    std::string typed;
    std::string result;
    int bells;
  };
  const std::vector<Case> cases = {
      {"@!", "abcd", "m\x81",
       "M\x9A"
       "CD",
       0},                                     // "mü" -> "MÜ"; the rest shown upper too
      {"99-99", "     ", "1a23", "12-3 ", 1},  // letter refused; the literal skipped
      {"!XXX", "abcd", "zz", "Zzcd", 0},
      {"AA9", "   ", "a1b2", "ab2", 1},  // "1" refused in a letter position
  };
  for (const Case& c : cases) {
    Rig rig;
    Slot s = text_slot(c.start);
    rig.get(0, 0, s, c.picture);
    rig.term.type(c.typed);
    rig.term.push(E);
    rig.form.read();
    EXPECT_EQ(s.v.text(), c.result) << c.picture;
    EXPECT_EQ(rig.term.bells(), c.bells) << c.picture;
  }
}

// One reading of a picture: a field shows exactly what a write of the same
// value through the same picture shows, before and after the edit.
TEST(Picture, ShownAndEditedAlike) {
  struct Case {
    Value v;
    FieldShape shape;
    const char* pic;
    std::string shown;
    std::string typed;  // then PgDn
    Value stored;       // the value after the edit
  };
  const Value date = Value(Date::from_ymd(2001, 12, 24));
  const std::vector<Case> cases = {
      // Lower-case letters are literals; L is a position.
      {Value("abcd"), {'C', 4, 0}, "XXxX", "abxd", "Q", Value("Qbxd")},
      {Value("abcd"), {'C', 4, 0}, "XXLX", "abcd", "zzj", Value("zzJd")},
      {Value("abcd"), {'C', 4, 0}, "!XXX", "Abcd", "", Value("abcd")},    // untouched
      {Value("abcd"), {'C', 4, 0}, "AA9", "abc", "x1y5", Value("xy5d")},  // 1 refused
      // Literals over the text and stored with it, or inserted (@R) and not.
      {Value("12345"), {'C', 5, 0}, "99-99", "12-45", "9", Value("92-45")},
      {Value("1234"), {'C', 4, 0}, "@R 99-99", "12-34", "5678", Value("5678")},
      // What the template does not reach is kept.
      {Value("abcd"), {'C', 4, 0}, "@! XX", "AB", "x", Value("XBcd")},
      {Value("m\x81ller"), {'C', 6, 0}, "@!", "M\x9ALLER", "x", Value("X\x9ALLER")},
      {Value("ab  "), {'C', 4, 0}, "@K XXXX", "ab  ", "z", Value("z   ")},
      {Value("ab  "), {'C', 4, 0}, "XXXX", "ab  ", "z", Value("zb  ")},
      // Numbers: digit positions, the point, separators only between digits.
      {Value::number(42, 6, 0), {'N', 6, 0}, "999999", "    42", "7", Value::number(7, 6, 0)},
      {Value::number(1234567.5, 12, 2),
       {'N', 12, 2},
       "9,999,999.99",
       "1,234,567.50",
       "12.5",
       Value::number(12.5, 12, 2)},
      {Value::number(5, 3, 0), {'N', 3, 0}, "$$9", "  5", "12", Value::number(12, 3, 0)},
      {Value::number(0, 10, 2), {'N', 10, 2}, "@Z 9999", "    ", "7", Value::number(7, 4, 0)},
      {Value::number(0, 10, 2), {'N', 10, 2}, "@Z", "          ", "3", Value::number(3, 10, 2)},
      {Value::number(123456, 6, 0), {'N', 6, 0}, "999", "***", "", Value::number(123456, 6, 0)},
      // Dates and logicals.
      {date, {'D', 8, 0}, "@D", "24.12.01", "25", Value(Date::from_ymd(2001, 12, 25))},
      {Value(Date()), {'D', 8, 0}, "@Z", "        ", "010285", Value(Date::from_ymd(1985, 2, 1))},
      {Value(true), {'L', 1, 0}, "L", "T", "n", Value(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pic) + " " + c.shown);
    EXPECT_EQ(format_picture(c.v, c.pic), c.shown);
    Rig rig;
    Slot s{c.v, c.shape};
    rig.get(0, 0, s, c.pic);
    const int n = static_cast<int>(c.shown.size());
    EXPECT_EQ(rig.cells(0, 0, n), c.shown);
    rig.term.type(c.typed);
    rig.keys({key::kPgDn});
    ASSERT_NO_THROW(rig.form.read());
    EXPECT_EQ(s.v.type(), c.stored.type());
    EXPECT_EQ(format_value(s.v), format_value(c.stored));
    EXPECT_EQ(rig.cells(0, 0, n), format_picture(s.v, c.pic));
  }
}

TEST(Form, ShownAtOnceInTheFieldColourWithDelimiters) {
  Rig rig;
  Slot s = text_slot("Meier");
  rig.get(4, 10, s);
  EXPECT_EQ(rig.cells(4, 10, 5), "Meier");
  EXPECT_EQ(rig.screen.attr_at(4, 10), rig.screen.colors().enhanced);
  rig.form.switches.intensity = false;
  rig.form.switches.delimiters = true;
  Slot t = text_slot("ab");
  rig.get(5, 10, t);
  EXPECT_EQ(rig.cells(5, 10, 4), ":ab:");
  EXPECT_EQ(rig.screen.attr_at(5, 11), rig.screen.colors().standard);
  rig.keys({E, 'x', E});
  rig.form.read();
  EXPECT_EQ(t.v.text(), "xb");
  EXPECT_EQ(rig.cells(5, 10, 4), ":xb:");
}

TEST(Form, ScoreboardShowsInsertMode) {
  for (bool board : {true, false}) {
    Rig rig;
    rig.form.switches.scoreboard = board;
    Slot s = text_slot("ab");
    rig.get(5, 0, s);
    rig.keys({key::kIns, E});
    rig.form.read();
    EXPECT_EQ(rig.cells(0, 60, 3), board ? "Ins" : "   ");
    rig.get(5, 0, s);
    rig.keys({'x', key::kIns, E});  // insert mode lasts into the next edit
    rig.form.read();
    EXPECT_EQ(s.v.text(), "xa");
    EXPECT_EQ(rig.cells(0, 60, 3), "   ");
  }
}

TEST(Form, NumberFields) {
  struct Case {
    std::vector<int> keys;
    double result;
    std::string shown;
    int sets;
  };
  const std::vector<Case> cases = {
      {{'1', '2', '.', '5', E}, 12.5, "        12.50", 1},
      {{'7', E}, 7, "         7.00", 1},
      {{'-', '3', E}, -3, "        -3.00", 1},
      {{'.', '2', '5', E}, 0.25, "         0.25", 1},
      // Ten whole digits fill the places before the point, then the decimals.
      {{'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2'},
       1234567890.12,
       "1234567890.12",
       1},
      {{' ', E}, 0, "         0.00", 1},                           // typed blank: the field cleared
      {{'1', '-', E, key::kBackspace, E}, 1, "         1.00", 1},  // "1-" refused, then mended
      {{E}, 42, "        42.00", 0},                               // untouched
      {{key::kEnd, key::kDel, '9', E}, 42.09, "        42.09", 1},  // edit in place
      {{key::kEnd, '1', E}, 42.01, "        42.01", 1},             // a key before: no clearing
      {{key::kIns, '3', E}, 3, "         3.00", 1},                 // Ins is no edit
  };
  for (const Case& c : cases) {
    Rig rig;
    Slot s = number_slot(42, 13, 2);
    rig.get(18, 21, s);
    ASSERT_EQ(rig.cells(18, 21, 13), "        42.00");
    for (int k : c.keys) rig.term.push(k);
    ASSERT_NO_THROW(rig.form.read()) << c.shown;
    EXPECT_DOUBLE_EQ(s.v.number(), c.result) << c.shown;
    EXPECT_EQ(s.v.width(), 13);
    EXPECT_EQ(s.v.decimals(), 2);
    EXPECT_EQ(rig.cells(18, 21, 13), c.shown);
    EXPECT_EQ(s.sets, c.sets) << c.shown;
  }
}

// A picture's separators stand in the field but are not part of the number:
// before, "1,234" could never be stored and the form could not be left.
TEST(Form, NumberPictureLiteralsAreSkippedWhenStored) {
  struct Case {
    const char* picture;
    std::vector<int> keys;
    double result;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"9,999", {'1', '2', '3', '4'}, 1234, "1,234"},
      {"99,999.99", {'1', '2', '3', '4', '5', '.', '6', '7'}, 12345.67, "12,345.67"},
      {"@Z 999-999", {'1', '2', '3', '4', '5', '6'}, 123456, "123-456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    Rig rig;
    Slot s = number_slot(0, 10, 2);
    rig.get(4, 0, s, c.picture);
    for (int k : c.keys) rig.term.push(k);
    rig.keys({key::kPgDn});  // ends the form if typing did not
    ASSERT_NO_THROW(rig.form.read());
    EXPECT_EQ(s.sets, 1);
    EXPECT_DOUBLE_EQ(s.v.number(), c.result);
    EXPECT_EQ(rig.cells(4, 0, static_cast<int>(c.shown.size())), c.shown);
  }
}

TEST(Form, ImpossibleDateRefusedRestOfFormKept) {
  Rig rig;
  Slot name = text_slot("Meier"), born = date_slot(Date::from_ymd(1985, 3, 12)),
       town = text_slot("Ulm");
  rig.get(1, 0, name);
  rig.get(2, 0, born);
  rig.get(3, 0, town);
  ASSERT_EQ(rig.cells(2, 0, 8), "12.03.85");
  rig.term.type("Mu");
  rig.keys({E});
  rig.term.type("310285");  // the dots are skipped; the last digit tries to leave
  rig.keys({key::kPgDn});   // refused as well
  rig.keys({key::kHome});
  rig.term.type("28");
  rig.keys({E, E});
  EXPECT_EQ(rig.form.read(), E);
  EXPECT_EQ(rig.term.bells(), 2);
  EXPECT_EQ(name.v.text(), "Muier");
  EXPECT_EQ(born.v.date(), Date::from_ymd(1985, 2, 28));
  EXPECT_EQ(born.sets, 1);
  EXPECT_EQ(town.v.text(), "Ulm");
  EXPECT_EQ(rig.cells(1, 0, 5), "Muier");
}

// An impossible date is told (the program shows a notice) and then typed
// anew from the start of its field: before, the cursor stayed on the last
// place and every digit typed went there.
TEST(Form, ImpossibleDateToldThenTypedAnewFromItsStart) {
  Rig rig;
  std::vector<std::string> told;
  rig.form.on_bad_date = [&](const std::string& typed) {
    told.push_back(typed);
    rig.screen.say(2, 0, std::string_view("XXXXXXXX"));  // a notice over the field
  };
  Slot born = date_slot(Date()), town = text_slot("Ulm");
  rig.get(2, 0, born);
  rig.get(3, 0, town);
  rig.term.type("310299");  // full: tries to leave
  rig.keys({key::kPgDn});   // once more
  rig.term.type("280299");
  rig.keys({E});
  EXPECT_EQ(rig.form.read(), E);
  EXPECT_EQ(told, (std::vector<std::string>{"31.02.99", "31.02.99"}));
  EXPECT_EQ(born.v.date(), Date::from_ymd(1999, 2, 28));
  EXPECT_EQ(born.sets, 1);
  EXPECT_EQ(rig.cells(2, 0, 8), "28.02.99");
  EXPECT_EQ(town.sets, 0);
}

// Two digits of year: editing the day or month of a date kept in the file
// must not move it to another century (before, 12.03.2005 edited to the 13th
// became 13.03.1905, and 29.02.2000 could not be stored at all).
TEST(Form, DateKeepsItsCenturyWhileItsYearIsNotChanged) {
  struct Case {
    const char* name;
    Date before;
    const char* typed;
    Date after;
  };
  const std::vector<Case> cases = {
      {"day changed", Date::from_ymd(2005, 3, 12), "13", Date::from_ymd(2005, 3, 13)},
      {"leap day kept", Date::from_ymd(2000, 2, 29), "29", Date::from_ymd(2000, 2, 29)},
      {"year changed", Date::from_ymd(2005, 3, 12), "120385", Date::from_ymd(1985, 3, 12)},
      {"new date", Date(), "010305", Date::from_ymd(2005, 3, 1)},
      {"old century", Date::from_ymd(1985, 3, 12), "01", Date::from_ymd(1985, 3, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    Slot s = date_slot(c.before);
    rig.get(2, 0, s);
    rig.term.type(c.typed);
    rig.keys({E});
    ASSERT_NO_THROW(rig.form.read());
    EXPECT_EQ(s.sets, 1);
    EXPECT_EQ(s.v.date(), c.after) << s.v.date().dmy() << " " << s.v.date().year();
  }
}

TEST(Form, DateFieldEmptyAndEscapeAfterRefusal) {
  {
    Rig rig;
    Slot d = date_slot(Date::from_ymd(1999, 12, 31));
    rig.get(0, 0, d);
    for (int k = 0; k < 6; ++k) rig.keys({key::kDel, key::kRight});  // a date's places are blanked
    rig.keys({E});
    rig.form.read();
    EXPECT_TRUE(d.v.date().empty());
    EXPECT_EQ(rig.cells(0, 0, 8), "  .  .  ");
  }
  {
    Rig rig;
    rig.form.switches.escape = true;
    Slot d = date_slot(Date());
    rig.get(0, 0, d);
    rig.term.type("3");  // "3 .  .  " is no date
    rig.keys({E, key::kEsc});
    EXPECT_EQ(rig.form.read(), key::kEsc);
    EXPECT_EQ(d.sets, 0);
    EXPECT_EQ(rig.cells(0, 0, 8), "  .  .  ");
  }
  {
    Rig rig;  // short parts are read as they are meant
    Slot d = date_slot(Date());
    rig.get(0, 0, d);
    rig.term.type("1");
    rig.keys({key::kRight, key::kRight});
    rig.term.type("2");
    rig.keys({key::kRight, key::kRight});
    rig.term.type("5");
    rig.keys({E});
    rig.form.read();
    EXPECT_EQ(d.v.date(), Date::from_ymd(2005, 2, 1));
  }
}

// The field's kind of date decides the century of what is typed; the
// screen keeps dd.mm.yy.
TEST(Form, DateFieldsTakeTheCenturyOfTheirKind) {
  struct Case {
    DateKind kind;
    Date before;
    const char* typed;
    Date after;
  };
  const DateKind B = DateKind::Birth, G = DateKind::General;
  const std::vector<Case> cases = {
      {B, Date(), "010110", Date::from_ymd(2010, 1, 1)},
      {B, Date(), "010130", Date::from_ymd(1930, 1, 1)},
      {B, Date(), "251226", Date::from_ymd(2026, 12, 25)},
      {B, Date(), "261226", Date::from_ymd(1926, 12, 26)},
      {G, Date(), "261226", Date::from_ymd(2026, 12, 26)},
      {G, Date(), "311246", Date::from_ymd(2046, 12, 31)},
      {G, Date(), "010147", Date::from_ymd(1947, 1, 1)},
      {B, Date::from_ymd(1926, 3, 1), "02", Date::from_ymd(1926, 3, 2)},
      {B, Date::from_ymd(2026, 12, 20), "30", Date::from_ymd(1926, 12, 30)},
      {G, Date::from_ymd(1920, 5, 1), "0206", Date::from_ymd(1920, 6, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.kind == B ? " birth" : " general"));
    Rig rig;
    Slot s = date_slot(c.before);
    rig.get(2, 0, s, {}, c.kind);
    rig.term.type(c.typed);
    rig.keys({E});
    rig.form.read();
    EXPECT_EQ(s.sets, 1);
    EXPECT_EQ(s.v.date(), c.after);
    EXPECT_EQ(rig.cells(2, 0, 8), c.after.dmy());
  }
}

TEST(Form, LogicalFields) {
  struct Case {
    std::string typed;
    bool result;
    int bells;
  };
  for (const Case& c :
       std::vector<Case>{{"j", true, 0}, {"N", false, 0}, {"y", true, 0}, {"xf", false, 1}}) {
    Rig rig;
    Slot s{Value(!c.result), {'L', 1, 0}};
    rig.get(0, 0, s);
    rig.term.type(c.typed);
    rig.form.read();
    EXPECT_EQ(s.v.logical(), c.result) << c.typed;
    EXPECT_EQ(rig.term.bells(), c.bells) << c.typed;
    EXPECT_EQ(rig.cells(0, 0, 1), c.result ? "T" : "F");
  }
}

TEST(Form, BellSwitchOffKeepsQuiet) {
  Rig rig;
  rig.form.switches.bell = false;
  Slot s = date_slot(Date());
  rig.get(0, 0, s);
  rig.term.type("x");  // refused character
  rig.term.type("310299");
  rig.keys({key::kHome});
  rig.term.type("28");
  rig.keys({E});
  rig.form.read();
  EXPECT_EQ(rig.term.bells(), 0);
  EXPECT_EQ(s.v.date(), Date::from_ymd(1999, 2, 28));
}

TEST(Form, EmptyFormAndRunawayKeysFailClearly) {
  Rig rig;
  EXPECT_EQ(rig.form.read(), 0);  // nothing pending: no key is read
  Slot s = text_slot("ab");
  rig.get(0, 0, s);
  rig.term.type("x");
  EXPECT_THROW(rig.form.read(), KeysExhausted);
}

TEST(Form, F1ProcedureMayRunItsOwnFormEdit) {
  Rig rig;
  Slot outer = text_slot("outer"), inner = text_slot("in");
  rig.keyboard.set_f1([&] {
    rig.get(10, 0, inner);
    rig.form.read();
  });
  rig.get(0, 0, outer);
  rig.term.type("OU");
  rig.keys({key::kF1});
  rig.term.type("IN");  // filling the inner field ends its edit
  rig.term.type("T");
  rig.keys({E});
  rig.form.read();
  EXPECT_EQ(inner.v.text(), "IN");
  EXPECT_EQ(outer.v.text(), "OUTer");
}

// The form over real variables, and the printer the run-time picks.
TEST(FormInRuntime, VariablesKeepTheirTypeAndShape) {
  const kw::testing::TempDir dir("kwform");
  {
    HeadlessTerminal term;
    ::setenv("KONTAKTWART_DRUCKER", "|cat >> gedruckt.txt", 1);
    Runtime rt(dir.path(), term);
    ::unsetenv("KONTAKTWART_DRUCKER");
    rt.vars.set(Var("V_PLZ"), Value("      "));
    rt.vars.set(Var("V_NUM1"), Value(0));
    rt.vars.set(Var("V_DAT1"), Value(Date::from_ymd(2024, 1, 31)));
    rt.get_var(12, 21, Var("V_PLZ"));
    rt.get_var(18, 21, Var("v_num1"), {}, 13, 2);  // names ignore case
    rt.get_var(20, 21, Var("V_DAT1"));
    term.type("89");
    term.push(E);
    term.type("1.5");
    term.push(E);
    term.type("2902");  // the year digits stay: still 2024, a leap year
    term.push(key::kPgDn);
    EXPECT_EQ(rt.form.read(), key::kPgDn);
    EXPECT_EQ(rt.vars.text(Var("V_PLZ")), "89    ");
    EXPECT_DOUBLE_EQ(rt.vars.get(Var("V_NUM1")).number(), 1.5);
    EXPECT_EQ(rt.screen.row_text(18).substr(21, 13), "         1.50");
    EXPECT_EQ(rt.vars.get(Var("V_DAT1")).date(), Date::from_ymd(2024, 2, 29));

    rt.out.set_console(false);
    rt.out.set_device(Output::Device::Printer);
    rt.out.set_print(true);
    rt.out.line("M\x81ller");
    rt.out.set_print(false);
    rt.out.set_device(Output::Device::Screen);
  }
  EXPECT_EQ(kw::testing::read_bytes(dir / "gedruckt.txt"), "\r\nMüller");
}
