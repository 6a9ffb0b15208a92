// Letter, label and list printing of the selection: the bytes that reach
// DRUCKER.TXT (or a command), the questions and pauses on the way, and a
// printer that cannot be reached.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "names/names.h"
#include "tests/support/program_fixture.h"
#include "tests/support/screen_expect.h"

namespace kw {
namespace {

using namespace kw::literals;
using testing::ProgramTest;
using testing::read_bytes;
using testing::TableWriter;

constexpr int kF10 = key::fn(10);
constexpr int kEnter = key::kEnter;

// One address of the selection table, texts in UTF-8.
struct Addr {
  std::string idnr, name1, name2, strasse, lkz, plz, ort, anrede1, anrede2, anrede3;
  std::string geschl, adrart, alph1, alph2;
  double num1 = 0, num2 = 0;
  Date gebdat, dat1, dat2;
};

// The values are positional and follow the declaration order of Addr, so a field added in the
// middle there shifts the values here. The empty ANREDE3, the negative number key and the blank
// last date are there to show up in print: as a line of blanks in the letter, as -3.00 and as "  .
// .  " in the list.
const Addr kMueller{"000101",
                    "Müller",
                    "Anna",
                    "Hauptstr. 1",
                    "D",
                    "80331",
                    "München",
                    "Frau",
                    "Sehr geehrte Frau Müller,",
                    "",
                    "1",
                    "PRI",
                    "KUNDE",
                    "",
                    12.5,
                    -3,
                    Date::from_ymd(1960, 3, 7),
                    Date::from_ymd(2024, 12, 31),
                    Date()};
// No surname: the name line begins with ", ".
const Addr kBernd{"000102",
                  "",
                  "Bernd",
                  "Ringweg 22",
                  "A",
                  "1010",
                  "Wien",
                  "Herrn",
                  "Sehr geehrter Herr,",
                  "z. Hd. Einkauf",
                  "2",
                  "GES",
                  "LIEFERANT",
                  "B2",
                  0,
                  0,
                  Date(),
                  Date(),
                  Date()};

// s filled with blanks to width characters (an umlaut counts one).
std::string w(std::string_view s, size_t width) {
  size_t chars = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. "Müller" has 7
  // bytes but 6 characters, so a width of 30 adds 24 blanks. A text longer than width comes back
  // whole.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++chars;
  return std::string(s) + std::string(width > chars ? width - chars : 0, ' ');
}

std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

std::string times(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The printer's lines: the text before each CR LF and after the last.
std::vector<std::string> paper_lines(const std::string& bytes) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at; (at = bytes.find("\r\n", from)) != std::string::npos; from = at + 2)
    out.push_back(bytes.substr(from, at - from));
  // The rest is kept even when it is empty, so the size is the number of CR LF pairs plus one: 27
  // line ends give 28 lines.
  out.push_back(bytes.substr(from));
  return out;
}

// Common ground of the printout tests. A test first writes the selection table with select, then
// boots, hooks the probe that notes what the screen shows at each key wait, feeds the keys and
// runs one printout; print does these last steps in one go. Afterwards printed gives the bytes on
// paper, trace_ the questions in the order they came, and expect_left_cleanly looks at the state
// left behind. A test that needs another printer replaces it before booting.
class Printout : public ProgramTest {
 protected:
  // With the empty setting the output lands in DRUCKER.TXT in the test's own directory, which is
  // where printed reads it.
  Printout() { use_printer(make_print_sink(dir(), "")); }

  void select(const std::vector<Addr>& addrs) {
    TableWriter t(dir(), "AUSWERT");
    for (const Addr& a : addrs) {
      // The addresses are UTF-8 in the source, while the table gets its texts through from_utf8;
      // the numbers and dates below need no such step.
      auto cp = [](const std::string& s) { return Value(text::from_utf8(s)); };
      t.append()
          .set("IDNR", cp(a.idnr))
          .set("NAME1", cp(a.name1))
          .set("NAME2", cp(a.name2))
          .set("STRASSE", cp(a.strasse))
          .set("LKZ", cp(a.lkz))
          .set("PLZ", cp(a.plz))
          .set("ORT", cp(a.ort))
          .set("ANREDE1", cp(a.anrede1))
          .set("ANREDE2", cp(a.anrede2))
          .set("ANREDE3", cp(a.anrede3))
          .set("GESCHL", cp(a.geschl))
          .set("ADRART", cp(a.adrart))
          .set("ALPHKEY1", cp(a.alph1))
          .set("ALPHKEY2", cp(a.alph2))
          .set("NUMKEY1", Value(a.num1))
          .set("NUMKEY2", Value(a.num2))
          .set("GEBDAT", Value(a.gebdat))
          .set("DATKEY1", Value(a.dat1))
          .set("DATKEY2", Value(a.dat2));
    }
  }

  // Boots, then runs the printout with the keys; at every key wait the
  // trace gets "h<help record> m<message number>" ("m-" when no message
  // window is open) or, when the bottom rows hold no help lines, their
  // text.
  std::vector<std::string> print(void (*proc)(Runtime&), std::initializer_list<int> ks,
                                 bool* returned = nullptr) {
    // Booting comes before the hook is set, so a key wait during the boot would leave no entry in
    // the trace. The hook is taken off again after the run for the same reason.
    boot();
    probe().on_read = [this] { trace_.push_back(seen()); };
    keys(ks);
    const bool done = run(proc);
    probe().on_read = nullptr;
    if (returned) *returned = done;
    return trace_;
  }

  std::string seen() {
    const std::string help = text::trim(row(23));
    const std::string msg = text::trim(text_at(4, 20, 44));
    // rfind with position 0 only matches at the start, so this asks whether the row begins with
    // "Hilfe ". It does not while the notice of a failed printer is up, because printer_failed
    // writes its own text over the two bottom rows.
    if (help.rfind("Hilfe ", 0) != 0) {
      // not a help record: the bottom rows, and the lines of the window
      std::string out = help + " / " + text::trim(row(24));
      for (int r = 5; r <= 8; ++r) out += " | " + text::trim(text_at(r, 20, 44));
      return out;
    }
    // "Hilfe 26 oben" has its number at position 6 and the next blank at 8, which gives "h26";
    // "Meldung 10" followed by a blank gives "m10" in the same way from position 8. Row 4 is blank
    // inside the margins window, so a wait in one of its fields reads "h26 m-".
    std::string h = "h" + help.substr(6, help.find(' ', 6) - 6);
    if (msg.rfind("Meldung ", 0) == 0) return h + " m" + msg.substr(8, msg.find(' ', 8) - 8);
    return h + " m-";
  }

  std::string printed() { return read_bytes(dir() / "DRUCKER.TXT"); }

  // After every printout: the selection is closed, output is on the screen.
  void expect_left_cleanly() {
    // is_open is asked about the work area selected at the moment, so area 1 has to be chosen
    // first.
    rt().tables.select(1);
    EXPECT_FALSE(rt().tables.is_open()) << "work area 1 closed";
    EXPECT_EQ(rt().out.device(), Output::Device::Screen);
    EXPECT_TRUE(rt().out.console());
    EXPECT_FALSE(rt().out.print());
  }

  std::vector<std::string> trace_;
};

// ---- letters ----

// The sheet of one address as the page table lays it out.
std::string letter(const Addr& a, int kopf, int rand, int abst) {
  const std::string m = blanks(rand);
  return times("\r\n", kopf) + "\r\n" + m + w(a.anrede1, 51) + "\r\n" + m + a.name1 + ", " +
         w(a.name2, 30) + "\r\n" + m + w(a.strasse, 30) + "\r\n" + "\r\n" + m + w(a.lkz, 3) +
         " - " + w(a.plz, 6) + " " + w(a.ort, 30) + times("\r\n", abst) + "\r\n" + m +
         w(a.anrede2, 51) + "\r\n" + m + w(a.anrede3, 51) + "\f\r";
}

TEST_F(Printout, LetterWithStartValuesByteForByte) {
  select({kMueller, kBernd});
  bool returned = false;
  // One key for each wait: F10 to print, F10 for continuous paper, then Enter three times to keep
  // the start values 9, 7 and 5.
  auto trace = print(BOGDRUCK, {kF10, kF10, kEnter, kEnter, kEnter}, &returned);
  EXPECT_TRUE(returned);
  // Continuous paper: no pause after the sheets.
  EXPECT_EQ(trace, (std::vector<std::string>{"h24 m10", "h25 m11", "h26 m-", "h26 m-", "h26 m-"}));

  // The sheets are written out here instead of being built with letter(), so a mistake in that
  // helper cannot hide one in the printout. "Anna" takes 4 of 30 characters, hence the 26 blanks
  // after it; "Frau" takes 4 of 51, hence 47.
  const std::string m(7, ' ');
  const std::string first =
      "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
      "\r\n" +
      m + "Frau" + blanks(47) + "\r\n" + m + "Müller, Anna" + blanks(26) + "\r\n" + m +
      "Hauptstr. 1" + blanks(19) +
      "\r\n"
      "\r\n" +
      m + "D   - 80331  München" + blanks(23) +
      "\r\n\r\n\r\n\r\n\r\n"
      "\r\n" +
      m + "Sehr geehrte Frau Müller," + blanks(26) + "\r\n" + m + blanks(51) + "\f\r";
  const std::string second =
      "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
      "\r\n" +
      m + "Herrn" + blanks(46) + "\r\n" + m + ", Bernd" + blanks(25) + "\r\n" + m + "Ringweg 22" +
      blanks(20) +
      "\r\n"
      "\r\n" +
      m + "A   - 1010   Wien" + blanks(26) +
      "\r\n\r\n\r\n\r\n\r\n"
      "\r\n" +
      m + "Sehr geehrter Herr," + blanks(32) + "\r\n" + m + "z. Hd. Einkauf" + blanks(37) + "\f\r";
  EXPECT_EQ(printed(), first + second);

  // The address block from line 11 in column 8, ANREDE2 on line 21.
  auto lines = paper_lines(first);
  // 9 line ends for the top margin, 5 for the address block, 5 for the gap and 2 for the closing
  // lines make 21, so there are 22 pieces.
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[10].substr(0, 11), "       Frau");
  EXPECT_EQ(lines[20].substr(0, 12), "       Sehr ");
  EXPECT_EQ(lines[21], m + blanks(51) + "\f\r") << "ANREDE3, then the form feed";
  expect_left_cleanly();
}

struct LetterCase {
  const char* name;
  std::vector<int> margins;  // the keys of the three fields
  int kopf, rand, abst;
};
// GoogleTest finds this function by the type of its argument and shows the case by name in its
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const LetterCase& c, std::ostream* os) { *os << c.name; }

class LetterMargins : public Printout, public ::testing::WithParamInterface<LetterCase> {};

// Single sheets (message 11 answered with another key): message 12 after
// every sheet, the last one included.
TEST_P(LetterMargins, SingleSheetsWithTheTypedMargins) {
  const LetterCase& c = GetParam();
  select({kMueller, kBernd});
  // The steps of print are repeated here because the margin keys come from a vector, and print
  // takes its keys as an initializer list.
  boot();
  probe().on_read = [this] { trace_.push_back(seen()); };
  keys({kF10, 'n'});
  for (int k : c.margins) keys({k});
  // One F10 for the pause after each of the two sheets. Without the second, the run would still be
  // waiting after the last sheet.
  keys({kF10, kF10});
  ASSERT_TRUE(run(BOGDRUCK));
  // Each pause ends the print job, yet the file has to hold both sheets one after the other, so a
  // later job must not overwrite an earlier one.
  EXPECT_EQ(printed(),
            letter(kMueller, c.kopf, c.rand, c.abst) + letter(kBernd, c.kopf, c.rand, c.abst));
  // Guards the index size() - 2 below. The number of waits before the pauses differs with the keys
  // typed into the margins, so only the last two entries are compared.
  ASSERT_GE(trace_.size(), 4u);
  EXPECT_EQ(trace_[trace_.size() - 2], "h27 m12");
  EXPECT_EQ(trace_.back(), "h27 m12");
  expect_left_cleanly();
}

// The keys fill KOPF, RAND_Z and UEB_ABST in this order. The typed -4, -1 and -9 all come out as
// 0, because lines_or_columns takes nothing below it. In the last case the tenth 9 fills the field
// and moves on without Enter, so two Enters are enough for the other fields; 9999999999 is then
// cut to 999 empty lines, while 7 and 5 stay at their start values.
INSTANTIATE_TEST_SUITE_P(
    Selection, LetterMargins,
    ::testing::Values(
        LetterCase{"start_values", {kEnter, kEnter, kEnter}, 9, 7, 5},
        // KOPF 0: ANREDE1 on line 2; RAND_Z 0: first column; UEB_ABST 0:
        // ANREDE2 right under the town.
        LetterCase{"zero", {'0', kEnter, '0', kEnter, '0', kEnter}, 0, 0, 0},
        LetterCase{"negative", {'-', '4', kEnter, '-', '1', kEnter, '-', '9', kEnter}, 0, 0, 0},
        LetterCase{"other", {'3', kEnter, '1', '2', kEnter, '1', kEnter}, 3, 12, 1},
        // ten digits fill the field; more than a sheet takes is cut to 999
        LetterCase{"beyond_a_sheet",
                   {'9', '9', '9', '9', '9', '9', '9', '9', '9', '9', kEnter, kEnter},
                   999,
                   7,
                   5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Printout, LetterZeroMarginsPutTheLinesTogether) {
  select({kMueller});
  print(BOGDRUCK, {kF10, kF10, '0', kEnter, '0', kEnter, '0', kEnter});
  auto lines = paper_lines(printed());
  // No margin and no gap leave 5 line ends for the address block and 2 for the closing lines, so 7
  // in all and 8 pieces. The first piece is empty because even ANREDE1 comes after a line end.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1].substr(0, 5), "Frau ") << "ANREDE1 on line 2, first column";
  // substr counts bytes: the town line up to "München" has 20 characters but 21 bytes, and the
  // salutation below has 25 characters in 26 bytes.
  EXPECT_EQ(lines[5].substr(0, 21), "D   - 80331  München");
  EXPECT_EQ(lines[6].substr(0, 26), "Sehr geehrte Frau Müller,") << "no empty line before ANREDE2";
}

TEST_F(Printout, LetterPauseWithAnotherKeyEndsAfterThatSheet) {
  select({kMueller, kBernd});
  bool returned = false;
  // Esc answers message 12. pause returns false, the loop stops before the second address, and
  // finish gives the screen back without another question, so the pause stays the last entry of
  // the trace.
  auto trace = print(BOGDRUCK, {kF10, 'n', kEnter, kEnter, kEnter, key::kEsc}, &returned);
  EXPECT_TRUE(returned);
  EXPECT_EQ(trace.back(), "h27 m12");
  EXPECT_EQ(printed(), letter(kMueller, 9, 7, 5));
  expect_left_cleanly();
}

TEST_F(Printout, LetterMarginsWindow) {
  select({kMueller});
  EXPECT_FALSE(print(BOGDRUCK, {kF10, kF10}).empty());  // waits in the first field
  // The two keys are used up by messages 10 and 11, so the picture is taken while the form waits
  // in its first field. The fields begin in column 36 and hold ten digits set to the right, which
  // puts the 9, 7 and 5 in column 45. The window lies over the frame from column 19 to column 64.
  EXPECT_SCREEN(
      rt().screen,
      {
          "╔════════════════════════════════════════════╗           ╔═════════════════════╗",
          "║      (c) KONTAKTWART Datentechnik          ║           ║ *** S T A T U S *** ║",
          "║            K O N ╔════════════════════════════════════════════╗ER ZWEIG   :  ║",
          "║            Versio║ S Y S T E M M E L D U N G                  ║ BRIEFBÖGEN   ║",
          "║                  ║                                            ║ER ZWEIG   :  ║",
          "║          Dieses P║Oberer Rand:             9                  ║R             ║",
          "║         lizenzier║                                            ║══════════════╝",
          "║         KONTAKTWA║Linker Rand:             7                  ║",
          "║                Mu║                                            ║",
          "║          Alle Rec║Abstand Anrede:          5                  ║",
          "╚══════════════════║                                            ║",
          "                   ║                                            ║",
          "                   ╚════════════════════════════════════════════╝",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          "",
          " Hilfe 26 oben",
          " Hilfe 26 unten",
      });
}

// ---- labels ----

TEST_F(Printout, LabelMarginsWindow) {
  select({kMueller});
  // One key is enough to get here, since labels come on continuous stock and message 11 is not
  // asked. The strings below are 46 wide: the 44 columns inside the window and its two borders.
  EXPECT_FALSE(print(ETIDRUCK, {kF10}).empty());  // waits in the first field
  EXPECT_EQ(text_at(3, 19, 46), "║ S Y S T E M M E L D U N G                  ║");
  EXPECT_EQ(text_at(5, 19, 46), "║Oberer Rand:             2                  ║");
  EXPECT_EQ(text_at(7, 19, 46), "║Linker Rand:             2                  ║");
  EXPECT_EQ(text_at(9, 19, 46), "║Abstand:                 2                  ║");
  EXPECT_EQ(text_at(12, 19, 46), "╚════════════════════════════════════════════╝");
  EXPECT_EQ(text::trim(row(23)), "Hilfe 29 oben");
}

std::string label(const Addr& a, int kopf, int rand, int abst) {
  // The same address block as in letter(), but the text stops after the gap. There is no line end
  // after the last one of the gap, so the first line end of the next label is what moves the
  // printer on.
  const std::string m = blanks(rand);
  return times("\r\n", kopf) + "\r\n" + m + w(a.anrede1, 51) + "\r\n" + m + a.name1 + ", " +
         w(a.name2, 30) + "\r\n" + m + w(a.strasse, 30) + "\r\n" + "\r\n" + m + w(a.lkz, 3) +
         " - " + w(a.plz, 6) + " " + w(a.ort, 30) + times("\r\n", abst);
}

TEST_F(Printout, LabelsWithStartValuesTakeNineLinesEachWithoutFormFeed) {
  select({kMueller, kBernd, kMueller});
  bool returned = false;
  auto trace = print(ETIDRUCK, {kF10, kEnter, kEnter, kEnter}, &returned);
  EXPECT_TRUE(returned);
  EXPECT_EQ(trace, (std::vector<std::string>{"h24 m10", "h29 m-", "h29 m-", "h29 m-"}));
  const std::string bytes = printed();
  // A label takes 2 line ends for the top, 5 for the address block and 2 for the gap. The first
  // ANREDE1 is therefore at index 3 and the next one at 3 + 9 = 12.
  EXPECT_EQ(bytes, label(kMueller, 2, 2, 2) + label(kBernd, 2, 2, 2) + label(kMueller, 2, 2, 2));
  EXPECT_EQ(bytes.find('\f'), std::string::npos);
  auto lines = paper_lines(bytes);
  ASSERT_EQ(lines.size(), 28u);  // 3 labels of 9 lines, the head on line 28
  EXPECT_EQ(lines[3], "  Frau" + blanks(47)) << "first ANREDE1 on line 4";
  EXPECT_EQ(lines[12], "  Herrn" + blanks(46)) << "the next label 9 lines lower";
  EXPECT_EQ(lines[7], "  D   - 80331  München" + blanks(23)) << "town 4 lines under ANREDE1";
  expect_left_cleanly();
}

// Top margin, left margin and gap each from its own field: 1, 3 and 4.
TEST_F(Printout, LabelsTakeEachMarginFromItsOwnField) {
  select({kMueller, kBernd});
  // Three different numbers, so that two margins taken from each other's field would change the
  // bytes. Each label has 1 + 5 + 4 = 10 lines, which moves ANREDE1 from index 2 to index 12.
  print(ETIDRUCK, {kF10, '1', kEnter, '3', kEnter, '4', kEnter});
  const std::string bytes = printed();
  EXPECT_EQ(bytes, label(kMueller, 1, 3, 4) + label(kBernd, 1, 3, 4));
  auto lines = paper_lines(bytes);
  EXPECT_EQ(lines[2].substr(0, 7), "   Frau") << "ANREDE1 under one empty line";
  EXPECT_EQ(lines[12].substr(0, 8), "   Herrn") << "four empty lines, then one for the top";
}

TEST_F(Printout, LabelsWithoutTopAndGapFollowEachOther) {
  select({kMueller, kBernd});
  // The second field is left with Enter alone and keeps its 2, while the gap of -2 counts as 0. A
  // label is then just the 5 lines of its address block, and two of them make 10 line ends and 11
  // pieces.
  print(ETIDRUCK, {kF10, '0', kEnter, kEnter, '-', '2', kEnter});
  const std::string bytes = printed();
  EXPECT_EQ(bytes, label(kMueller, 0, 2, 0) + label(kBernd, 0, 2, 0));
  auto lines = paper_lines(bytes);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[5].substr(0, 7), "  D   -");
  EXPECT_EQ(lines[6].substr(0, 7), "  Herrn") << "the next ANREDE1 on the adjacent line";
  EXPECT_EQ(lines[10].substr(0, 7), "  A   -");
}

// ---- the list ----

// The four lines of a list entry as the entry table lays them out.
std::string entry(const Addr& a) {
  // Numbers are 9 wide with 2 decimals, so 12.5 becomes "    12.50". Unlike the letter, the list
  // keeps the surname at its full 30 characters, because joined puts the fields side by side
  // without trimming. The last line end is the empty line that closes the entry.
  auto num = [](double n) { return text::format_number(n, 9, 2); };
  return "\r\n" + w(a.idnr, 6) + " " + w(a.name1, 30) + " " + w(a.name2, 30) + " " +
         w(a.geschl, 1) + " " + a.gebdat.dmy() + " " + w(a.adrart, 3) + "\r\n" + w(a.strasse, 30) +
         " " + w(a.lkz, 3) + " " + w(a.plz, 6) + " " + w(a.ort, 30) + "\r\n" + w(a.alph1, 10) +
         " " + w(a.alph2, 10) + " " + num(a.num1) + " " + num(a.num2) + " " + a.dat1.dmy() + " " +
         a.dat2.dmy() + "\r\n";
}

std::vector<Addr> many(int n) {
  std::vector<Addr> out;
  for (int i = 1; i <= n; ++i) {
    // Odd numbers take the first address and even ones the second; the numbered IDNR and surname
    // make each entry different, so a skipped or repeated one shows up in the comparison.
    Addr a = i % 2 ? kMueller : kBernd;
    a.idnr = text::format_number(100 + i, 6, 0);
    a.name1 = "Name " + std::to_string(i);
    out.push_back(a);
  }
  return out;
}

TEST_F(Printout, ListEntryByteForByte) {
  select({kMueller, kBernd});
  bool returned = false;
  // The 'n' at the first page question settles it: the second question is not asked, and the trace
  // ends after two entries.
  auto trace = print(LSTDRUCK, {kF10, 'n'}, &returned);
  EXPECT_TRUE(returned);
  EXPECT_EQ(trace, (std::vector<std::string>{"h24 m10", "h28 m13"}));
  EXPECT_EQ(printed(),
            "\r\n000101 Müller" + blanks(24) + " Anna" + blanks(26) + " 1 07.03.60 PRI" +
                "\r\nHauptstr. 1" + blanks(19) + " D   80331  München" + blanks(23) +
                "\r\nKUNDE      " + blanks(10) + "     12.50     -3.00 31.12.24   .  .  " +
                "\r\n"
                "\r\n000102 " +
                blanks(30) + " Bernd" + blanks(25) + " 2   .  .   GES" + "\r\nRingweg 22" +
                blanks(20) + " A   1010   Wien" + blanks(26) + "\r\nLIEFERANT  B2" + blanks(8) +
                "      0.00      0.00   .  .     .  .  " + "\r\n");
  expect_left_cleanly();
}

struct ListCase {
  const char* name;
  int entries;
  std::vector<int> keys;  // after message 10
  int break_after;        // entries before the form feed, 0: none
  bool stops;             // the pause answered with another key
  std::vector<std::string> trace;
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ListPages : public Printout, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListPages, PageBreaksAndPauses) {
  const ListCase& c = GetParam();
  const auto addrs = many(c.entries);
  select(addrs);
  boot();
  probe().on_read = [this] { trace_.push_back(seen()); };
  keys({kF10});
  for (int k : c.keys) keys({k});
  ASSERT_TRUE(run(LSTDRUCK));
  std::string want;
  for (int i = 0; i < c.entries; ++i) {
    // The check stands before the entry is added: in the stopped case index 15 is the first entry
    // of page two, and nothing of it may be printed. The form feed after entry 15 is still
    // expected, because LSTDRUCK ejects the page before it pauses.
    if (c.stops && i == c.break_after) break;
    want += entry(addrs[static_cast<size_t>(i)]);
    if (i + 1 == c.break_after) want += "\f\r";
  }
  EXPECT_EQ(printed(), want);
  EXPECT_EQ(trace_, c.trace);
  expect_left_cleanly();
}

// Both page questions are message 13, and only the help record, 28 and then 11, tells them apart.
// The last entry is the pause after the 15th address, when 15 times 4 lines have made 60.
const std::vector<std::string> kPaged = {"h24 m10", "h28 m13", "h11 m13", "h27 m12"};

INSTANTIATE_TEST_SUITE_P(
    Selection, ListPages,
    ::testing::Values(
        // one form feed and one pause, after the 15th entry
        ListCase{"15_pages", 15, {kF10, kF10, kF10}, 15, false, kPaged},
        // the 16th starts the second page; no form feed at the end
        ListCase{"16_pages", 16, {kF10, kF10, kF10}, 15, false, kPaged},
        ListCase{"16_pages_stopped", 16, {kF10, kF10, 'n'}, 15, true, kPaged},
        ListCase{"16_continuous", 16, {'n'}, 0, false, {"h24 m10", "h28 m13"}},
        // the second question decides: no page breaks
        ListCase{
            "16_second_no", 16, {kF10, key::kEsc}, 0, false, {"h24 m10", "h28 m13", "h11 m13"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Printout, ListOf31PagesBreaksAfterEach15) {
  const auto addrs = many(31);
  select(addrs);
  // The first three F10 start the paged printout and the other two answer the pauses after entries
  // 15 and 30. The second break depends on ZAEHLER going back to 0 at the first; entry 31 stands
  // alone on the third page and gets no form feed.
  print(LSTDRUCK, {kF10, kF10, kF10, kF10, kF10});
  std::string want;
  for (int i = 0; i < 31; ++i) {
    want += entry(addrs[static_cast<size_t>(i)]);
    if (i == 14 || i == 29) want += "\f\r";
  }
  EXPECT_EQ(printed(), want);
}

// ---- count, messages 9 and 10 ----

struct Proc {
  const char* name;
  void (*proc)(Runtime&);
};
void PrintTo(const Proc& c, std::ostream* os) { *os << c.name; }

class EveryPrintout : public Printout, public ::testing::WithParamInterface<Proc> {};

TEST_P(EveryPrintout, EmptySelectionEndsAtMessage9) {
  select({kMueller});
  {
    // The record is marked through a second writer on the same table, and the block ends that
    // writer before the printout opens the file. The table then still holds a record but shows
    // none, which is the case ask_to_print detects by standing at the beginning after go_bottom.
    TableWriter t(dir(), "AUSWERT");
    t.mark_deleted();  // a deleted record does not count
  }
  bool returned = false;
  // Any key leaves message 9, and nothing else is asked. That no printer file exists afterwards
  // shows that the printout ended before its first line.
  auto trace = print(GetParam().proc, {'x'}, &returned);
  EXPECT_TRUE(returned);
  EXPECT_EQ(trace, (std::vector<std::string>{"h23 m9"}));
  EXPECT_FALSE(std::filesystem::exists(dir() / "DRUCKER.TXT"));
  expect_left_cleanly();
}

TEST_P(EveryPrintout, Message10ShowsTheCountAndOnlyF10Prints) {
  select(many(8));
  {
    TableWriter t(dir(), "AUSWERT");
    t.tables().go_to(3);
    t.mark_deleted();
  }
  std::string count;
  boot();
  // The count is picked off the screen while message 10 waits, since the variable AUS_END is
  // private to the printout and gone once it returns. Eight records less the deleted third make 7.
  probe().on_read = [this, &count] {
    trace_.push_back(seen());
    count = text_at(6, 20, 8);
  };
  keys({key::kEsc});
  ASSERT_TRUE(run(GetParam().proc));
  EXPECT_EQ(trace_, (std::vector<std::string>{"h24 m10"}));
  EXPECT_EQ(count, "M     7 ") << "the count in columns 21 to 26 of row 6";
  EXPECT_FALSE(std::filesystem::exists(dir() / "DRUCKER.TXT"));
  EXPECT_FALSE(rt().vars.logical(var::SPECIAL));
  expect_left_cleanly();
}

INSTANTIATE_TEST_SUITE_P(Selection, EveryPrintout,
                         ::testing::Values(Proc{"letters", BOGDRUCK}, Proc{"labels", ETIDRUCK},
                                           Proc{"list", LSTDRUCK}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a printer that cannot be reached ----

struct SinkCase {
  const char* name;
  void (*proc)(Runtime&);
  const char* setting;    // KONTAKTWART_DRUCKER
  std::vector<int> keys;  // up to the end of the printout
  std::vector<std::string> trace;
};
void PrintTo(const SinkCase& c, std::ostream* os) { *os << c.name; }

class FailingPrinter : public Printout, public ::testing::WithParamInterface<SinkCase> {};

// While the failure waits for its key the trace holds the bottom rows and
// the lines 5 to 8 of its window.
const std::string kBottom =
    "Der Drucker ist nicht erreichbar, der Druck ist abgebrochen. / "
    "Weiter mit beliebiger Taste ...";
// seen puts " | " before each of the rows 5 to 8. The reason is wrapped at 42 characters:
// "fehlt/DRUCKER.TXT: Datei oder Verzeichnis" has 41, so the next word starts a new row. The
// fourth row is blank, which is why the string ends with a bare separator.
const std::string kNoDir = kBottom +
                           " | Drucker nicht erreichbar: | fehlt/DRUCKER.TXT: Datei oder "
                           "Verzeichnis | nicht vorhanden | ";
// The bar before cat belongs to the printer setting and is not one of the separators. The first
// row is exactly 42 characters long, so it just fits; the command's "exit 3" opens the second row,
// and the remaining two are blank.
const std::string kExit3 = kBottom +
                           " | Drucker nicht erreichbar: |cat >/dev/null; | exit 3: Befehl endete "
                           "mit Status 3 |  | ";

// The failure is shown and waits for a key; the printout then ends: no
// pause that would call the sheet or page printed, no further sheet.
TEST_P(FailingPrinter, IsShownAndEndsThePrintout) {
  const SinkCase& c = GetParam();
  // Takes the place of the printer set by the fixture's constructor, and has to do so before the
  // boot.
  use_printer(make_print_sink(dir(), c.setting));
  select(many(16));
  boot();
  probe().on_read = [this] { trace_.push_back(seen()); };
  for (int k : c.keys) keys({k});
  ASSERT_TRUE(run(c.proc));
  EXPECT_EQ(trace_, c.trace);
  // A printout that read fewer keys than planned would pass its rest on to whatever reads next, so
  // the queue has to be empty here.
  EXPECT_EQ(term().pending(), 0u) << "every key read, none left for the menu";
  expect_left_cleanly();
  // Printer errors outside the printouts are shown on row 24 again.
  rt().printer.line("x");
  // Ending the job is part of the check: a command that fails reports its exit status only then,
  // while a file that cannot be opened is known at once.
  rt().printer.end_job();
  EXPECT_NE(row(24).find("Drucker nicht erreichbar"), std::string::npos);
}

// The cases reach the failure by different ways. A file that cannot be opened sets the job error
// during the first sheet or entry, so the loop breaks and finish shows the notice. With the
// failing command, single sheets and list pages learn of it in pause, which gives the notice in
// place of message 12; labels learn of it from to_screen after the loop. In each case the 'x' is
// the one key that the notice waits for.
INSTANTIATE_TEST_SUITE_P(
    Selection, FailingPrinter,
    ::testing::Values(SinkCase{"letters_no_directory",
                               BOGDRUCK,
                               "fehlt/DRUCKER.TXT",
                               {kF10, kF10, kEnter, kEnter, kEnter, 'x'},
                               {"h24 m10", "h25 m11", "h26 m-", "h26 m-", "h26 m-", kNoDir}},
                      SinkCase{"single_sheets_command_fails",
                               BOGDRUCK,
                               "|cat >/dev/null; exit 3",
                               {kF10, 'n', kEnter, kEnter, kEnter, 'x'},
                               {"h24 m10", "h25 m11", "h26 m-", "h26 m-", "h26 m-", kExit3}},
                      SinkCase{"labels_command_fails",
                               ETIDRUCK,
                               "|cat >/dev/null; exit 3",
                               {kF10, kEnter, kEnter, kEnter, 'x'},
                               {"h24 m10", "h29 m-", "h29 m-", "h29 m-", kExit3}},
                      SinkCase{"list_no_directory",
                               LSTDRUCK,
                               "fehlt/DRUCKER.TXT",
                               {kF10, 'n', 'x'},
                               {"h24 m10", "h28 m13", kNoDir}},
                      SinkCase{"list_pages_command_fails",
                               LSTDRUCK,
                               "|cat >/dev/null; exit 3",
                               {kF10, kF10, kF10, 'x'},
                               {"h24 m10", "h28 m13", "h11 m13", kExit3}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kw
