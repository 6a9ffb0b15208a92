// The salutation chooser: the texts each key derives from the surname, the
// key table beside page 1's key field and the window for texts of one's own.
#include "address/salutation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/address_fixture.h"

namespace kw {
namespace {

// Checks the salutation chooser from two sides. Two tests build a record by hand and call ANREDH
// and then ANREDE on it, comparing the stored texts and, over the whole key table, the screen. The
// third drives the full program with scripted keys and compares screens, colours and the saved
// record. Test literals are UTF-8 and the fields hold code page text, so values are converted on
// the way in and back again on the way out. A test that needs a second record closes the tables
// before building it.
class SalutationTest : public testing::AddressTest {
 protected:
  // One address in work area 1 with the given surname and key and the old
  // texts "alt 1" to "alt 3".
  void one_address(const std::string& name1, const std::string& key) {
    boot();
    Runtime& r = rt();
    // ANREDE is given no record: it works on the current record of the current work area. The area
    // chosen here and the record appended below must therefore still be current when a test calls
    // it.
    r.tables.select(1);
    r.tables.use("M01");
    r.tables.set_index(address::m01_index_files());
    r.tables.append_blank();
    // The surname may hold umlauts and is converted to the code page; the keys are plain ASCII and
    // go in as they are.
    r.tables.replace("NAME1", Value(text::from_utf8(name1)));
    r.tables.replace("ANRFLAG", Value(key));
    // Three different, non-blank old texts let a line left alone be told from one overwritten with
    // blanks: key "0" writes " " to ANREDE3, which reads back as "", while key "Q" leaves "alt 3".
    for (int i = 1; i <= 3; ++i)
      r.tables.replace("ANREDE" + std::to_string(i), Value("alt " + std::to_string(i)));
  }
  // Reads line i (1 to 3) of the current record. Trailing blanks are dropped, so a blank line
  // compares equal to "".
  std::string stored(int i) {
    return text::trim_right(text::to_utf8(rt().tables.get("ANREDE" + std::to_string(i)).text()));
  }
};

// What each key gives: the three texts, "N" standing for the surname
// without its trailing blanks; keys that derive nothing keep "alt 1" to
// "alt 3".
struct KeyCase {
  const char* key;
  const char* anrede1;
  const char* anrede2;
  const char* anrede3;
};
// The last two rows lie on either side of the digit range that standard_salutation tests: "-"
// sorts below "0" and "Q" above "9". Key "3" is the one digit that fills ANREDE3, and key "4" the
// one that uses no surname.
const KeyCase kKeys[] = {
    {"0", "Herrn", "Sehr geehrter Herr N,", ""},
    {"1", "Frau", "Sehr geehrte Frau N,", ""},
    {"2", "Fräulein", "Sehr geehrtes Fräulein N,", ""},
    {"3", "Herrn und Frau", "Sehr geehrte Frau N,", "Sehr geehrter Herr N,"},
    {"4", "Firma", "Sehr geehrte Damen und Herren,", ""},
    {"5", "Familie", "Sehr geehrte Familie N,", ""},
    {"6", "Herrn", "Lieber Herr N,", ""},
    {"7", "Frau", "Liebe Frau N,", ""},
    {"8", "Fräulein", "Liebes Fräulein N,", ""},
    {"9", "Familie", "Liebe Familie N,", ""},
    {"X", "alt 1", "alt 2", "alt 3"},  // the window, left with Enter
    {"x", "alt 1", "alt 2", "alt 3"},
    {" ", "alt 1", "alt 2", "alt 3"},
    {"Q", "alt 1", "alt 2", "alt 3"},
    {"-", "alt 1", "alt 2", "alt 3"},
};

// The surname put in for N, then cut at the field's 51 places as stored.
std::string with_name(std::string s, const std::string& n) {
  // The first capital N is the placeholder, and no words in kKeys put another one before it. Texts
  // without a comma, such as "Frau" or "alt 1", carry no surname and pass through unchanged, as
  // does the text of key "4", which has a comma but no N.
  const size_t at = s.find('N');
  if (at != std::string::npos && s.find(',') != std::string::npos) s.replace(at, 1, n);
  // The cut is made on the code page string, where a character is one byte. In UTF-8 the "ä" of
  // "Fräulein" takes two, and the cut would fall one character early. With the 30-character
  // surname key "5" gives 21 + 30 + 1 = 52 characters and loses just its comma.
  const std::string cp = text::from_utf8(s);
  return text::trim_right(text::to_utf8(cp.substr(0, std::min<size_t>(cp.size(), 51))));
}

// Every key with a blank, a short and a full-width (30 character)
// surname; in each case the screen afterwards is the one before the key
// table was shown.
TEST_F(SalutationTest, EveryKeyWithBlankShortAndFullSurname) {
  const std::vector<std::string> names = {"", "Berg", "Schmidt-Wagenknecht-Oberhauser"};
  for (const KeyCase& k : kKeys) {
    for (const std::string& n : names) {
      SCOPED_TRACE(std::string("key '") + k.key + "', surname '" + n + "'");
      one_address(n, k.key);
      // ANREDE does not return before the window's form is finished, so its input has to be queued
      // beforehand: one Enter for each of the three fields, leaving the stored texts as they are.
      if (k.key[0] == 'X' || k.key[0] == 'x') keys(key::kEnter, 3);
      // A copy of the visible page, taken after the record is set up and before ANREDH draws, so
      // that the later comparison covers the key table and, for "X" and "x", the window drawn over
      // it.
      const Page before = rt().screen.page(0);
      ANREDH(rt());
      EXPECT_NE(rt().screen.page(0), before) << "the key table is shown";
      ANREDE(rt());
      EXPECT_EQ(rt().screen.page(0), before) << "the key table is gone again";
      // All three queued Enters must be used up; a form that ended after fewer fields would leave
      // some over.
      EXPECT_EQ(term().pending(), 0u);
      EXPECT_EQ(stored(1), with_name(k.anrede1, n));
      EXPECT_EQ(stored(2), with_name(k.anrede2, n));
      EXPECT_EQ(stored(3), with_name(k.anrede3, n));
      // The next pass opens M01 in work area 1 again through one_address.
      rt().tables.close_all();
    }
  }
}

// The cases the table above computes, written out: no blank before the
// comma, and the end cut off past 51 characters.
TEST_F(SalutationTest, BlankSurnameAndTextsCutAtTheFieldWidth) {
  one_address("", "0");
  ANREDH(rt());
  ANREDE(rt());
  // The blank surname trims to nothing, so the comma directly follows the blank that ends "Sehr
  // geehrter Herr ".
  EXPECT_EQ(stored(2), "Sehr geehrter Herr ,");

  rt().tables.close_all();
  one_address("Schmidt-Wagenknecht-Oberhauser", "2");
  ANREDH(rt());
  ANREDE(rt());
  // 23 characters of words, 30 of surname and the comma make 54; the field keeps 51, so the final
  // "er," is lost.
  EXPECT_EQ(stored(2), "Sehr geehrtes Fräulein Schmidt-Wagenknecht-Oberhaus");

  rt().tables.close_all();
  one_address("Schmidt-Wagenknecht-Oberhauser", "3");
  ANREDH(rt());
  ANREDE(rt());
  // Both lines of key "3" just fit, comma included: 18 + 30 + 1 = 49 here and 19 + 30 + 1 = 50 for
  // ANREDE3.
  EXPECT_EQ(stored(2), "Sehr geehrte Frau Schmidt-Wagenknecht-Oberhauser,");
  EXPECT_EQ(stored(3), "Sehr geehrter Herr Schmidt-Wagenknecht-Oberhauser,");
}

// F4 on page 1: after the name group the key table stands beside the key
// field; key "x" opens the window over it with the stored texts; what is
// typed there is stored; then table and window are gone and the slot
// shows the new key.
TEST_F(SalutationTest, KeyTableAndIndividualWindowOnPage1) {
  berg();
  start();
  find_berg();
  fkey(4);
  push(key::kEnter, 2);  // surname, first name
  // No Enter follows: the key field is one character wide, and the next key typed already lands in
  // the window.
  term().type("x");
  term().type("Herrn");
  // The first Enter ends ANREDE 1, the second passes over ANREDE 2 untouched, so the test covers
  // an edited line and a kept one.
  push(key::kEnter, 2);
  term().type("Test");
  push(key::kEnter);
  push(key::kCtrlW);  // address group
  fkey(8);
  EXPECT_TRUE(run_module());
  // One screen per key read, which fixes the indexes used below: "x" is 9, "Herrn" 10 to 14, the
  // two Enters 15 and 16, "Test" 17 to 20, Enter 21, Ctrl-W 22 and F8 23. A key added or removed
  // above shifts every later index.
  ASSERT_EQ(shots.size(), 24u);
  // the key table, read of "x"
  EXPECT_SCREEN(shot(9),
                {"╔════════════════════════════════════════════╗           ╔═════════════════════╗",
                 "║      (c) KONTAKTWART Datentechnik╔═══════════════════════════════════════════╗",
                 "║            K O N T A K T W A R T ║       A N R E D E S C H L Ü S S E L       ║",
                 "║            Version 1.0           ║ X = Individuell                           ║",
                 "║   ╔══════════════════════════════║ 0 = Sehr geehrter Herr                    ║",
                 "║   ║ O P T I O N E N              ║ 1 = Sehr geehrte Frau                     ║",
                 "║   ║ ╔════════════════════════════║ 2 = Sehr geehrtes Fräulein                ║",
                 "║   ║ ║ N O T I Z E N              ║ 3 = Sehr geehrte Frau, Sehr geehrter Herr ║",
                 "║   ║ ║ ╔══════════════════════════║ 4 = Sehr geehrte Damen und Herren         ║",
                 "║   ║ ║ ║ T E L E F O N / T E L E X║ 5 = Sehr geehrte Familie                  ║",
                 "╚═══║ ║ ║ ╔════════════════════════║ 6 = Lieber Herr                           ║",
                 "    ║ ║ ║ ║ P E R S Ö N L I C H E  ║ 7 = Liebe Frau                            ║",
                 "    ║ ║ ║ ║ ╔══════════════════════║ 8 = Liebes Fräulein                       ║",
                 "    ║ ║ ║ ║ ║ A N S C H R I F T    ║ 9 = Liebe Familie                         ║",
                 "    ╚═║ ║ ║ ║ IDNR      [000001]   ╚═══════════════════════════════════════════╝",
                 "      ║ ║ ║ ║                                            ║",
                 "      ╚═║ ║ ║ Nachname  [Berg                          ] ║",
                 "        ║ ║ ║ Vorname   [Vera                          ] ║",
                 "        ╚═║ ║ Anrede    [1]                              ║",
                 "          ║ ║ Strasse   [Lindenweg 4                   ] ║",
                 "          ╚═║ Lkz/Plz   [D  -80331 ]                     ║",
                 "            ║ Ort       [München                       ] ║",
                 "            ╚════════════════════════════════════════════╝",
                 " Hilfe 3 oben",
                 " Hilfe 3 unten"});
  // the window, read of "H"
  EXPECT_SCREEN(shot(10),
                {"╔════════════════════════════════════════════╗           ╔═════════════════════╗",
                 "║      (c) KONTAKTWART Datentechnik╔═══════════════════════════════════════════╗",
                 "║            K O N T A K T W A R T ║       A N R E D E S C H L Ü S S E L       ║",
                 "║            Version 1.0           ║ X = Individuell                           ║",
                 "║   ╔══════════════════════════════║ 0 = Sehr geehrter Herr                    ║",
                 "║   ║ O P T I O N E N              ║ 1 = Sehr geehrte Frau                     ║",
                 "║   ║ ╔════════════════════════════║ 2 = Sehr geehrtes Fräulein                ║",
                 "║   ║ ║ N O T I Z E N              ║ 3 = Sehr geehrte Frau, Sehr geehrter Herr ║",
                 "║   ║ ║ ╔┌─────────────────────────────────────────────────────────────┐       ║",
                 "║   ║ ║ ║│ANREDE 1 :Frau                                               │       ║",
                 "╚═══║ ║ ║│ANREDE 2 :Sehr geehrte Frau Berg,                            │       ║",
                 "    ║ ║ ║│ANREDE 3 :                                                   │       ║",
                 "    ║ ║ ║└─────────────────────────────────────────────────────────────┘       ║",
                 "    ║ ║ ║ ║ ║ A N S C H R I F T    ║ 9 = Liebe Familie                         ║",
                 "    ╚═║ ║ ║ ║ IDNR      [000001]   ╚═══════════════════════════════════════════╝",
                 "      ║ ║ ║ ║                                            ║",
                 "      ╚═║ ║ ║ Nachname  [Berg                          ] ║",
                 "        ║ ║ ║ Vorname   [Vera                          ] ║",
                 "        ╚═║ ║ Anrede    [x]                              ║",
                 "          ║ ║ Strasse   [Lindenweg 4                   ] ║",
                 "          ╚═║ Lkz/Plz   [D  -80331 ]                     ║",
                 "            ║ Ort       [München                       ] ║",
                 "            ╚════════════════════════════════════════════╝",
                 " Hilfe 3 oben",
                 " Hilfe 3 unten"});
  // Row 8, column 9 is the window's upper left corner. The end column is not included, so 9 to 12
  // gives three values.
  EXPECT_EQ(testing::row_attrs(shot(10), 8, 9, 12), "09 09 09") << "window in FARBE5";
  // The field starts at column 20 because the frame and "ANREDE 1 :" take the 11 columns from 9
  // on.
  EXPECT_EQ(testing::row_attrs(shot(10), 9, 20, 23), "0B 0B 0B") << "its fields in FARBE6";
  // the address group after the window
  EXPECT_SCREEN(shot(22),
                {"╔════════════════════════════════════════════╗           ╔═════════════════════╗",
                 "║      (c) KONTAKTWART Datentechnik          ║           ║ *** S T A T U S *** ║",
                 "║            K O N T A K T W A R T           ║           ║  AKTIVER ZWEIG   :  ║",
                 "║            Version 1.0                     ║           ║  DATENPFLEGE        ║",
                 "║   ╔════════════════════════════════════════════╗       ║  VORIGER ZWEIG   :  ║",
                 "║   ║ O P T I O N E N                            ║       ║  KEINER             ║",
                 "║   ║ ╔════════════════════════════════════════════╗     ╚═════════════════════╝",
                 "║   ║ ║ N O T I Z E N                              ║",
                 "║   ║ ║ ╔════════════════════════════════════════════╗",
                 "║   ║ ║ ║ T E L E F O N / T E L E X                  ║",
                 "╚═══║ ║ ║ ╔════════════════════════════════════════════╗",
                 "    ║ ║ ║ ║ P E R S Ö N L I C H E   D A T E N          ║",
                 "    ║ ║ ║ ║ ╔════════════════════════════════════════════╗",
                 "    ║ ║ ║ ║ ║ A N S C H R I F T                          ║",
                 "    ╚═║ ║ ║ ║ IDNR      [000001]         Adressart [KUN] ║",
                 "      ║ ║ ║ ║                                            ║",
                 "      ╚═║ ║ ║ Nachname  [Berg                          ] ║",
                 "        ║ ║ ║ Vorname   [Vera                          ] ║",
                 "        ╚═║ ║ Anrede    [x]                              ║",
                 "          ║ ║ Strasse   [Lindenweg 4                   ] ║",
                 "          ╚═║ Lkz/Plz   [D  -80331 ]                     ║",
                 "            ║ Ort       [München                       ] ║",
                 "            ╚════════════════════════════════════════════╝",
                 " Hilfe 3 oben",
                 " Hilfe 3 unten"});

  // The key is stored as typed, in lower case; ANREDE accepts both forms and does not write the
  // field.
  EXPECT_EQ(field("M01", 1, "ANRFLAG"), "x");
  EXPECT_EQ(field("M01", 1, "ANREDE1"), "Herrn");
  // Still the text that was there before: key "x" derives nothing, and this line was left with
  // Enter alone.
  EXPECT_EQ(field("M01", 1, "ANREDE2"), "Sehr geehrte Frau Berg,");
  EXPECT_EQ(field("M01", 1, "ANREDE3"), "Test");
}

}  // namespace
}  // namespace kw
