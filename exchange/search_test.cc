// The search, the duplicate finder and the sender import through the
// subcommands, on small tables written for each case.
#include "exchange/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>

#include "address/layout.h"
#include "exchange/duplicates.h"
#include "exchange/exchange.h"
#include "exchange/sender.h"
#include "runtime/table/scan.h"
#include "runtime/table/tables.h"
#include "runtime/text/phonetic.h"
#include "tests/support/command_fixture.h"
#include "tests/support/files.h"

namespace kw::testing {
namespace {

using namespace kw::literals;

// One address: the fields given (UTF-8), the others blank.
using Row = std::vector<std::pair<std::string, std::string>>;

// Two lists of pairs alike in every field, in the same order.
void expect_same_pairs(const std::vector<exchange::DuplicatePair>& got,
                       const std::vector<exchange::DuplicatePair>& want) {
  // A fatal assertion: it leaves this helper before the loop, which would otherwise index past the
  // end of the shorter list. It returns from the helper only, so the calling test goes on after
  // it.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Puts the index of the pair into the message of a failure below it; without it five like
    // comparisons in a long list would not say which pair differs.
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].a, want[i].a);
    EXPECT_EQ(got[i].b, want[i].b);
    EXPECT_EQ(got[i].signals, want[i].signals);
    EXPECT_EQ(got[i].same_spelling, want[i].same_spelling);
    EXPECT_EQ(got[i].score, want[i].score);
  }
}

// The rows of a test are written into table M01 of the test's own directory, then the subcommands
// are run on that directory and their status, output and error text compared. Record numbers and
// IDNR run alike in a fresh table, so the tests use one for the other: go_to(6) reaches address
// 000006.
class SearchTest : public SubcommandTest {
 protected:
  // The addresses numbered 000001, 000002, ... in this order.
  void addresses(const std::vector<Row>& rows) {
    // The writer lives to the end of this method, so it is gone before a test runs a subcommand.
    // The count starts at 0 with each call: a second call in one test would give out 000001 again.
    TableWriter w(dir(), "M01");
    int n = 0;
    for (const auto& r : rows) {
      char id[16];
      // Six digits with leading zeros, as 7 becomes "000007". numbers() and the texts expected by
      // the tests rely on this width.
      std::snprintf(id, sizeof id, "%06d", ++n);
      w.append().set("IDNR", Value(std::string(id)));
      for (const auto& [field, value] : r) {
        // GEBDAT is a date field and takes a Date, made from the digits as stored in a DBF
        // ("19600201"). The other values are text, turned from the UTF-8 of this source into the
        // program's own character set before they are stored.
        if (field == "GEBDAT")
          w.set(field, Value(Date::from_dbf(value)));
        else
          w.set(field, Value(text::from_utf8(value)));
      }
    }
  }
  // The numbers at the start of each output line.
  static std::vector<std::string> numbers(const std::string& out) {
    // For the plain list only, where a line opens with its six-digit number. CSV or vCard output
    // would give pieces of other text. Empty output gives an empty list.
    std::vector<std::string> ids;
    std::size_t at = 0;
    while (at < out.size()) {
      std::size_t nl = out.find('\n', at);
      ids.push_back(out.substr(at, 6));
      // A last line without a line end also ends the loop: at is then set to the size of the
      // output, not to npos + 1, which would wrap to 0 and start over.
      at = nl == std::string::npos ? out.size() : nl + 1;
    }
    return ids;
  }
};

// The addresses are chosen to pull against each other: Mayer and Meyr sound like "meier" while
// Meister does not; Müller stands once as the whole surname and once after a hyphen; Meyr has one
// e-mail address in MAILKZ and another in a note line. The sixth is live unless a test marks it
// deleted, and tests that add an address expect it as 000007.
const std::vector<Row> kPeople = {
    /*1*/ {{"NAME1", "Müller"},
           {"NAME2", "Hans"},
           {"STRASSE", "Hauptstraße 1"},
           {"PLZ", "80331"},
           {"ORT", "München"},
           {"TEL1", "089 123456"},
           {"MAILKZ", "hans@example.org"}},
    /*2*/
    {{"NAME1", "Mayer"}, {"NAME2", "Anna"}, {"ORT", "Berlin"}, {"TEL1", "030/998877"}},
    /*3*/
    {{"NAME1", "Meyr"},
     {"NAME2", "Otto"},
     {"ORT", "Hamburg"},
     {"MAILKZ", "otto@meyr.de"},
     {"NOTIZ2", "EMAIL: otto.meyr@eine-lange-domain.de"}},
    /*4*/
    {{"NAME1", "Schulze-Müller"}, {"NAME2", "Karl"}, {"ORT", "Köln"}, {"TEL2", "0221 5555"}},
    /*5*/
    {{"NAME1", "Meister"}, {"NAME2", "Hans"}, {"ORT", "Berlin"}, {"NOTIZ1", "Kunde seit 1990"}},
    /*6*/ {{"NAME1", "Müller"}, {"NAME2", "Gelöscht"}, {"ORT", "München"}},
};

// One query with its expected answer. The order in want counts, since the lists are compared as
// they stand; an empty want stands for the whole "nothing found" answer, not for "do not check".
struct SearchCase {
  const char* name;
  std::vector<std::string> query;
  std::vector<std::string> want;  // numbers in the order listed; none: exit 1
};

class SearchCases : public SearchTest, public ::testing::WithParamInterface<SearchCase> {};

// Address 6 is marked deleted through a second writer in a block of its own, so that writer is
// destroyed before the search opens the table. Address 6 is also a Müller in München: if deleted
// records were read, the "mueller" cases would list it too, not just the case "deleted".
TEST_P(SearchCases, FindsTheAddressesBestFirst) {
  addresses(kPeople);
  {
    TableWriter w(dir(), "M01");
    // The record number, not the IDNR; both are 6 because the rows were appended to an empty table
    // in order.
    w.tables().go_to(6);
    w.mark_deleted();
  }
  const SearchCase& c = GetParam();
  std::vector<std::string> args = {"suche"};
  args.insert(args.end(), c.query.begin(), c.query.end());
  Result r = cmd(args);
  // Nothing found is an answer of its own: status 1, not a byte on the output, so that a program
  // reading it sees an empty list, and the message on the error output.
  if (c.want.empty()) {
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Keine Adresse gefunden.\n");
  } else {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(numbers(r.out), c.want) << r.out;
  }
}

// Two addresses that match equally well come in the order of their names: for "hans" neither is a
// whole surname, so Meister (5) stands before Müller (1). "089123456" is found because the digits
// of "089 123456" start with it, while "123456" does not start the number but does start a word of
// the field. "mayer" stops at address 2: with a folded match there, Meyr, which only sounds alike,
// is left out.
INSTANTIATE_TEST_SUITE_P(Queries, SearchCases,
                         ::testing::Values(
                             // the whole surname first, then the start of a word (after a hyphen)
                             SearchCase{"mueller", {"mueller"}, {"000001", "000004"}},
                             SearchCase{"muller", {"muller"}, {"000001", "000004"}},
                             SearchCase{"MUELLER_capitals", {"MÜLLER"}, {"000001", "000004"}},
                             SearchCase{"Muller", {"Muller"}, {"000001", "000004"}},
                             // by sound only when nothing matches folded
                             SearchCase{"meier_by_sound", {"meier"}, {"000002", "000003"}},
                             SearchCase{"mayer_folded_only", {"mayer"}, {"000002"}},
                             SearchCase{"meier_with_first_name", {"meier", "otto"}, {"000003"}},
                             // several words narrow
                             SearchCase{"hans", {"hans"}, {"000005", "000001"}},
                             SearchCase{"hans_berlin", {"hans", "berlin"}, {"000005"}},
                             SearchCase{"hans_berlin_one_argument", {"Hans Berlin"}, {"000005"}},
                             // telephone with and without blanks, first and second number
                             SearchCase{"phone_blanks", {"089", "123456"}, {"000001"}},
                             SearchCase{"phone_one_word", {"089123456"}, {"000001"}},
                             SearchCase{"phone_end", {"123456"}, {"000001"}},
                             SearchCase{"phone_slash_typed_plain", {"030998877"}, {"000002"}},
                             SearchCase{"second_phone", {"0221 5555"}, {"000004"}},
                             SearchCase{"post_code", {"80331"}, {"000001"}},
                             // e-mail in MAILKZ and in an EMAIL: note line, notes
                             SearchCase{"mailkz", {"hans@example"}, {"000001"}},
                             SearchCase{"email_note_line", {"otto.meyr@eine"}, {"000003"}},
                             SearchCase{"note", {"kunde"}, {"000005"}},
                             // not the middle of a word, not a deleted address
                             SearchCase{"middle_of_word", {"ller"}, {}},
                             SearchCase{"deleted", {"geloscht"}, {}},
                             SearchCase{"nothing", {"zzz"}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The table searched in parts side by side, one record each: the same
// output as in one piece, also where a part before the first folded match
// found addresses by sound only, which then do not count.
TEST_F(SearchTest, PartsSideBySideAsOnePiece) {
  // The first four surnames have one sound and four spellings, so a query for one spelling gives a
  // folded match in a single part and matches by sound in others. Schmidt is there for "hans" and
  // must stay out of the answers by sound.
  addresses({{{"NAME1", "Meier"}, {"NAME2", "Hans"}, {"ORT", "Bonn"}},
             {{"NAME1", "Maier"}, {"NAME2", "Anna"}, {"MAILKZ", "anna@maier.de"}},
             {{"NAME1", "Mayer"}, {"NAME2", "Hans"}, {"ORT", "Bonn"}},
             {{"NAME1", "Meyer"}, {"NAME2", "Otto"}, {"MAILKZ", "otto@meyer.de"}},
             {{"NAME1", "Schmidt"}, {"NAME2", "Hans"}}});
  {
    TableWriter w(dir(), "M01");
    // Record 4, Meyer, sounds like the queries and has an e-mail address, so it would show in the
    // lists by sound if one of the parts did not pass over deleted records.
    w.tables().go_to(4);
    w.mark_deleted();
  }
  // Here an empty want means that the numbers are not checked, as for the mutt and CSV output,
  // which numbers() cannot read. The two runs are compared with each other in any case.
  struct Case {
    std::vector<std::string> query;
    std::vector<std::string> want;
  };
  // For "mair" the kinds of match are equal, so the names decide: Maier (2), Mayer (3), Meier (1).
  // The order of the table would be 1, 2, 3, so parts merely joined one after the other would fail
  // here.
  const Case cases[] = {
      {{"mayer"}, {"000003"}},                     // folded in part 3, sound in 1 and 2
      {{"mair"}, {"000002", "000003", "000001"}},  // by sound in every part
      {{"hans"}, {"000003", "000001", "000005"}},
      {{"--mutt", "mair"}, {}},
      {{"--format", "csv", "mair"}, {}},
      {{"zzz"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"suche"};
    args.insert(args.end(), c.query.begin(), c.query.end());
    SCOPED_TRACE(args[1]);
    const Result whole = cmd(args);
    // The search is called directly because the cut into parts is its last argument; the cmd()
    // call above leaves it at the default. Output and error text are caught in the same way for
    // both, so they can be compared byte by byte.
    const Result parts = captured([&](std::FILE* out, std::FILE* err) {
      return exchange::run_search(dir(), args, out, err, {1, 5});
    });
    EXPECT_EQ(parts.status, whole.status);
    EXPECT_EQ(parts.out, whole.out);
    EXPECT_EQ(parts.err, whole.err);
    // Checking the undivided run is enough: the output of the parts has just been compared with
    // it.
    if (!c.want.empty()) {
      EXPECT_EQ(numbers(whole.out), c.want) << whole.out;
    }
  }
}

// The match as the words of the search say it, on the fields read as
// texts: each field folded whole, each word looked for in it, each name
// word coded whole.
namespace plain {

// Says where a word begins: a place counts when the byte before it is none of these. Bytes from
// 80h up count as letters, so an accented letter that folding leaves alone does not split a word.
// The argument is unsigned because a plain char of 80h or more may be negative and would fail the
// last test.
bool word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
}

// At least one digit and otherwise only digits and the signs of telephone numbers: "030/998877",
// "+49" and "2." are numbers, "-" and "o2" are not. match() joins neighbouring words of this kind
// into one number, so a word wrongly accepted here would change how its neighbours are read as
// well.
bool number_word(std::string_view w) {
  bool digit = false;
  for (char c : w) {
    if (c >= '0' && c <= '9')
      digit = true;
    else if (!std::strchr("+-/().", c))
      return false;
  }
  return digit;
}

// Makes numbers written differently comparable: "030/998877" and "030 998877" both give
// "030998877".
std::string digits_of(std::string_view s) {
  std::string d;
  for (char c : s)
    if (c >= '0' && c <= '9') d += c;
  return d;
}

// At the start of a word of hay (anywhere when w starts with no letter or
// digit).
bool starts_word(const std::string& w, const std::string& hay) {
  // An empty word would otherwise be found in any text: find() gives position 0 at once, and the
  // terminating NUL read as w[0] is no word character.
  if (w.empty()) return false;
  // A hit inside a word does not end the loop, for a later one may stand at a word start: "e" in
  // "bee e" is refused at 1 and 2 and accepted at 4. Going on by one byte also tries hits that
  // overlap. A word starting with a sign, like "@example", counts wherever it stands, since such a
  // word seldom follows a blank.
  for (std::size_t p = hay.find(w); p != std::string::npos; p = hay.find(w, p + 1))
    if (!word_char(static_cast<unsigned char>(w[0])) || p == 0 ||
        !word_char(static_cast<unsigned char>(hay[p - 1])))
      return true;
  return false;
}

// The name is cut at blanks and hyphens and each piece coded by itself, so "meier" reaches the
// first half of "Maier-Lüdenscheidt". The sounds must be equal as a whole; one being the start of
// the other is not enough.
bool sounds_like(const std::string& sound, const std::string& name) {
  // A number has no sound, and match() passes an empty one for it. Without this line it would
  // equal the code of any name word that gives no sound, such as one made of signs.
  if (sound.empty()) return false;
  // Starts with one empty piece, so back() is valid at the first letter. Two blanks in a row or a
  // leading hyphen leave empty pieces, which the loop below passes over.
  std::vector<std::string> words(1);
  for (char c : name) {
    if (c == ' ' || c == '-')
      words.emplace_back();
    else
      words.back() += c;
  }
  for (const auto& w : words)
    if (!w.empty() && text::koelner_phonetik(w) == sound) return true;
  // The name as a whole is tried too, for a query typed with a hyphen, which stays one word:
  // "schulze-müller" equals neither half. With a single piece the whole has been compared already,
  // or is empty.
  return words.size() > 1 && text::koelner_phonetik(name) == sound;
}

// The yardstick for Query::match(). It takes the query apart, tests the words in turn and keeps
// three findings: all of them folded, one of them the whole surname, all of them folded or by
// sound. Being slow does not matter here; what counts is that it shares neither the byte tables
// nor the wide comparisons of the search.
exchange::Match match(const std::vector<std::string>& query, const exchange::Person& p,
                      bool sound) {
  std::vector<std::string> words;
  for (const auto& q : query) {
    std::string w;
    // The blank added at the end closes the last word, so no copy of the push is needed after the
    // loop. One argument "hans otto" and two arguments give the same list of words.
    for (char c : q + " ") {
      if (c == ' ' || c == '\t') {
        if (!w.empty()) words.push_back(w);
        w.clear();
      } else {
        w += c;
      }
    }
  }
  // The fifteen fields searched, eight and the seven note lines. A field left out here but read by
  // the search, or the other way round, would show as a difference between the two.
  const std::string fields[] = {p.name1,    p.name2,    p.strasse,  p.plz,      p.ort,
                                p.tel1,     p.tel2,     p.mailkz,   p.notes[0], p.notes[1],
                                p.notes[2], p.notes[3], p.notes[4], p.notes[5], p.notes[6]};
  // Each field is folded by itself, so a word can never be found across the border of two fields.
  auto anywhere = [&](const std::string& w) {
    for (const auto& f : fields)
      if (starts_word(w, text::folded(f))) return true;
    return false;
  };
  // The first and third start true and are lost with the first word that fails; the second starts
  // false and is won by any one word. For "hans müller" the second word sets it, whatever the
  // order.
  bool all = true, whole = false, by_sound = true;
  // No step in the loop head: a run of numbers takes several words at once and any other word
  // takes one, so each branch moves i on itself.
  for (std::size_t i = 0; i < words.size();) {
    bool hit;
    std::string sound_of;
    if (number_word(words[i])) {
      std::string digits;
      bool parts = true;
      // The whole run is consumed even when one part has failed, as its digits are still needed
      // for the telephone test. Parts are looked for in the searched fields with their signs, the
      // joined digits in the two telephones only.
      for (; i < words.size() && number_word(words[i]); ++i) {
        digits += digits_of(words[i]);
        parts = parts && anywhere(text::folded_utf8(words[i]));
      }
      // rfind(digits, 0) == 0 asks whether the number starts with the digits. {"089", "123456"}
      // gives "089123456", which "089 123456" starts with. {"123456"} fails that but passes as a
      // part, for it starts a word of TEL1. digits is never empty here, since number_word() asks
      // for a digit.
      hit = digits_of(p.tel1).rfind(digits, 0) == 0 || digits_of(p.tel2).rfind(digits, 0) == 0 ||
            parts;
    } else {
      // From here on the word is in the character set of the fields, which folding and coding
      // expect. The number branch can stay with UTF-8 because its words are plain ASCII.
      const std::string cp = text::from_utf8(words[i++]);
      hit = anywhere(text::folded(cp));
      // Compared folded and with the whole of NAME1: "müller" fits "Mueller" but not
      // "Schulze-Müller". It decides between the two folded answers only; a word that fails
      // elsewhere still rules them out.
      whole = whole || text::folded(p.name1) == text::folded(cp);
      sound_of = text::koelner_phonetik(cp);
    }
    all = all && hit;
    // A word may be met folded in any field or by sound in the two names, so "meir hans" passes
    // with a Meier whose first name is Hans. A number has no sound and must be found as it stands.
    by_sound =
        by_sound && (hit || sounds_like(sound_of, p.name1) || sounds_like(sound_of, p.name2));
  }
  // Without words nothing has made all false, and every address would count as found.
  if (words.empty()) return exchange::Match::None;
  // Folded comes before sound: an address with both is reported by the better kind. Only the last
  // answer depends on the sound argument.
  if (all) return whole ? exchange::Match::Surname : exchange::Match::WordStart;
  return sound && by_sound ? exchange::Match::Sound : exchange::Match::None;
}

}  // namespace plain

// The search reads the stored bytes without folding the fields: on
// generated addresses full of umlauts, "ae" and "ß" spelt out, hyphens,
// signs and NULs, its answer is the plain one for every query, in a CP437
// table and read as Windows ANSI.
TEST(SearchMatch, StoredBytesAsThePlainTest) {
  TempDir dir("kw-match");
  // The pieces are picked for the places where reading byte by byte can go wrong: umlauts as one
  // character and spelt out, ß beside "ss", an "e" standing alone that may come to follow a, o or
  // u from the piece before, signs at the start and end of a word, and numbers with different
  // signs.
  const std::vector<std::string> pieces = {"Müller",
                                           "Mueller",
                                           "MÜLLER",
                                           "Muller",
                                           "Meier",
                                           "Mayr",
                                           "Meyr",
                                           "Maier-Lüdenscheidt",
                                           "Schulze-Müller",
                                           "Straße",
                                           "Strasse",
                                           "Weiß",
                                           "weiss",
                                           "Hans",
                                           "Otto",
                                           "Anna",
                                           "Ärger",
                                           "Aerger",
                                           "Öl",
                                           "Oel",
                                           "ue",
                                           "e",
                                           "ee",
                                           "aee",
                                           "Bauer",
                                           "Goethe",
                                           "Jürgen",
                                           "Juergen",
                                           "Heinz-Otto 2.",
                                           "(Meier)",
                                           "2.Meier",
                                           "Ça",
                                           "café",
                                           "O'Neil",
                                           "-x",
                                           "x-",
                                           "@",
                                           "a@b.de",
                                           "hans@example.org",
                                           "089 123456",
                                           "030/998877",
                                           "+49 221 5555",
                                           "0221-5555",
                                           "1990",
                                           "80331",
                                           "Hamburg",
                                           "Köln",
                                           "Koeln",
                                           "Zürich",
                                           "EMAIL: otto@meyr.de",
                                           "Hoffmann",
                                           "Nolte",
                                           "ßen",
                                           "Sauer"};
  // The empty separator glues two pieces together, so that queries also meet their text in the
  // middle of a word; the double blank leaves an empty piece between two name words.
  const char* const seps[] = {" ", "-", "", ".", "/", "  "};
  const std::vector<std::string_view> cols = {"IDNR",   "NAME1",  "NAME2",  "STRASSE",
                                              "PLZ",    "ORT",    "TEL1",   "TEL2",
                                              "MAILKZ", "NOTIZ1", "NOTIZ2", "NOTIZ7"};
  // Byte widths in the order of cols; the two lists must be changed together, as one index runs
  // through both.
  const std::size_t widths[] = {6, 30, 30, 30, 6, 30, 30, 30, 30, 40, 40, 40};
  // The sequence of mt19937 for a given seed is laid down by the C++ standard. With plain
  // remainders instead of the library's distributions, whose results may vary, each run builds the
  // same table and a failure can be repeated.
  std::mt19937 rng(23);
  std::vector<std::vector<Value>> rows;
  for (int n = 1; n <= 1500; ++n) {
    std::vector<Value> row;
    char id[8];
    std::snprintf(id, sizeof id, "%06d", n);
    row.emplace_back(std::string(id));
    for (std::size_t c = 1; c < cols.size(); ++c) {
      std::string v;
      // No piece up to three: about a quarter of the fields stay blank, which tests fields that
      // consist of trailing blanks alone.
      for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
        if (!v.empty()) v += seps[rng() % 6];
        v += text::from_utf8(pieces[rng() % pieces.size()]);
      }
      // Cut after the conversion, so an umlaut counts as one byte. The cut may fall inside a word
      // or between "u" and "e", which puts half of a spelt-out umlaut at the very end of a field.
      row.emplace_back(v.substr(0, widths[c]));
    }
    // A surname filling its field up to a "u", the first name after it
    // starting with "E": the fields are read apart.
    if (n % 10 == 0) {
      // 27 and 3 make 30, the full width of NAME1, with no blank before the next field. Read
      // across the border, the "E" of Ebert would be taken for the second half of a spelt-out
      // umlaut and fold away, and the query "ebert" would miss the address.
      row[1] = Value(std::string(27, 'X') + "bau");
      row[2] = Value(std::string("Ebert"));
    }
    rows.push_back(std::move(row));
  }
  Tables::create(dir / "M01.DBF", address::m01_fields());
  {
    Tables t(dir.path());
    t.use("M01");
    t.append_records(cols, rows);
    // The table must be closed before its bytes are read straight from the file below.
    t.close_all();
  }
  // Some bytes within the fields made NULs, "e" or "ß".
  std::string bytes = read_bytes(dir / "M01.DBF");
  // Length of the header and of one record, two bytes each with the lower first. Without the casts
  // a byte of 80h or more could be extended with its sign and spoil the sum.
  const std::size_t head =
      static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
  const std::size_t reclen =
      static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
  // Every third record gets one byte. The offset runs from 1 to reclen - 1: byte 0 of a record is
  // its deletion mark and must stay as it is. The planted byte may land in any field, also at a
  // border between two.
  for (std::size_t r = 0; r < rows.size(); r += 3) {
    // E1h is ß in CP437 but á in Windows ANSI, so the same planted byte folds to two letters in
    // the first round and is another letter in the second.
    const char planted[] = {'\0', 'e', '\xE1', '-'};
    bytes[head + r * reclen + 1 + rng() % (reclen - 1)] = planted[rng() % 4];
  }
  // A NUL after some surnames, before the blanks.
  const ScanField name1 = *TableScan::open(dir.path(), "M01", posix_file_system()).field("NAME1");
  for (std::size_t r = 1; r < rows.size(); r += 5) {
    // The length of the surname is also the place of the first blank after it. With a surname as
    // wide as the field there is no such blank, and the NUL would fall into the next field; the
    // test below leaves that one out.
    const std::size_t end = rows[r][1].text().size();
    if (end < name1.width) bytes[head + r * reclen + name1.at + end] = '\0';
  }
  // One-letter and two-letter queries such as "s", "ss" and "e" meet ß and dropped "e"s at their
  // first byte, where the choice of starting bytes matters most. "sen" must not be found in "ßen",
  // which folds to "ssen" and has it in the middle. "mair" and "hofman" are spelt like none of the
  // pieces and lead to answers by sound.
  const std::vector<std::vector<std::string>> queries = {{"mueller"},
                                                         {"muller"},
                                                         {"MÜLLER"},
                                                         {"ller"},
                                                         {"strasse"},
                                                         {"straße"},
                                                         {"ss"},
                                                         {"s"},
                                                         {"weis"},
                                                         {"weiss"},
                                                         {"e"},
                                                         {"ee"},
                                                         {"u"},
                                                         {"ue"},
                                                         {"aer"},
                                                         {"ar"},
                                                         {"ol"},
                                                         {"oel"},
                                                         {"meier"},
                                                         {"mair"},
                                                         {"meir", "hans"},
                                                         {"hans", "otto"},
                                                         {"hans otto"},
                                                         {"@"},
                                                         {"@example"},
                                                         {"-x"},
                                                         {".de"},
                                                         {"089", "123456"},
                                                         {"089123456"},
                                                         {"0221"},
                                                         {"5555"},
                                                         {"+49"},
                                                         {"2."},
                                                         {"(meier)"},
                                                         {"goethe"},
                                                         {"gothe"},
                                                         {"jurgen"},
                                                         {"cafe"},
                                                         {"ça"},
                                                         {"o'neil"},
                                                         {"zzz"},
                                                         {"80331"},
                                                         {"1990"},
                                                         {"koln"},
                                                         {"nolte"},
                                                         {"hofman"},
                                                         {"noelte", "otto"},
                                                         {"lüdenscheidt"},
                                                         {"sa"},
                                                         {"sen"},
                                                         {"ebert"},
                                                         {"sauer"}};
  // Counts the plain answers, with the values of Match as places; a fifth value there would need a
  // longer array.
  int kinds[4] = {};
  for (uint8_t lang : {uint8_t(0x01), uint8_t(0x57)}) {
    // Only the mark of the code page changes, the records keep their bytes. A byte above 7Fh then
    // reads as another character, and both sides have to follow: the plain one through the
    // converted fields, the search through its table of bytes.
    bytes[29] = static_cast<char>(lang);
    write_bytes(dir / "M01.DBF", bytes);
    SCOPED_TRACE(lang);
    TableScan scan = TableScan::open(dir.path(), "M01", posix_file_system());
    const exchange::PersonFields fields(scan);
    // Read 256 bits at a time where the processor can, 128, and byte by
    // byte.
    std::vector<exchange::Query> prepared[3];
    // On a processor without AVX2 the first width cannot bring its own path into play, so the test
    // covers the widths the machine offers.
    const int widest[3] = {256, 128, 0};
    for (int w = 0; w < 3; ++w)
      for (const auto& q : queries) {
        prepared[w].emplace_back(q);
        // use() must come before match() and belongs to one table: places of the fields and
        // readings of the bytes are taken from this scan, so the queries are made anew for each
        // code page. The query may move as the vector grows, for its terms name their words by
        // index and not by address.
        prepared[w].back().use(scan, fields, widest[w]);
      }
    int differ = 0;
    exchange::Person p;
    while (scan.next()) {
      exchange::read_person(scan, fields, p);
      // Both with and without sound, because a record that matches by sound must give None when
      // sound is not asked for.
      for (std::size_t k = 0; k < queries.size(); ++k)
        for (bool sound : {false, true}) {
          // Worked out once and held against the three widths, so a difference in one of them
          // points to that width's code.
          const exchange::Match want = plain::match(queries[k], p, sound);
          ++kinds[static_cast<int>(want)];
          for (int w = 0; w < 3; ++w) {
            const exchange::Match got = prepared[w][k].match(scan.record(), sound);
            // differ goes up only when the answers differ, as && stops before it otherwise. The
            // first ten are printed with their record, the rest just counted, so that a general
            // error does not flood the log.
            if (got != want && ++differ <= 10)
              ADD_FAILURE() << "record " << scan.recno() << " query " << queries[k][0] << " sound "
                            << sound << " bits " << widest[w] << ": " << int(got) << ", plainly "
                            << int(want) << "\n"
                            << text::to_utf8(p.name1) << " | " << text::to_utf8(p.name2) << " | "
                            << text::to_utf8(p.strasse) << " | " << text::to_utf8(p.ort);
          }
        }
    }
    EXPECT_EQ(differ, 0);
  }
  // Every kind of answer came up, each many times.
  for (int k : kinds) EXPECT_GT(k, 100);
}

TEST_F(SearchTest, MailProgramFormatsAndExitStatus) {
  addresses(kPeople);
  // mutt: a free line, then e-mail TAB name TAB other, one line per e-mail.
  Result r = cmd({"suche", "--mutt", "meyr"});
  EXPECT_EQ(r.status, 0);
  // One address gives two lines, MAILKZ first and then the note line, and the heading counts
  // e-mail addresses, not people. The third column holds the town.
  EXPECT_EQ(r.out,
            "KONTAKTWART: 2 E-Mail-Adressen\n"
            "otto@meyr.de\tOtto Meyr\tHamburg\n"
            "otto.meyr@eine-lange-domain.de\tOtto Meyr\tHamburg\n");
  r = cmd({"suche", "--aerc", "meyr"});
  EXPECT_EQ(r.status, 0);
  // The same lines without the heading, which this mail program would take for an entry.
  EXPECT_EQ(r.out,
            "otto@meyr.de\tOtto Meyr\tHamburg\n"
            "otto.meyr@eine-lange-domain.de\tOtto Meyr\tHamburg\n");
  // Found, but without e-mail: not listed, as when nothing matches.
  r = cmd({"suche", "--mutt", "mayer"});
  // "mayer" matches address 2 folded, and that address has no e-mail. The search does not then
  // turn to sound, or the two addresses of Meyr would be listed here.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "KONTAKTWART: keine Adresse mit E-Mail gefunden.\n");
  r = cmd({"suche", "--aerc", "mayer"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  r = cmd({"suche", "--aerc", "zzz"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

TEST_F(SearchTest, LinesCsvAndVcard) {
  addresses(kPeople);
  Result r = cmd({"suche", "hans"});
  // The columns are padded by characters, not bytes: "Müller" has six characters in seven bytes
  // and gets three blanks, "Meister" has seven and gets two. A blank telephone leaves no blanks at
  // the end of its line.
  EXPECT_EQ(r.out,
            "000005  Meister  Hans  Berlin\n"
            "000001  Müller   Hans  München  089 123456\n");
  r = cmd({"suche", "--format", "csv", "meier"});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.out.rfind("IDNR,NAME1,NAME2,", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\r\n000002,Mayer,Anna,"), std::string::npos) << r.out;
  // Both match by sound alone, so the names put Mayer before Meyr. Should either be missing,
  // find() would give npos; the line above has already made sure of the first.
  EXPECT_LT(r.out.find("000002,Mayer"), r.out.find("000003,Meyr")) << "best first";
  // The option is also taken in one piece with "=", unlike the CSV call above, where the format is
  // the next argument.
  r = cmd({"suche", "--format=vcard", "otto"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("BEGIN:VCARD\r\nVERSION:4.0\r\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("FN:Otto Meyr\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Mayer"), std::string::npos);
}

TEST_F(SearchTest, WrongCallsAndAnUnreadableTable) {
  addresses(kPeople);
  // The wrong calls are made while the table is still there, so their status 2 cannot come from a
  // table that fails to open.
  EXPECT_EQ(cmd({"suche"}).status, 2);
  EXPECT_EQ(cmd({"suche", "--format", "xml", "x"}).status, 2);
  EXPECT_EQ(cmd({"suche", "--gibtsnicht", "x"}).status, 2);
  EXPECT_EQ(cmd({"dubletten", "--format", "xml"}).status, 2);
  Result h = cmd({"suche", "--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("--mutt"), std::string::npos);
  // Removed as the last step, since no call after it can find an address. The search and the
  // duplicate finder must both tell this case, status 3, from an empty result.
  std::filesystem::remove(dir() / "M01.DBF");
  Result r = cmd({"suche", "hans"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Fehler in der Datei M01.DBF"), std::string::npos) << r.err;
  EXPECT_EQ(cmd({"dubletten"}).status, 3);
}

// The full-screen program holds the tables: the search and the duplicate
// finder read all the same; the sender import is refused with the reason.
TEST_F(SearchTest, ReadsWhileTheProgramHoldsTheTables) {
  addresses(kPeople);
  // A second set of tables in this process plays the full-screen program. It stays open until
  // close_all() below, so the calls in between all meet a table in use.
  Tables program(dir());
  program.use("HFENSTER");
  program.select(1);
  program.use("M01");
  EXPECT_EQ(cmd({"suche", "hans"}).status, 0);
  EXPECT_EQ(cmd({"dubletten"}).status, 0);
  std::FILE* mail = std::tmpfile();
  std::fputs("From: Neu Mensch <neu@example.org>\n\nHallo\n", mail);
  // Writing left the position at the end of the file; without going back the import would read an
  // empty mail and fail for want of a sender, not because of the held table.
  std::rewind(mail);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(exchange::import_sender(rt(), mail, out, err), 1);
  std::fclose(mail);
  const std::string e = read_all(err);
  EXPECT_NE(e.find("wird von einem anderen Programm benutzt"), std::string::npos) << e;
  read_all(out);
  program.close_all();
  // Asked after the tables have been given back: the refusal must have left no half-written
  // address behind.
  EXPECT_EQ(cmd({"suche", "neu@example"}).status, 1) << "nothing added";
}

// ---- duplicates ----

struct PairCase {
  // Two addresses and whether they are to be reported as a pair. The rows are written as 000001
  // and 000002 in this order.
  const char* name;
  Row a, b;
  bool found;
};

class PairCases : public SearchTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(PairCases, FoundOrNot) {
  const PairCase& c = GetParam();
  // A third address that pairs with neither: the pair is not found by
  // accident of a table of two.
  addresses({c.a, c.b, {{"NAME1", "Zander"}, {"NAME2", "Zora"}, {"ORT", "Berlin"}}});
  // Status 0 is expected in both directions: unlike the search, the duplicate finder does not
  // report an empty result by its status.
  Result r = cmd({"dubletten", "--format", "csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The line end in front ties the numbers to the start of a line and keeps the heading out; the
  // two numbers are expected with the lower one first.
  const bool found = r.out.find("\r\n000001,000002,") != std::string::npos;
  EXPECT_EQ(found, c.found) << r.out;
  EXPECT_EQ(r.out.find("000003"), std::string::npos) << r.out;
}

// A like name needs something more in common: Weber, Klaus in Berlin and in Dresden is no pair,
// and neither is a shared town with other first names. In the pairs that count, one side is mostly
// written differently: "Lindenstr." for "Lindenstraße", "K." for "Klaus", the e-mail address in
// capitals and in a note line instead of MAILKZ, the telephone with other signs, the firm without
// its legal form.
INSTANTIATE_TEST_SUITE_P(
    Pairs, PairCases,
    ::testing::Values(
        PairCase{"mueller_same_town",
                 {{"NAME1", "Müller"}, {"NAME2", "Hans"}, {"ORT", "München"}},
                 {{"NAME1", "Mueller"}, {"NAME2", "Hans"}, {"ORT", "Muenchen"}},
                 true},
        PairCase{"meier_mayr_same_street",
                 {{"NAME1", "Meier"}, {"NAME2", "Hans"}, {"STRASSE", "Lindenstraße 5"}},
                 {{"NAME1", "Mayr"}, {"NAME2", "Hans"}, {"STRASSE", "Lindenstr. 5"}},
                 true},
        PairCase{"firm_with_and_without_gmbh",
                 {{"NAME1", "Schulz GmbH & Co. KG"}, {"GESCHL", "3"}, {"PLZ", "50667"}},
                 {{"NAME1", "Schulz"}, {"GESCHL", "3"}, {"PLZ", "50667"}},
                 true},
        PairCase{"firm_ev",
                 {{"NAME1", "Turnverein e. V."}, {"TEL1", "0221 12 34"}},
                 {{"NAME1", "Turnverein"}, {"TEL1", "0221/1234"}},
                 true},
        PairCase{"initial_and_email",
                 {{"NAME1", "Weber"}, {"NAME2", "K."}, {"MAILKZ", "kw@weber.de"}},
                 {{"NAME1", "Weber"}, {"NAME2", "Klaus"}, {"NOTIZ3", "EMAIL: KW@weber.de"}},
                 true},
        PairCase{"similar_first_names_birth_date",
                 {{"NAME1", "Schmidt"}, {"NAME2", "Christina"}, {"GEBDAT", "19600201"}},
                 {{"NAME1", "Schmitt"}, {"NAME2", "Christine"}, {"GEBDAT", "19600201"}},
                 true},
        PairCase{"one_first_name_blank",
                 {{"NAME1", "Koch"}, {"PLZ", "12345"}},
                 {{"NAME1", "Koch"}, {"NAME2", "Eva"}, {"PLZ", "12345"}},
                 true},
        PairCase{"meier_meister",
                 {{"NAME1", "Meier"}, {"NAME2", "Hans"}, {"ORT", "Berlin"}},
                 {{"NAME1", "Meister"}, {"NAME2", "Hans"}, {"ORT", "Berlin"}},
                 false},
        PairCase{"same_name_two_towns",
                 {{"NAME1", "Weber"}, {"NAME2", "Klaus"}, {"ORT", "Berlin"}},
                 {{"NAME1", "Weber"}, {"NAME2", "Klaus"}, {"ORT", "Dresden"}},
                 false},
        PairCase{"other_first_name",
                 {{"NAME1", "Weber"}, {"NAME2", "Klaus"}, {"ORT", "Berlin"}},
                 {{"NAME1", "Weber"}, {"NAME2", "Peter"}, {"ORT", "Berlin"}},
                 false},
        PairCase{"hans_heinz",
                 {{"NAME1", "Weber"}, {"NAME2", "Hans"}, {"ORT", "Berlin"}},
                 {{"NAME1", "Weber"}, {"NAME2", "Heinz"}, {"ORT", "Berlin"}},
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchTest, DuplicatesListedOnceBestFirstWithTheirFields) {
  // Address 3 could go with 1 or 2. With 1 it shares spelling, first name and town; with 2 the
  // name only by sound, but the post code as well, and that weighs more, so 2 is its partner. The
  // telephone shared by 3 and 4 stands in TEL2 of one and TEL1 of the other, with different signs.
  addresses({
      {{"NAME1", "Mueller"}, {"NAME2", "Hans"}, {"ORT", "Bonn"}},
      {{"NAME1", "Möller"}, {"NAME2", "Hans"}, {"ORT", "Bonn"}, {"PLZ", "53111"}},
      {{"NAME1", "Müller"},
       {"NAME2", "Hans"},
       {"ORT", "Bonn"},
       {"PLZ", "53111"},
       {"TEL1", "0228 1"},
       {"TEL2", "0228 77 77"}},
      {{"NAME1", "Müller"}, {"NAME2", "Hans"}, {"ORT", "Bonn"}, {"TEL1", "0228/7777"}},
  });
  Result r = cmd({"dubletten"});
  EXPECT_EQ(r.status, 0);
  // Each address once, with the best of the addresses before it, though
  // they share several keys: four copies are a chain of three pairs, the
  // one with more in common first. "Mueller" is spelt as "Müller" folded,
  // "Möller" only sounds alike.
  EXPECT_EQ(r.out,
            "000003  000004  95   Name, Vorname, Ort, Telefon  (Müller, Hans / Müller, Hans)\n"
            "000002  000003  65   Name (Klang), Vorname, PLZ, Ort  (Möller, Hans / Müller, Hans)\n"
            "000001  000002  50   Name (Klang), Vorname, Ort  (Mueller, Hans / Möller, Hans)\n");
  // The summary goes to the error output, so the list itself can be read by another program line
  // by line.
  EXPECT_EQ(r.err, "3 wahrscheinliche Dubletten unter 4 Adressen.\n");
}

// In CSV the names are quoted, a '"' in them doubled, in UTF-8.
TEST_F(SearchTest, DuplicatesAsCsvLines) {
  addresses({{{"NAME1", "Bäcker \"Zum Korn\" GmbH"}, {"GESCHL", "3"}, {"PLZ", "50667"}},
             {{"NAME1", "Bäcker \"Zum Korn\""}, {"GESCHL", "3"}, {"PLZ", "50667"}}});
  Result r = cmd({"dubletten", "--format", "csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The last two columns hold the names of the first and the second address, although their
  // headings read like the two name fields. The legal form does not keep the firms apart but is
  // still printed as stored.
  EXPECT_EQ(r.out,
            "IDNR1,IDNR2,WERTUNG,FELDER,NAME1,NAME2\r\n"
            "000001,000002,53,NAME1 NAME2 PLZ,\"Bäcker \"\"Zum Korn\"\" GmbH\",\"Bäcker "
            "\"\"Zum Korn\"\"\"\r\n");
}

// Within a key (here the sound and the town) the addresses are compared in
// the order of their first names with the kWindow before them only, and
// with the first kWindow blank first names: nine without a first name,
// then twelve "Hans", all alike. Each blank one pairs with the first; the
// first "Hans" with the first blank one (beyond its window, a blank one is
// still compared); the later ones with the earliest "Hans" in their
// window, so the last three no longer reach the first.
TEST_F(SearchTest, DuplicatesComparedWithinTheWindowOfTheirKey) {
  // The numbers follow from the order of the loops: 000001 to 000009 have no first name, 000010 to
  // 000021 are the twelve called Hans.
  std::vector<Row> rows;
  for (int i = 0; i < 9; ++i) rows.push_back({{"NAME1", "Weber"}, {"ORT", "Bonn"}});
  for (int i = 0; i < 12; ++i)
    rows.push_back({{"NAME1", "Weber"}, {"NAME2", "Hans"}, {"ORT", "Bonn"}});
  addresses(rows);
  Result r = cmd({"dubletten", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> got;
  // Starts behind the heading. The loop expects a line end after every line, the last one too;
  // without it end + 2 would wrap round to the start of the text.
  for (std::size_t at = r.out.find("\r\n") + 2; at < r.out.size();) {
    const std::size_t end = r.out.find("\r\n", at);
    // Six, one, six, one and two characters: this takes in the score as long as it has two digits,
    // as all scores here do.
    got.push_back(r.out.substr(at, 16));  // IDNR1,IDNR2,WERTUNG
    at = end + 2;
  }
  std::vector<std::string> want;
  // 18 is the last whose window of eight still reaches 10. From 19 on the earliest Hans within
  // reach is b - 8: 11 for 19, 12 for 20 and 13 for 21.
  for (int b = 11; b <= 18; ++b) want.push_back("000010,0000" + std::to_string(b) + ",60");
  for (int b = 19; b <= 21; ++b)
    want.push_back("0000" + std::to_string(b - 8) + ",0000" + std::to_string(b) + ",60");
  // A blank first name on one side or both gives 48 instead of 60, so these come after the pairs
  // of two Hans. Among equal scores the lower numbers stand first, which puts the pair with 10
  // last.
  for (int b = 2; b <= 9; ++b) want.push_back("000001,00000" + std::to_string(b) + ",48");
  want.push_back("000001,000010,48");
  EXPECT_EQ(got, want) << r.out;
}

// The kinds of signal gone through in jobs side by side give the pairs they
// give one after the other: many addresses with few surnames, towns and
// first names (similar, initials, blanks), so that the best partner of an
// address is raised from several jobs at once.
TEST(DuplicateFinderJobs, SideBySideAsOneAfterTheOther) {
  const char* surnames[] = {"Meier", "Mayer", "Maier", "Müller", "Mueller", "Schulz", "Schultz"};
  const char* firsts[] = {"Hans", "H.", "", "Hanna", "Anna", "Christina", "Christine"};
  const char* towns[] = {"Bonn", "Köln", "Koeln"};
  exchange::DuplicateFinder f;
  uint32_t seed = 7;
  // A small generator of fixed seed, so that the data are the same in each run. The product wraps
  // round at 32 bits, which unsigned numbers do by rule; the upper half is used because the low
  // bits of such a sequence repeat after a few steps. The result lies in 0..n-1, so n must not
  // exceed the length of the list it picks from.
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 0; i < 6000; ++i) {
    // A new Person in each round: the telephone, e-mail address and birth date are set only for
    // some, and the others must be blank, not left over from the one before.
    exchange::Person p;
    char id[16];
    std::snprintf(id, sizeof id, "%06d", i + 1);
    p.idnr = id;
    p.name1 = text::from_utf8(surnames[next(7)]);
    p.name2 = firsts[next(7)];
    p.ort = text::from_utf8(towns[next(3)]);
    p.plz = std::to_string(50000 + next(40));
    if (next(2)) p.tel1 = "0228 " + std::to_string(next(300));
    if (next(3) == 0) p.mailkz = "x" + std::to_string(next(200)) + "@example.de";
    if (next(4) == 0) p.gebdat = "1960020" + std::to_string(1 + next(5));
    f.add(p);
  }
  // The same finder is asked twice, first without a file system, one kind of signal after the
  // other, then with one, in jobs.
  const auto alone = f.pairs();
  const auto jobs = f.pairs(posix_file_system().get());
  // Two empty lists would be alike as well; this makes sure that the comparison below has
  // something to compare.
  ASSERT_GT(alone.size(), 1000u);
  expect_same_pairs(jobs, alone);
}

// A table read in parts side by side, deleted records and the reserved one
// among them: the same addresses, labels, first names and pairs as read in
// one piece.
TEST_F(SearchTest, DuplicatesOfATableReadInParts) {
  const char* surnames[] = {"Meier", "Mayer", "Müller", "Mueller", "Schulz", "Schultz"};
  const char* firsts[] = {"Hans", "H.", "", "Hanna", "Anna", "Christina", "Christine", "Jörg"};
  uint32_t seed = 11;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::vector<Row> rows;
  // The values in braces are worked out from left to right, so the calls of next() keep their
  // order and the table is the same in each run.
  for (int i = 0; i < 3000; ++i)
    rows.push_back({{"NAME1", surnames[next(6)]},
                    {"NAME2", firsts[next(8)]},
                    {"PLZ", std::to_string(50000 + next(30))},
                    {"TEL1", next(2) ? "0228 " + std::to_string(next(200)) : ""}});
  addresses(rows);
  {
    TableWriter w(dir(), "M01");
    // The first two records, two neighbours, one alone and the very last: deleted records at both
    // ends of the table and inside it, where a part may begin or end with them.
    for (uint32_t r : {1u, 2u, 700u, 701u, 1500u, 3000u}) {
      w.tables().go_to(r);
      w.mark_deleted();
    }
    w.tables().go_to(999);
    w.set("IDNR", Value(std::string("000000")));  // the reserved record
  }
  TableScan scan = TableScan::open(dir(), "M01", posix_file_system());
  // The finder takes what the scan gives it; without this the six deleted records would be
  // counted.
  scan.set_skip_deleted(true);
  exchange::DuplicateFinder one, parts;
  one.add_table(scan, exchange::record_parts(scan.count(), {1, 1}));
  parts.add_table(scan, exchange::record_parts(scan.count(), {1, 7}), posix_file_system().get());
  // 3000 less the six deleted and the one numbered 000000. Fatal, because the loop below uses the
  // size for both finders.
  ASSERT_EQ(one.size(), 2993u);
  ASSERT_EQ(parts.size(), one.size());
  // Compared place by place: the parts may be done in any order, but the addresses must stand in
  // the order of the table.
  for (uint32_t i = 0; i < one.size(); ++i) {
    ASSERT_EQ(parts.idnr(i), one.idnr(i)) << i;
    ASSERT_EQ(parts.label(i), one.label(i)) << i;
  }
  const auto want = one.pairs(), got = parts.pairs(posix_file_system().get());
  ASSERT_GT(want.size(), 500u);
  expect_same_pairs(got, want);
}

// The fields of a table stored as CP437 are read in place, those of a
// table in another code page through the general reader: the same text
// (ASCII, the same bytes in both) gives the same lines. Blank fields, a
// blank first name, telephones written differently, e-mail addresses in
// MAILKZ and in note lines, other note lines beside them.
TEST_F(SearchTest, DuplicatesAlikeReadInPlaceAndConverted) {
  const char* surnames[] = {"Meier", "Mayer", "Schulz", "Schultz GmbH", "Koch"};
  const char* firsts[] = {"Hans", "H.", "", "Anna", "Christina", "Christine"};
  const char* streets[] = {"Lindenstrasse 5", "Lindenstr. 5", "Weg 1", ""};
  // "EMAILS:" begins almost like the mark of an e-mail line but is none; a reader that looks at
  // the first letters only would take its address for one. The capital B tests that the address is
  // compared without regard to case, as MAILKZ has it small.
  const char* notes[] = {"", "EMAIL: a@example.de", "EMAIL: B@example.de", "EMAILS: a@example.de",
                         "Kunde seit 1990"};
  uint32_t seed = 5;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::vector<Row> rows;
  for (int i = 0; i < 400; ++i) {
    // NOTIZ7 may be named twice, when the number drawn is 7. The fields are set in this order, so
    // the last value stays.
    Row r = {{"NAME1", surnames[next(5)]},
             {"NAME2", firsts[next(6)]},
             {"STRASSE", streets[next(4)]},
             {"PLZ", next(2) ? std::to_string(50000 + next(20)) : ""},
             {"ORT", next(3) ? "Bonn" : ""},
             {"TEL1", next(2) ? "0228 " + std::to_string(next(50)) : ""},
             {"TEL2", next(4) == 0 ? "0228/" + std::to_string(next(50)) : ""},
             {"MAILKZ", next(4) == 0 ? "b@example.de" : ""},
             {"NOTIZ" + std::to_string(1 + next(7)), notes[next(5)]},
             {"NOTIZ7", notes[next(5)]}};
    if (next(5) == 0) r.push_back({"GEBDAT", "1960020" + std::to_string(1 + next(3))});
    rows.push_back(r);
  }
  addresses(rows);
  const Result cp437 = cmd({"dubletten", "--format", "csv"});
  ASSERT_EQ(cp437.status, 0) << cp437.err;
  // Over a hundred lines, so that the comparison at the end is not one of two headings.
  ASSERT_GT(std::count(cp437.out.begin(), cp437.out.end(), '\n'), 100) << cp437.out;
  EXPECT_NE(cp437.out.find("MAILKZ"), std::string::npos) << "the e-mail addresses are compared";
  std::string b = testing::read_bytes(dir() / "M01.DBF");
  // The records keep their bytes, and these are all below 80h, so the text means the same in both
  // code pages. Any difference in the output then comes from the way the fields are read.
  b[29] = 0x57;  // code page 1252
  testing::write_bytes(dir() / "M01.DBF", b);
  const Result converted = cmd({"dubletten", "--format", "csv"});
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_EQ(converted.out, cp437.out);
}

TEST_F(SearchTest, ImportNamesTheProbableDuplicateOfWhatItAdds) {
  addresses(kPeople);
  // The stream is a temporary and is closed at the end of this statement, so the file is complete
  // before the import opens it.
  std::ofstream(dir() / "neu.csv") << "NAME1,NAME2,ORT\r\nMaier,Anna,Berlin\r\nNeu,Otto,Bonn\r\n";
  Result r = cmd({"import", (dir() / "neu.csv").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // The new address is the seventh of the table. Maier and Mayer sound alike and share first name
  // and town; "Neu, Otto" has just a first name in common with Meyr and must not be reported.
  EXPECT_NE(r.out.find("Wahrscheinlich Dublette: 000007 Maier, Anna zu 000002 Mayer, Anna\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Neu, Otto zu"), std::string::npos) << r.out;
}

// ---- the sender of a mail ----

TEST(ParseSender, FromLinesAsMailProgramsWriteThem) {
  // Two encoded words side by side are joined without the blank between them, so the blank in
  // "Köhler Eva" comes from the "_" inside the second. A line starting with a blank continues the
  // one before it. A "From:" after the empty line belongs to the text of the mail and does not
  // count, and a name without an address is refused.
  struct Case {
    const char* head;
    bool ok;
    const char* name;
    const char* email;
  } cases[] = {
      {"From: Hans Müller <hans@example.org>\n", true, "Hans Müller", "hans@example.org"},
      {"Subject: x\r\nfrom: \"Müller, Hans\" <h@x.de>\r\n", true, "Müller, Hans", "h@x.de"},
      {"From: =?UTF-8?Q?J=C3=BCrgen_Wei=C3=9F?= <jw@x.de>\n", true, "Jürgen Weiß", "jw@x.de"},
      {"From: =?ISO-8859-1?Q?K=F6hler?= =?ISO-8859-1?Q?_Eva?= <k@x.de>\n", true, "Köhler Eva",
       "k@x.de"},
      {"From: =?utf-8?B?R8O8bnRoZXIgU2NobWl0dA==?=\n <gs@x.de>\n", true, "Günther Schmitt",
       "gs@x.de"},
      {"From: otto@x.de (Otto Meyr)\n", true, "Otto Meyr", "otto@x.de"},
      {"From: otto@x.de\n", true, "", "otto@x.de"},
      {"Subject: kein Absender\n\nFrom: im@text.de\n", false, "", ""},
      {"From: Nur ein Name\n", false, "", ""},
  };
  for (const auto& c : cases) {
    exchange::Sender s;
    EXPECT_EQ(exchange::parse_sender(c.head, s), c.ok) << c.head;
    // For a refused head the name and address are not looked at; the empty strings in those rows
    // only fill the places.
    if (!c.ok) continue;
    EXPECT_EQ(s.name, c.name) << c.head;
    EXPECT_EQ(s.email, c.email) << c.head;
  }
}

TEST_F(SearchTest, SenderAddedOnceThroughTheImport) {
  addresses(kPeople);
  // Runs the import as a mail program would, with the mail as an open file read from its start,
  // and gathers status, output and error text into one Result. The table keeps what earlier calls
  // added, so the order of the calls below matters.
  auto send = [&](const std::string& mail) {
    std::FILE* in = std::tmpfile();
    std::fputs(mail.c_str(), in);
    std::rewind(in);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int status = exchange::import_sender(rt(), in, out, err);
    std::fclose(in);
    return Result{status, read_all(out), read_all(err)};
  };
  // The last word of the name becomes the surname, the one before it the first name.
  Result r = send("From: Eva Köhler <eva@koehler.de>\nSubject: Hallo\n\nText\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Neu aufgenommen: 000007 Köhler, Eva <eva@koehler.de>\n");
  Result found = cmd({"suche", "--mutt", "kohler"});
  // The town is blank and the line therefore ends with the tab in front of it. With one address
  // the heading uses the singular.
  EXPECT_EQ(found.out, "KONTAKTWART: 1 E-Mail-Adresse\neva@koehler.de\tEva Köhler\t\n");
  // Again, and with an address only in a note line: there already.
  r = send("From: Eva Köhler <EVA@koehler.de>\n\n");
  EXPECT_EQ(r.status, 0);
  // The address is compared without regard to case but printed as this mail has it, while number
  // and name are those of the stored record.
  EXPECT_EQ(r.out, "Schon vorhanden: 000007 Köhler, Eva <EVA@koehler.de>\n");
  r = send("From: O. Meyr <otto.meyr@eine-lange-domain.de>\n\n");
  // Known by the address in the note line alone: the "O." of the mail is neither compared nor
  // printed, the stored first name is.
  EXPECT_EQ(r.out, "Schon vorhanden: 000003 Meyr, Otto <otto.meyr@eine-lange-domain.de>\n");
  r = send("Subject: nichts\n\n");
  // A mail without a sender has a status of its own, 2, apart from the 1 expected when the tables
  // are held by another program.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("kein Absender"), std::string::npos);
  // The whole output is compared, so a second Köhler added by one of the repeated mails would show
  // here.
  EXPECT_EQ(cmd({"suche", "koehler"}).out, "000007  Köhler  Eva\n");
}

}  // namespace
}  // namespace kw::testing
