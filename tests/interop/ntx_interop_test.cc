// Index files written here, walked by an independent reader (Perl's
// XBase::Index from libdbd-xbase-perl): it must see the same keys and
// record numbers in the same order as NtxIndex does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/table/ntx.h"
#include "runtime/text/text.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace kw {
namespace {

using namespace kw::literals;
namespace fs = std::filesystem;

bool have_perl_xbase() { return testing::command_succeeds("perl -MXBase::Index -e 1"); }

std::string hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// "hexkey recno" lines, in the order the reader walks the index.
std::vector<std::string> perl_walk(const fs::path& file) {
  const std::string cmd =
      "perl -MXBase::Index -e '"
      "my $i = XBase::Index->new($ARGV[0], type => \"C\") or die XBase::Index->errstr;"
      "$i->prepare_select;"
      "while (my ($k, $r) = $i->fetch) { print unpack(\"H*\", $k), \" $r\\n\" }"
      "' '" +
      file.string() + "' 2>&1";
  const testing::CommandResult r = testing::run_command(cmd);
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> own_walk(const NtxIndex& idx) {
  std::vector<std::string> lines;
  for (auto e = idx.first(); e; e = idx.next(*e))
    lines.push_back(hex(e->key) + " " + std::to_string(e->recno));
  return lines;
}

std::string random_name(std::mt19937& rng) {
  static const std::string letters = std::string("MmaAerS ") + std::string("üÜßö"_cp);
  std::string k;
  int len = 1 + int(rng() % 6);
  for (int i = 0; i < len; ++i) k += letters[rng() % letters.size()];
  return k;
}

class NtxInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_perl_xbase()) GTEST_SKIP() << "perl XBase::Index not installed (libdbd-xbase-perl)";
  }
  testing::TempDir tmp_{"ntx_interop"};
  const fs::path dir_ = tmp_.path();
};

TEST_F(NtxInterop, PerlWalksTheSameKeysInTheSameOrder) {
  std::mt19937 rng(11);
  struct Case {
    const char* name;
    int key_len;
    size_t entries;
  } cases[] = {{"one page", 30, 20}, {"three levels", 30, 5000}, {"short keys", 6, 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = dir_ / "M012.NTX";
    std::vector<NtxEntry> in;
    for (size_t i = 0; i < c.entries; ++i) in.push_back({random_name(rng), uint32_t(i + 1)});
    NtxIndex::build(file, "NAME1", c.key_len, in, 0);
    auto idx = NtxIndex::open(file);
    auto mine = own_walk(*idx);
    ASSERT_EQ(mine.size(), c.entries);
    EXPECT_EQ(perl_walk(file), mine) << "fresh build";

    // After many changes, with splits, borrows, merges and reused pages.
    std::vector<uint32_t> present;
    for (uint32_t r = 1; r <= c.entries; ++r) present.push_back(r);
    std::vector<std::string> key_of(1, "");
    for (auto& e : in) key_of.push_back(e.key);
    for (int i = 0; i < 8000; ++i) {
      if (!present.empty() && rng() % 100 < 55) {
        size_t at = rng() % present.size();
        uint32_t r = present[at];
        idx->remove(key_of[r], r);
        present[at] = present.back();
        present.pop_back();
      } else {
        key_of.push_back(random_name(rng));
        uint32_t r = uint32_t(key_of.size() - 1);
        idx->insert(key_of[r], r);
        present.push_back(r);
      }
    }
    mine = own_walk(*idx);
    ASSERT_EQ(mine.size(), present.size());
    EXPECT_EQ(perl_walk(file), mine) << "after changes";
  }
}

// 100,000 keys with many repeats, umlauts and blanks, written in one go:
// the reader walks them in the order of the program's comparison, the
// same order an index grown one insert at a time has.
TEST_F(NtxInterop, BulkBuiltLargeIndexWalksInTheComparisonsOrder) {
  std::mt19937 rng(5);
  std::vector<NtxEntry> in;
  for (uint32_t r = 1; r <= 100000; ++r) in.push_back({text::pad(random_name(rng), 30), r});
  fs::path bulk = dir_ / "M012.NTX", grown = dir_ / "M013.NTX";
  NtxIndex::build(bulk, "NAME1", 30, in, 0);
  NtxIndex::build(grown, "NAME1", 30, {}, 0);
  {
    auto g = NtxIndex::open(grown);
    for (const auto& e : in) g->insert(e.key, e.recno);
  }
  std::vector<NtxEntry> sorted = in;
  std::stable_sort(sorted.begin(), sorted.end(), [](const NtxEntry& a, const NtxEntry& b) {
    return text::compare(a.key, b.key, false) < 0;
  });
  std::vector<std::string> want;
  for (const auto& e : sorted) want.push_back(hex(e.key) + " " + std::to_string(e.recno));
  EXPECT_EQ(perl_walk(bulk), want);
  EXPECT_EQ(own_walk(*NtxIndex::open(grown)), want);
}

}  // namespace
}  // namespace kw
