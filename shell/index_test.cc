#include "shell/index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "names/names.h"
#include "runtime/table/ntx.h"
#include "runtime/text/text.h"
#include "tests/support/program_fixture.h"
#include "tests/support/run.h"

namespace kw {
namespace {
using namespace kw::literals;

// Addresses of the tests: IDNR, NAME1, NAME2, STRASSE, LKZ, PLZ, ORT. File
// order differs from every key order; umlauts sort as their base letter.
struct Address {
  std::string idnr, name1, name2, strasse, lkz, plz, ort;
};
const std::vector<Address>& addresses() {
  static const std::vector<Address> a = {
      {"000007", std::string("Müller"_cp), "Bernd", "Hauptstr. 1", "D", "80331",
       std::string("München"_cp)},
      {"000003", std::string("Özal"_cp), "anna", "Ringweg 4", "A", "1010", "Wien"},
      {"000005", "Mueller", std::string("Änne"_cp), "Bahnhofstr. 2", "D", "10115", "Berlin"},
      {"000004", "Ober", "Anton", "Am Markt 9", "CH", "8001", std::string("Zürich"_cp)},
      {"000002", "Mahler", "Zoe", "Bergweg 3", "D", "01067", "Dresden"},
  };
  return a;
}

// The key field of search key i + 1.
std::string_view key_field(int i) {
  return address::description().indexes[static_cast<size_t>(i)].field;
}

std::string field_of(const Address& a, int i) {
  const std::string* f[] = {&a.idnr, &a.name1, &a.name2, &a.strasse, &a.lkz, &a.plz, &a.ort};
  return *f[i];
}

class IndexTest : public testing::ProgramTest {
 protected:
  // The addresses in M01.DBF, those flagged marked deleted; with all seven
  // index files built when asked.
  void write_addresses(const std::vector<bool>& deleted = {}, bool with_indexes = true) {
    testing::TableWriter w(dir(), "M01");
    for (std::size_t n = 0; n < addresses().size(); ++n) {
      w.append();
      for (int i = 0; i < 7; ++i) w.set(key_field(i), Value(field_of(addresses()[n], i)));
      if (n < deleted.size() && deleted[n]) w.mark_deleted();
    }
    if (with_indexes)
      for (const auto& k : address::description().indexes) w.tables().index_on(k.field, k.file);
  }
  // What INDSET reads, as the shell sets it.
  void module_values() {
    for (const auto& [name, v] : std::initializer_list<std::pair<const char*, Value>>{
             {"SELBER", "1"}, {"FILE", "m01"}, {"INDANZ", 7}, {"SPARAM3", "0"}, {"FARBE3", "+/5"}})
      rt().vars.set_global(Var(name), v);
    rt().tables.select(1);
    rt().tables.use("M01");
  }
  // The values of a field from the current record to the end.
  std::vector<std::string> walk(std::string_view field) {
    std::vector<std::string> out;
    for (; !rt().tables.eof(); rt().tables.skip())
      out.push_back(text::trim_right(rt().tables.get(field).text()));
    return out;
  }
  // The values of field i of the addresses (not deleted), in key order.
  static std::vector<std::string> sorted(int i) {
    std::vector<std::string> v;
    for (const Address& a : addresses()) v.push_back(field_of(a, i));
    std::stable_sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
      return text::compare(a, b, false) < 0;
    });
    return v;
  }
};

TEST_F(IndexTest, OneSearchKeyGivesItsOrderFromTheFirstRecord) {
  write_addresses();
  module_values();
  for (int key : {1, 2, 3, 6, 7}) {
    SCOPED_TRACE(key);
    rt().tables.go_to(4);
    rt().vars.set_global(var::SPARAM3, std::to_string(key));
    INDSET(rt());
    EXPECT_EQ(walk(key_field(key - 1)), sorted(key - 1));
  }
  // the first name "Änne" counts as "Anne" and comes first
  rt().vars.set_global(var::SPARAM3, "3");
  INDSET(rt());
  EXPECT_EQ(rt().tables.get("NAME2").text().substr(0, 4), "Änne"_cp);
  EXPECT_EQ(rt().tables.recno(), 3u);
}

TEST_F(IndexTest, FullSetIsInNumberOrderAndEveryFileFollowsChanges) {
  write_addresses();
  module_values();
  rt().vars.set_global(var::SPARAM3, "0");
  INDSET(rt());
  EXPECT_EQ(walk("IDNR"), sorted(0));
  INDSET(rt());
  EXPECT_EQ(text::trim_right(rt().tables.get("IDNR").text()), "000002");

  // a new address with every key changed: all seven files follow, so none
  // is found stale when it is opened alone afterwards
  const std::string before23 = rt().screen.row_text(23), before24 = rt().screen.row_text(24);
  rt().tables.append_blank();
  for (int i = 0; i < 7; ++i) rt().tables.replace(key_field(i), Value("!" + std::to_string(i)));
  for (int key = 1; key <= 7; ++key) {
    rt().vars.set_global(var::SPARAM3, std::to_string(key));
    INDSET(rt());
    EXPECT_EQ(text::trim_right(rt().tables.get(key_field(key - 1)).text()),
              "!" + std::to_string(key - 1))
        << key;
  }
  EXPECT_EQ(rt().screen.row_text(23), before23);
  EXPECT_EQ(rt().screen.row_text(24), before24);
}

TEST_F(IndexTest, NumberOfIndexFilesOutsideOneToNineChangesNothing) {
  write_addresses();
  module_values();
  const Value bad[] = {Value(0), Value(10), Value(2.5), Value(-1), Value("7"), Value(true)};
  for (const Value& v : bad) {
    rt().vars.set_global(var::SPARAM3, "3");
    INDSET(rt());
    rt().tables.skip(2);
    const uint32_t at = rt().tables.recno();
    rt().vars.set_global(var::SPARAM3, "0");
    rt().vars.set_global(var::INDANZ, v);
    INDSET(rt());
    EXPECT_EQ(rt().tables.recno(), at);
    // still in first-name order from here
    rt().tables.skip(-10);
    EXPECT_EQ(walk("NAME2"), sorted(2));
  }
}

TEST_F(IndexTest, RebuiltIndexFilesAreToldInOneNotice) {
  const struct {
    const char* what;
    std::vector<const char*> damage;  // files removed or overwritten
    std::vector<std::string> told;    // lines of the notice
  } cases[] = {
      {"one missing", {"M013.NTX"}, {"Die Indexdatei M013 fehlte.", "Sie wurde aus der Tabelle"}},
      {"one missing, one damaged",
       {"M012.NTX", "+M015.NTX"},
       {"Die Indexdatei M012 fehlte.", std::string("Die Indexdatei M015 war beschädigt."_cp),
        "Sie wurden aus der Tabelle"}},
  };
  write_addresses();
  module_values();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : c.damage) {
      if (f[0] == '+')
        std::ofstream(dir() / (f + 1), std::ios::binary) << std::string(1024, 'x');
      else
        std::filesystem::remove(dir() / f);
    }
    rt().screen.set_color("3/1");
    const Colors kept = rt().screen.colors();
    const Page before = rt().screen.page(0);
    rt().vars.set_global(var::SPARAM3, "0");
    std::string shown;
    int waits = 0;
    probe().on_read = [&] {
      ++waits;
      for (int r = 0; r < kRows; ++r) shown += rt().screen.row_text(r) + "\n";
    };
    keys({'x'});  // the program waits until the notice was seen
    ASSERT_TRUE(run(INDSET));
    EXPECT_EQ(waits, 1) << "one notice for all files";
    for (const std::string& t : c.told)
      EXPECT_NE(shown.find(t), std::string::npos) << t << "\n" << shown;
    EXPECT_EQ(rt().screen.page(0), before) << "the screen given back";
    EXPECT_EQ(rt().screen.colors().standard, kept.standard);
    EXPECT_EQ(rt().tables.recno(), 5u);  // "000002", first in number order
    EXPECT_EQ(walk("IDNR"), sorted(0));
  }
}

// A seek that meets an entry naming another record (here "Ober" pointing
// at Müller's record) repairs the index, tells the user and seeks again.
TEST_F(IndexTest, DamageMetBySeekIsRepairedAndTold) {
  write_addresses();
  module_values();
  {
    const std::filesystem::path file = dir() / "M012.NTX";
    auto ix = NtxIndex::open(file);
    std::vector<NtxEntry> es;
    for (auto e = ix->first(); e; e = ix->next(*e)) es.push_back(*e);
    for (auto& e : es)
      if (text::trim_right(e.key) == "Ober") e.recno = 1;
    const uint64_t stamp = ix->stamp();
    ix.reset();
    NtxIndex::build(file, "NAME1", 30, es, stamp);
  }
  rt().vars.set_global(var::SPARAM3, "2");
  ASSERT_TRUE(run(INDSET));  // the first entry is sound: nothing to tell yet
  EXPECT_EQ(text::trim(rt().screen.row_text(23)), "");
  bool told = false;
  probe().on_read = [&] {
    for (int r = 0; r < kRows; ++r)
      told = told || (row(r).find("M012") != std::string::npos &&
                      row(r).find("beschädigt") != std::string::npos);
  };
  keys({'x'});
  rt().tables.seek("Ober");
  EXPECT_TRUE(rt().tables.found());
  EXPECT_EQ(rt().tables.recno(), 4u);
  EXPECT_TRUE(told) << "the notice names the index while it waits";
  EXPECT_EQ(term().pending(), 0u) << "the notice waited for its key";
}

// --- re-sorting ---

// Key and record number of every entry of an index file in its order, as
// an independent reader of the format walks it; nullopt without the reader.
std::optional<std::vector<std::pair<uint32_t, std::string>>> read_with_xbase(
    const std::filesystem::path& file) {
  if (!testing::command_succeeds("perl -MXBase::Index -e 1")) return std::nullopt;
  const std::string cmd =
      "perl -MXBase::Index -e 'my $i = XBase::Index->new($ARGV[0], type => \"C\") or die; "
      "$i->prepare_select; while (my ($k, $r) = $i->fetch) { print \"$r\\t$k\\n\" }' '" +
      file.string() + "'";
  const testing::CommandResult r = testing::run_command(cmd);
  EXPECT_EQ(r.status, 0) << file;
  std::vector<std::pair<uint32_t, std::string>> entries;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    entries.emplace_back(static_cast<uint32_t>(std::stoul(line.substr(0, tab))),
                         text::trim_right(line.substr(tab + 1)));
  }
  return entries;
}

TEST_F(IndexTest, ResortRemovesMarkedRecordsAndRebuildsAllSevenIndexFiles) {
  write_addresses({false, true, false, false, true}, false);  // "Özal" and "Mahler" marked
  {
    testing::TableWriter w(dir(), "PARAMET");
    w.tables().go_to(1);
    w.set("NR1", Value(2)).set("NR2", Value(41));
  }
  boot();  // adds the reserved record as record 6
  ASSERT_EQ(num("ENDE1"), 4);
  ASSERT_EQ(num("LOESCH1"), 2);
  rt().vars.set(var::SELBER, "1");
  PARAMET(rt());  // the counters saved after a deletion: area 8 holds the table
  keys({'x'});    // any key closes message 8
  ASSERT_TRUE(run(INDIZ));

  EXPECT_EQ(num("LOESCH1"), 0);
  EXPECT_EQ(num("ENDE1"), 4);
  EXPECT_EQ(num("M01END"), 41);
  EXPECT_TRUE(rt().tables.deleted_switch());
  EXPECT_EQ(rt().tables.current(), 1);
  EXPECT_FALSE(rt().tables.is_open());
  std::vector<std::string> want = testing::frame_screen(" ADRESSEN SORTIEREN");
  want[23] = " " + testing::help_line_upper(14);
  want[24] = " " + testing::help_line_lower(14);
  EXPECT_SCREEN(rt().screen, want);
  // While it works the terminal shows the re-sort's help lines, not the
  // message that asked for a key.
  std::string drawn;
  for (int c = 1; c <= 13; ++c) drawn += static_cast<char>(term().last_page()[23 * 160 + c * 2]);
  EXPECT_EQ(drawn, testing::help_line_upper(14));

  // the table holds the live records only, in their old order
  Tables t(dir());
  t.use("M01");
  ASSERT_EQ(t.reccount(), 4u);
  std::vector<std::string> ids;
  for (uint32_t r = 1; r <= 4; ++r) {
    t.go_to(r);
    EXPECT_FALSE(t.deleted()) << r;
    ids.push_back(t.get("IDNR").text());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"000007", "000005", "000004", "000000"}));
  // one record per key and file, in the key order, ties by record number
  std::vector<std::vector<std::pair<uint32_t, std::string>>> expected(7);
  for (int i = 0; i < 7; ++i) {
    for (uint32_t r = 1; r <= 4; ++r) {
      t.go_to(r);
      expected[i].emplace_back(r, text::trim_right(t.get(key_field(i)).text()));
    }
    std::stable_sort(expected[i].begin(), expected[i].end(), [](const auto& a, const auto& b) {
      return text::compare(a.second, b.second, false) < 0;
    });
  }
  t.close_all();
  {
    Tables p(dir());
    p.use("PARAMET");
    EXPECT_EQ(p.get("NR1").number(), 0);
    EXPECT_EQ(p.get("NR2").number(), 41);
  }
  bool reader = true;
  for (int i = 0; i < 7; ++i) {
    const auto file = dir() / ("M01" + std::to_string(i + 1) + ".NTX");
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    auto entries = read_with_xbase(file);
    if (!entries) {
      reader = false;
      break;
    }
    EXPECT_EQ(*entries, expected[i]) << key_field(i);
  }
  if (!reader) GTEST_SKIP() << "Perl XBase fehlt: Indexdateien nicht unabhängig gelesen";
}

}  // namespace
}  // namespace kw
