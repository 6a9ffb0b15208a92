// The address module's description holds together: whatever names a field
// names one of the table's, and search key n, index file n and field n
// belong together, as the shell relies on.
#include "address/description.h"

#include <gtest/gtest.h>

#include <set>

#include "names/names.h"
#include "tests/support/temp_dir.h"

namespace kw {
namespace {

TEST(AddressDescription, EveryNameItGivesIsAFieldOfTheTable) {
  const ModuleDescription& m = address::description();
  ASSERT_EQ(m.fields.size(), 34u);
  ASSERT_EQ(m.masks.size(), 5u);
  for (std::size_t n = 0; n < m.masks.size(); ++n)
    for (const MaskSlot& s : m.masks[n].slots)
      EXPECT_NE(m.field(s.field), nullptr) << n + 1 << s.field;
  ASSERT_EQ(m.selection_fields.size(), 19u);
  std::set<std::string_view> copied;
  for (std::string_view f : m.selection_fields) {
    EXPECT_NE(m.field(f), nullptr) << f;
    EXPECT_TRUE(copied.insert(f).second) << f << " twice";
  }
  EXPECT_EQ(m.table(), "M01");
  EXPECT_EQ(var::FILE_END[m.file].str(), "m01END");  // names ignore case
  EXPECT_NE(m.field("idnr"), nullptr);               // names ignore case
  EXPECT_EQ(m.field("IDN"), nullptr);
}

TEST(AddressDescription, SearchKeyNSearchesFieldNThroughIndexFileN) {
  const ModuleDescription& m = address::description();
  ASSERT_EQ(m.search_keys.size(), 7u);
  ASSERT_EQ(m.indexes.size(), m.search_keys.size());
  for (std::size_t i = 0; i < m.indexes.size(); ++i) {
    EXPECT_EQ(m.indexes[i].file, m.table() + std::to_string(i + 1));
    EXPECT_EQ(m.indexes[i].field, m.fields[i].name);
    // the overview of key n begins with field n
    EXPECT_EQ(std::stoi(std::string(m.search_keys[i].columns.substr(0, 2))),
              static_cast<int>(i + 1));
  }
  EXPECT_EQ(m.index_files(),
            (std::vector<std::string>{"M011", "M012", "M013", "M014", "M015", "M016", "M017"}));
}

// What the module's entry and the INT procedures of its masks give the
// shell, published from the description.
TEST(AddressDescription, PublishedAsTheModuleAndItsMasksSetThem) {
  testing::TempDir dir("kw-description");
  HeadlessTerminal term;
  Runtime rt(dir, term);
  auto& v = rt.vars;
  const ModuleDescription& m = address::description();
  shell::publish_module(rt, m);
  EXPECT_EQ(v.text(var::PZWEIG), " DATENPFLEGE       ");
  EXPECT_EQ(v.text(var::MOD), "m01");
  EXPECT_EQ(v.text(var::FILE), "m01");
  EXPECT_EQ(v.text(var::EIGNEU), "0");
  EXPECT_EQ(v.number(var::MASKZAHL), 5);
  EXPECT_EQ(v.number(var::INDANZ), 7);

  // MASKTYP BLATTSPERR UPDSPERR DELSPERR per mask
  const char* flags[5][4] = {{"N", "0", "0", "0"},
                             {"N", "1", "0", "1"},
                             {"N", "1", "0", "1"},
                             {"N", "1", "0", "1"},
                             {"S", "1", "1", "1"}};
  for (int n = 1; n <= 5; ++n) {
    v.set(var::FILE, "x");
    v.set(var::PARAM, "x");
    shell::publish_mask(rt, m, n);
    const char* const* f = flags[n - 1];
    EXPECT_EQ(v.text(var::MASKTYP), f[0]) << n;
    EXPECT_EQ(v.text(var::BLATTSPERR), f[1]) << n;
    EXPECT_EQ(v.text(var::UPDSPERR), f[2]) << n;
    EXPECT_EQ(v.text(var::DELSPERR), f[3]) << n;
    EXPECT_EQ(v.number(var::NACHMASK), 5);
    EXPECT_EQ(v.number(var::VORMASK), 1);
    EXPECT_EQ(v.text(var::FERTMASK), "01");
    EXPECT_EQ(v.text(var::FILE), n <= 4 ? "m01" : "x") << n;
    EXPECT_EQ(v.text(var::PARAM), n <= 2 ? "1" : "x") << n;
    if (n <= 4) {
      EXPECT_EQ(v.text(var::DATNR), "1");
      EXPECT_EQ(v.text(var::SELBER), "1");
    }
  }
  shell::publish_mask(rt, m, 1);
  EXPECT_EQ(v.number(var::KEYANZ), 7);
  EXPECT_EQ(v.text(var::HIERNEU), "01;02;03;04;");
  EXPECT_EQ(v.number(var::SUCHIDn[6]), 6);
  EXPECT_EQ(v.number(var::Xn[6]), 20);
  EXPECT_EQ(v.number(var::Yn[6]), 29);
  EXPECT_EQ(v.text(var::UEBn[1]), "01;02;17;06;");
  EXPECT_EQ(v.text(var::UEBUEBn[7]), "ORT                            LKZ PLZ    NACHNAME");
}

}  // namespace
}  // namespace kw
