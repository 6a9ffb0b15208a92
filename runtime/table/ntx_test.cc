#include "runtime/table/ntx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "runtime/file.h"
#include "runtime/text/text.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kw {
namespace {

using namespace kw::literals;
namespace fs = std::filesystem;

struct Less {
  bool operator()(const NtxEntry& a, const NtxEntry& b) const { return ntx_order(a, b) < 0; }
};
using Model = std::set<NtxEntry, Less>;

using testing::read_bytes;
using testing::write_bytes;
uint32_t u16(const std::string& s, size_t at) { return uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8); }
uint32_t u32(const std::string& s, size_t at) { return u16(s, at) | (u16(s, at + 2) << 16); }
void set16(std::string& s, size_t at, uint32_t v) {
  s[at] = char(v & 0xFF);
  s[at + 1] = char((v >> 8) & 0xFF);
}
void set32(std::string& s, size_t at, uint32_t v) {
  set16(s, at, v & 0xFFFF);
  set16(s, at + 2, v >> 16);
}

std::vector<NtxEntry> walk_forward(const NtxIndex& idx) {
  std::vector<NtxEntry> out;
  for (auto e = idx.first(); e; e = idx.next(*e)) out.push_back(*e);
  return out;
}
std::vector<NtxEntry> walk_backward(const NtxIndex& idx) {
  std::vector<NtxEntry> out;
  for (auto e = idx.last(); e; e = idx.prev(*e)) out.push_back(*e);
  return out;
}

// Reads the file by the documented layout alone and checks the tree: every
// page within its counts, all leaves equally deep, keys in order, and every
// page either in the tree, on the free list or the header (none lost).
struct TreeCheck {
  int depth = 0;
  std::vector<NtxEntry> entries;
};
TreeCheck check_tree(const fs::path& p) {
  std::string f = read_bytes(p);
  TreeCheck r;
  EXPECT_EQ(f.size() % 1024, 0u);
  const uint32_t pages = uint32_t(f.size() / 1024);
  const uint32_t key_len = u16(f, 14), max = u16(f, 18), half = u16(f, 20);
  EXPECT_EQ(u16(f, 0), 6u);
  EXPECT_EQ(u16(f, 12), key_len + 8);
  std::vector<int> seen(pages, 0);
  seen[0] = 1;
  int leaf_depth = -1;
  std::function<void(uint32_t, int, bool)> visit = [&](uint32_t off, int level, bool is_root) {
    ASSERT_EQ(off % 1024, 0u);
    ASSERT_LT(off / 1024, pages);
    ASSERT_EQ(seen[off / 1024], 0) << "page reached twice: " << off;
    seen[off / 1024] = 1;
    ASSERT_LT(level, 40);
    size_t base = off;
    uint32_t n = u16(f, base);
    ASSERT_LE(n, max);
    if (!is_root) {
      EXPECT_GE(n, half) << "page " << off;
    }
    auto item = [&](uint32_t i) { return base + u16(f, base + 2 + 2 * i); };
    bool leaf = u32(f, item(0)) == 0;
    if (leaf) {
      if (leaf_depth < 0) leaf_depth = level;
      EXPECT_EQ(leaf_depth, level) << "leaves at different depths";
    } else {
      EXPECT_EQ(u32(f, item(n) + 4), 0u) << "rightmost item must carry no record";
    }
    for (uint32_t i = 0; i <= n; ++i) {
      uint32_t left = u32(f, item(i));
      EXPECT_EQ(left == 0, leaf);
      if (!leaf) visit(left, level + 1, false);
      if (i < n) r.entries.push_back({f.substr(item(i) + 8, key_len), u32(f, item(i) + 4)});
    }
  };
  visit(u32(f, 4), 0, true);
  for (uint32_t off = u32(f, 8), guard = 0; off != 0 && guard < pages; ++guard) {
    EXPECT_EQ(seen[off / 1024], 0) << "free page in use: " << off;
    seen[off / 1024] = 1;
    off = u32(f, off + u16(f, off + 2));
  }
  for (uint32_t i = 0; i < pages; ++i) EXPECT_EQ(seen[i], 1) << "page lost: " << i * 1024;
  for (size_t i = 1; i < r.entries.size(); ++i)
    EXPECT_LT(ntx_order(r.entries[i - 1], r.entries[i]), 0) << "out of order at " << i;
  r.depth = leaf_depth + 1;
  return r;
}

class NtxTest : public ::testing::Test {
 protected:
  testing::TempDir tmp_{"ntx_test"};
  const fs::path dir_ = tmp_.path();
  const fs::path path_ = dir_ / "M012.NTX";
};

// Random keys from few letters (so ties and shared prefixes are common),
// with umlauts and both cases.
std::string random_key(std::mt19937& rng) {
  static const std::string letters = std::string("aAbB") + std::string("ÄäÖüßMm"_cp) + "  ";
  std::string k;
  int len = 1 + int(rng() % 4);
  for (int i = 0; i < len; ++i) k += letters[rng() % letters.size()];
  return text::pad(k, 30);
}

TEST_F(NtxTest, HeaderAndPageBytesFollowTheLayout) {
  NtxIndex::build(path_, "NAME1", 10, {{"Bert", 7}, {"Anna", 9}}, 0x1122334455667788ull);
  std::string f = read_bytes(path_);
  ASSERT_EQ(f.size(), 2048u);
  EXPECT_EQ(u16(f, 0), 6u);     // signature
  EXPECT_EQ(u32(f, 4), 1024u);  // root
  EXPECT_EQ(u32(f, 8), 0u);     // no free page
  EXPECT_EQ(u16(f, 12), 18u);   // item size
  EXPECT_EQ(u16(f, 14), 10u);   // key size
  EXPECT_EQ(u16(f, 16), 0u);    // decimals
  EXPECT_EQ(u16(f, 18), 50u);   // max items: 1022 / 20 - 1
  EXPECT_EQ(u16(f, 20), 25u);   // half
  EXPECT_EQ(std::string(f.data() + 22), "NAME1");
  EXPECT_EQ(f[278], 0);  // not unique
  EXPECT_EQ(f.substr(1016, 8), std::string("\x88\x77\x66\x55\x44\x33\x22\x11", 8));
  // Key page: count, offset table of 51 slots, then the items in order.
  EXPECT_EQ(u16(f, 1024), 2u);
  uint32_t first = u16(f, 1026);
  EXPECT_EQ(first, 2u + 2 * 51);
  EXPECT_EQ(u32(f, 1024 + first), 0u);  // leaf: no left page
  EXPECT_EQ(u32(f, 1024 + first + 4), 9u);
  EXPECT_EQ(f.substr(1024 + first + 8, 10), "Anna      ");
  uint32_t second = u16(f, 1028);
  EXPECT_EQ(u32(f, 1024 + second + 4), 7u);
  EXPECT_EQ(f.substr(1024 + second + 8, 10), "Bert      ");

  struct {
    int key_len, max;
  } sizes[] = {{3, 76}, {6, 62}, {30, 24}, {250, 2}};
  for (auto s : sizes) {
    NtxIndex::build(path_, "K", s.key_len, {}, 0);
    std::string g = read_bytes(path_);
    EXPECT_EQ(u16(g, 18), uint32_t(s.max)) << "key size " << s.key_len;
    EXPECT_EQ(u16(g, 20), uint32_t(s.max / 2)) << "key size " << s.key_len;
    auto idx = NtxIndex::open(path_);
    EXPECT_EQ(idx->key_len(), s.key_len);
    EXPECT_EQ(idx->key_expr(), "K");
    EXPECT_FALSE(idx->first());
  }
}

TEST_F(NtxTest, KeyOrderFoldsDiacriticsKeepsCaseAndTiesByRecord) {
  // The expected order.
  const std::vector<NtxEntry> expect = {
      {std::string("Ärger"_cp), 9},
      {"Arm", 2},
      {"Mueller", 4},
      {std::string("Müller"_cp), 3},
      {"Muller", 5},
      {std::string("Straße"_cp), 8},
      {"Strasse", 1},
      {"Zander", 7},
      {"abend", 6},
  };
  auto padded = [](std::vector<NtxEntry> v) {
    for (auto& e : v) e.key = text::pad(e.key, 12);
    return v;
  };
  std::vector<NtxEntry> shuffled = expect;
  std::mt19937 rng(1);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);

  NtxIndex::build(path_, "NAME1", 12, shuffled, 0);
  auto built = NtxIndex::open(path_);
  EXPECT_EQ(walk_forward(*built), padded(expect));

  fs::path other = dir_ / "M013.NTX";
  NtxIndex::build(other, "NAME1", 12, {}, 0);
  auto grown = NtxIndex::open(other);
  for (const auto& e : shuffled) grown->insert(e.key, e.recno);
  EXPECT_EQ(walk_forward(*grown), padded(expect));
}

TEST_F(NtxTest, BuildGivesAValidTreeForEverySize) {
  std::mt19937 rng(7);
  for (size_t n : {0, 1, 24, 25, 26, 49, 50, 51, 624, 625, 626, 20000}) {
    std::vector<NtxEntry> in;
    Model model;
    for (size_t i = 0; i < n; ++i) {
      NtxEntry e{random_key(rng), uint32_t(i + 1)};
      in.push_back(e);
      model.insert(e);
    }
    NtxIndex::build(path_, "NAME1", 30, in, 0);
    std::vector<NtxEntry> want(model.begin(), model.end());
    TreeCheck t = check_tree(path_);
    EXPECT_EQ(t.entries, want) << n;
    auto idx = NtxIndex::open(path_);
    EXPECT_EQ(idx->depth(), t.depth) << n;
    EXPECT_EQ(walk_forward(*idx), want) << n;
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(walk_backward(*idx), want) << n;
  }

  // Long keys that differ only past their first 32 bytes.
  std::vector<NtxEntry> in;
  Model model;
  for (uint32_t i = 1; i <= 3000; ++i) {
    NtxEntry e{std::string(34, 'x') + random_key(rng).substr(0, 4), i};
    e.key = text::pad(e.key, 40);
    in.push_back(e);
    model.insert(e);
  }
  NtxIndex::build(path_, "ANREDE1", 40, in, 0);
  EXPECT_EQ(check_tree(path_).entries, std::vector<NtxEntry>(model.begin(), model.end()));
}

TEST_F(NtxTest, RandomInsertsAndRemovesMatchASetDownToEmpty) {
  std::mt19937 rng(42);
  NtxIndex::build(path_, "NAME1", 30, {}, 5);
  auto idx = NtxIndex::open(path_);
  Model model;
  auto check = [&](const char* when) {
    TreeCheck t = check_tree(path_);
    std::vector<NtxEntry> want(model.begin(), model.end());
    ASSERT_EQ(t.entries, want) << when;
    ASSERT_EQ(idx->depth(), t.depth) << when;
    ASSERT_EQ(walk_forward(*idx), want) << when;
  };
  auto op = [&](int insert_percent) {
    if (model.empty() || int(rng() % 100) < insert_percent) {
      NtxEntry e{random_key(rng), 1 + uint32_t(rng() % 5000)};
      idx->insert(e.key, e.recno);
      model.insert(e);
    } else if (rng() % 10 == 0) {
      NtxEntry e{random_key(rng), 1 + uint32_t(rng() % 5000)};  // mostly absent
      idx->remove(e.key, e.recno);
      model.erase(e);
    } else {
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      NtxEntry gone = *it;
      idx->remove(gone.key, gone.recno);
      auto after = model.erase(it);
      // A walk standing on a removed entry goes on to its neighbours.
      auto nx = idx->next(gone);
      if (after == model.end())
        EXPECT_FALSE(nx);
      else
        EXPECT_EQ(nx, *after);
      auto pv = idx->prev(gone);
      if (after == model.begin())
        EXPECT_FALSE(pv);
      else
        EXPECT_EQ(pv, *std::prev(after));
    }
  };
  size_t peak = 0;
  for (int i = 1; i <= 30000; ++i) {
    op(70);
    peak = std::max(peak, model.size());
    if (i % 6000 == 0) check("growing");
  }
  EXPECT_GE(idx->depth(), 3);
  // More pages than the index keeps decoded (512 leaves): pages leave its
  // cache and are decoded again into the memory of others while it changes.
  EXPECT_GT(fs::file_size(path_) / 1024, 600u);

  // Changes are in the file: a fresh open sees the same tree.
  idx = NtxIndex::open(path_);
  EXPECT_EQ(idx->stamp(), 5u);
  check("reopened");

  for (int i = 1; !model.empty(); ++i) {
    op(30);
    if (i % 1500 == 0) check("shrinking");
  }
  check("empty");
  EXPECT_EQ(idx->depth(), 1);
  EXPECT_FALSE(idx->first());
  EXPECT_FALSE(idx->last());
  EXPECT_FALSE(idx->seek(""));

  // The pages freed on the way down are used again: half as many entries
  // as before fit without growing the file.
  uint64_t size = fs::file_size(path_);
  while (model.size() < peak / 2) op(100);
  check("grown again");
  EXPECT_EQ(fs::file_size(path_), size);
}

// Keys sorted in parts, on disk or in memory, and merged give the very file
// one sort in memory gives, for parts of any size and with or without
// record numbers.
TEST_F(NtxTest, RunsMergedGiveTheFileOfOneSort) {
  auto fsys = posix_file_system();
  std::mt19937 rng(11);
  struct Case {
    const char* name;
    size_t count;
    std::vector<size_t> parts;  // sizes; the last part takes the rest
    bool numbered;
  } cases[] = {
      {"empty", 0, {}, false},
      {"one part", 500, {}, false},
      {"parts of one", 7, {1, 1, 1, 1, 1, 1}, true},
      {"uneven parts", 5000, {1, 1200, 37, 2000}, false},
      {"numbered, deep", 20000, {4096, 4096, 4096, 4096}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string keys;
    std::vector<uint32_t> recnos;
    for (size_t i = 0; i < c.count; ++i) {
      keys += random_key(rng);
      recnos.push_back(uint32_t(3 * i + 2));  // rising, with gaps
    }
    auto part = [&](size_t from, size_t n) {
      return NtxIndex::FlatKeys{reinterpret_cast<const unsigned char*>(keys.data()) + from * 30,
                                c.numbered ? recnos.data() + from : nullptr, n, uint32_t(from + 1)};
    };
    const fs::path whole = dir_ / "WHOLE.NTX", merged = dir_ / "MERGED.NTX";
    NtxIndex::write_new(*fsys, whole, whole, "NAME1", 30, part(0, c.count), 9);
    NtxIndex::Runs runs(*fsys, merged, 30);
    size_t at = 0;
    for (size_t n : c.parts) {
      runs.add(part(at, n));
      at += n;
    }
    runs.add(part(at, c.count - at));
    EXPECT_EQ(runs.count(), c.count);
    EXPECT_EQ(runs.runs(), c.parts.size() + (c.count > at ? 1 : 0));
    NtxIndex::write_new(*fsys, merged, merged, "NAME1", 30, runs, 9);
    EXPECT_EQ(read_bytes(merged), read_bytes(whole));
    TreeCheck t = check_tree(merged);
    EXPECT_EQ(t.entries.size(), c.count);
    // The runs' files had no names and are gone with them.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);

    // The same parts sorted in memory, each from the keys of all.
    const fs::path in_memory = dir_ / "PARTS.NTX";
    std::vector<NtxIndex::SortedPart> parts;
    at = 0;
    for (size_t n : c.parts) {
      parts.emplace_back(part(0, c.count), 30, at, n);
      at += n;
    }
    parts.emplace_back(part(0, c.count), 30, at, c.count - at);
    NtxIndex::write_new(*fsys, in_memory, in_memory, "NAME1", 30, parts, 9);
    EXPECT_EQ(read_bytes(in_memory), read_bytes(whole));
    fs::remove(in_memory);
  }
}

// A build large enough for its sort to be split (on a machine of enough
// cores) gives the file that the merge of small runs gives, in the order of
// the folded keys and record numbers: keys that fold alike, differ only
// past their first 16 bytes, or are equal.
TEST_F(NtxTest, LargeBuildOrdersAsSmallRunsAndTheFoldedKeys) {
  auto fsys = posix_file_system();
  const std::vector<std::string> names = {std::string("Müller"_cp),
                                          "Mueller",
                                          "Muller",
                                          std::string("MÜLLER"_cp),
                                          "Schmidt",
                                          "Zander",
                                          "abend",
                                          std::string("Ärger"_cp)};
  std::mt19937 rng(23);
  constexpr size_t kCount = 300000, kWidth = 30;
  std::string keys;
  for (size_t i = 0; i < kCount; ++i) {
    std::string k = names[rng() % names.size()];
    if (rng() % 2) k = text::pad(k, 17) + std::to_string(rng() % 50);  // past 16 bytes
    keys += text::pad(k, kWidth);
  }
  const auto* raw = reinterpret_cast<const unsigned char*>(keys.data());
  const fs::path whole = dir_ / "WHOLE.NTX", merged = dir_ / "MERGED.NTX";
  NtxIndex::write_new(*fsys, whole, whole, "NAME1", int(kWidth),
                      NtxIndex::FlatKeys{raw, nullptr, kCount, 1}, 9);
  NtxIndex::Runs runs(*fsys, merged, int(kWidth));
  for (size_t at = 0; at < kCount; at += 50000)
    runs.add(NtxIndex::FlatKeys{raw + at * kWidth, nullptr, 50000, uint32_t(at + 1)});
  NtxIndex::write_new(*fsys, merged, merged, "NAME1", int(kWidth), runs, 9);
  EXPECT_EQ(read_bytes(whole), read_bytes(merged));
  std::vector<NtxIndex::SortedPart> parts;
  for (size_t at = 0; at < kCount; at += 37500)
    parts.emplace_back(NtxIndex::FlatKeys{raw, nullptr, kCount, 1}, int(kWidth), at, 37500);
  NtxIndex::write_new(*fsys, merged, merged, "NAME1", int(kWidth), parts, 9);
  EXPECT_EQ(read_bytes(whole), read_bytes(merged));

  std::vector<uint32_t> order(kCount);
  for (size_t i = 0; i < kCount; ++i) order[i] = uint32_t(i);
  auto folded = [&](uint32_t i) {
    std::string f = keys.substr(i * kWidth, kWidth);
    for (char& c : f) c = char(text::base_letter(static_cast<unsigned char>(c)));
    return f;
  };
  std::vector<std::string> fold(kCount);
  for (size_t i = 0; i < kCount; ++i) fold[i] = folded(uint32_t(i));
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return std::lexicographical_compare(
        fold[a].begin(), fold[a].end(), fold[b].begin(), fold[b].end(), [](char x, char y) {
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
  });
  auto idx = NtxIndex::open(whole);
  const std::vector<NtxEntry> got = walk_forward(*idx);
  ASSERT_EQ(got.size(), kCount);
  for (size_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(got[i].recno, order[i] + 1) << "entry " << i;
    ASSERT_EQ(got[i].key, keys.substr(order[i] * kWidth, kWidth)) << "entry " << i;
  }
}

TEST_F(NtxTest, SeekFindsTheFirstKeyNotBelowTheText) {
  std::vector<NtxEntry> in = {
      {"Mueller", 4}, {std::string("Müller"_cp), 3}, {"Muller", 5}, {"Meier", 1}, {"Schmidt", 2}};
  NtxIndex::build(path_, "NAME1", 10, in, 0);
  auto idx = NtxIndex::open(path_);
  struct Case {
    std::string text;
    std::optional<uint32_t> recno;
  } cases[] = {
      {"", 1},                     // empty text: the first key
      {"Meier", 1},                // whole key
      {"Mu", 4},                   // prefix: first of several
      {"Mul", 3},                  // base letter: "Müller" first by record number
      {std::string("Mül"_cp), 3},  // the same with the umlaut typed
      {"Mz", 2},                   // between keys: the next one
      {"Meier     ", 1},           // full width with blanks
      {"Meier      x", 4},         // longer than the key: above "Meier"
      {"mueller", std::nullopt},   // lower case sorts after every capital
      {"Zz", std::nullopt},        // past the end
  };
  for (const auto& c : cases) {
    auto got = idx->seek(c.text);
    ASSERT_EQ(got.has_value(), c.recno.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->recno, *c.recno) << c.text;
    }
  }
}

// Some 6,000 eight-letter names, each present one to three times under
// scattered record numbers, in trees of several levels built in one go and
// grown by inserts. Every name sought gives the first record of its group,
// every absent name the group after it; steps from there, forward and back
// with turns, follow the reference order.
TEST_F(NtxTest, SeekAndStepsMatchAReferenceOverDeepTrees) {
  std::mt19937 rng(11);
  auto name = [&] {
    std::string n;
    for (int i = 0; i < 8; ++i) n += char('A' + rng() % 26);
    return n;
  };
  std::map<std::string, std::vector<uint32_t>> groups;
  while (groups.size() < 6000) groups[name()];
  size_t total = 0;
  for (auto& [n, r] : groups) {
    r.resize(1 + rng() % 3);
    total += r.size();
  }
  std::vector<uint32_t> recnos;
  for (uint32_t i = 1; i <= total; ++i) recnos.push_back(i);
  std::shuffle(recnos.begin(), recnos.end(), rng);
  std::vector<NtxEntry> in;
  size_t next_rec = 0;
  for (auto& [n, r] : groups) {
    for (auto& rec : r) {
      rec = recnos[next_rec++];
      in.push_back({n, rec});
    }
    std::sort(r.begin(), r.end());
  }
  // The reference order: names in byte order (plain capitals), then records.
  std::vector<NtxEntry> order;
  for (const auto& [n, r] : groups)
    for (uint32_t rec : r) order.push_back({text::pad(n, 10), rec});
  std::vector<std::string> absent;
  while (absent.size() < 3000)
    if (std::string n = name(); !groups.count(n)) absent.push_back(n);
  absent.push_back("ZZZZZZZZZ");  // past every name

  fs::path grown_path = dir_ / "M013.NTX";
  std::shuffle(in.begin(), in.end(), rng);
  NtxIndex::build(path_, "NAME1", 10, in, 0);
  NtxIndex::build(grown_path, "NAME1", 10, {}, 0);
  {
    auto g = NtxIndex::open(grown_path);
    for (const auto& e : in) g->insert(e.key, e.recno);
  }
  for (const fs::path& p : {path_, grown_path}) {
    SCOPED_TRACE(p.filename().string());
    auto idx = NtxIndex::open(p);
    ASSERT_GE(idx->depth(), 3);
    for (const auto& [n, r] : groups) {
      auto got = idx->seek(n);
      ASSERT_TRUE(got) << n;
      EXPECT_EQ(got->recno, r.front()) << n;
    }
    for (const std::string& n : absent) {
      auto above = groups.upper_bound(n);
      auto got = idx->seek(n);
      if (above == groups.end()) {
        EXPECT_FALSE(got) << n;
      } else {
        ASSERT_TRUE(got) << n;
        EXPECT_EQ(got->recno, above->second.front()) << n;
      }
    }
    // A wandering walk: seek, then runs of steps in both directions.
    for (int round = 0; round < 200; ++round) {
      auto g = groups.begin();
      std::advance(g, rng() % groups.size());
      auto e = idx->seek(g->first);
      size_t pos = size_t(std::lower_bound(order.begin(), order.end(), *e, Less()) - order.begin());
      ASSERT_EQ(*e, order[pos]);
      for (int run = 0; run < 6 && e; ++run) {
        bool forward = rng() % 2;
        int steps = 1 + int(rng() % 60);
        for (int k = 0; k < steps; ++k) {
          e = forward ? idx->next(*e) : idx->prev(*e);
          if (forward ? pos + 1 == order.size() : pos == 0) {
            EXPECT_FALSE(e);
            break;
          }
          pos = forward ? pos + 1 : pos - 1;
          ASSERT_TRUE(e);
          ASSERT_EQ(*e, order[pos]) << round << " " << run << " " << k;
        }
      }
    }
    // A step from an entry the walk does not stand on starts afresh.
    auto at = idx->seek(order[100].key);
    ASSERT_TRUE(at);
    EXPECT_EQ(idx->next(order[5000]), order[5001]);
    EXPECT_EQ(idx->prev(order[5000]), order[4999]);
    EXPECT_EQ(idx->next(order.back()), std::nullopt);
    EXPECT_EQ(idx->prev(order.front()), std::nullopt);
  }
}

// The keys the bulk build sorts by against the comparison itself: every
// letter the comparison folds counts as its base letter, between the letters
// around it, ties by record number.
TEST_F(NtxTest, EveryFoldedLetterSortsAsItsBaseLetter) {
  const std::pair<const char*, char> folded[] = {
      {"ä", 'a'}, {"ö", 'o'}, {"ü", 'u'}, {"Ä", 'A'}, {"Ö", 'O'}, {"Ü", 'U'}, {"ß", 's'},
      {"é", 'e'}, {"è", 'e'}, {"ê", 'e'}, {"ë", 'e'}, {"É", 'E'}, {"à", 'a'}, {"á", 'a'},
      {"â", 'a'}, {"å", 'a'}, {"æ", 'a'}, {"Å", 'A'}, {"Æ", 'A'}, {"ç", 'c'}, {"Ç", 'C'},
      {"ï", 'i'}, {"î", 'i'}, {"ì", 'i'}, {"í", 'i'}, {"ô", 'o'}, {"ò", 'o'}, {"ó", 'o'},
      {"û", 'u'}, {"ù", 'u'}, {"ú", 'u'}, {"ÿ", 'y'}, {"ñ", 'n'}, {"Ñ", 'N'},
  };
  for (const auto& [utf8, base] : folded) {
    const std::string letter = text::from_utf8(utf8);
    ASSERT_EQ(letter.size(), 1u) << utf8;
    const std::string b(1, base);
    SCOPED_TRACE(utf8);
    EXPECT_EQ(text::compare(letter + "x", b + "x", false), 0);
    // In the expected order.
    const std::vector<NtxEntry> expect = {
        {std::string(1, char(base - 1)) + "z", 1},
        {b + "a", 2},
        {letter + "m", 3},
        {b + "q", 4},
        {letter + "q", 5},
        {b + "q", 6},
        {b + "z", 7},
        {std::string(1, char(base + 1)) + "a", 8},
    };
    std::vector<NtxEntry> want = expect;
    for (auto& e : want) e.key = text::pad(e.key, 4);
    std::vector<NtxEntry> shuffled = expect;
    std::reverse(shuffled.begin(), shuffled.end());
    NtxIndex::build(path_, "NAME1", 4, shuffled, 0);
    EXPECT_EQ(walk_forward(*NtxIndex::open(path_)), want);
    fs::path grown = dir_ / "M013.NTX";
    NtxIndex::build(grown, "NAME1", 4, {}, 0);
    auto g = NtxIndex::open(grown);
    for (const auto& e : shuffled) g->insert(e.key, e.recno);
    EXPECT_EQ(walk_forward(*g), want);
    EXPECT_EQ(g->seek(letter + "q")->recno, 4u);
  }
}

// Keys alike in the 16 bytes the bulk build's sort item holds and told
// apart after them, some blank there ("Bahnhofstrasse 1" beside
// "Bahnhofstrasse 12"): the bulk build's order is the one inserts keep,
// ties by record number.
TEST_F(NtxTest, BulkBuildOrdersKeysAlikeInTheirFirst16Bytes) {
  const std::vector<std::string> alike = {"Bahnhofstrasse 12",
                                          "Bahnhofstrasse 1",
                                          "Bahnhofstrasse 1a",
                                          "Bahnhofstrasse 10",
                                          "Bahnhofstrasse 2",
                                          "BAHNHOFSTRASSE 1",
                                          "Bahnhofstrasse",
                                          "Bahnhofstrasse 1 b",
                                          "Bahnhofstrasse 11",
                                          "Bahnhofstrasse 1",
                                          std::string("Bahnhofstra\xE1"
                                                      "e 1")};
  std::mt19937 rng(7);
  std::string keys;
  std::vector<NtxEntry> want;
  for (uint32_t i = 0; i < 500; ++i) {
    const std::string k = text::pad(alike[rng() % alike.size()], 30);
    keys += k;
    want.push_back({k, i + 1});
  }
  std::stable_sort(want.begin(), want.end(),
                   [](const NtxEntry& a, const NtxEntry& b) { return ntx_order(a, b) < 0; });
  auto fsys = posix_file_system();
  NtxIndex::write_new(
      *fsys, path_, path_, "STRASSE", 30,
      NtxIndex::FlatKeys{reinterpret_cast<const unsigned char*>(keys.data()), nullptr, 500, 1}, 0);
  EXPECT_EQ(walk_forward(*NtxIndex::open(path_)), want);
}

// The bulk build's sort in the shapes that take its different ways: keys
// alike in their first bytes or in all of them, rests past the first 16
// bytes blank or not, letters against their base letters, short keys.
// Each set is checked against a sort of the folded bytes, stable on the
// record number, and in runs on disk and sorted parts the same.
TEST_F(NtxTest, BulkBuildSortsEveryShapeOfKeysAsTheFoldedBytes) {
  struct Case {
    const char* what;
    int width;
    std::vector<std::string> keys;  // drawn at random, padded to width
  };
  const std::vector<Case> cases = {
      {"all blank", 30, {""}},
      {"one town", 30, {"Berlin"}},
      {"16 bytes alike, rests blank or not",
       30,
       {"Bahnhofstrasse 1", "Bahnhofstrasse 12", "Bahnhofstrasse 1a", "Bahnhofstrasse 1 b",
        "BAHNHOFSTRASSE 1",
        std::string("Bahnhofstra\xE1"
                    "e 1")}},
      {"letters and their base letters",
       30,
       {std::string("Müller"_cp), "Muller", std::string("MÜLLER"_cp), "Mueller",
        std::string("Äpfel"_cp), "Apfel", std::string("Ärger"_cp), "Zander", "abend"}},
      {"alike up to the last byte of the prefix",
       30,
       {"Hoffmann-Schneidex", "Hoffmann-Schneidey", "Hoffmann-Schneide", "Hoffmann-Schneid",
        "Hoffmann-Schneidez 1"}},
      {"bytes above 127 that are no letters",
       30,
       {"\xC4\xC4", "\xB3 x", "a", "\xFF", "\x7F", "\xC4\xC4\xC4"}},
      {"short keys", 6, {"01000", "1", "99999", "80331", "", "80331"}},
      {"one byte", 1, {"D", "A", "C", " "}},
  };
  auto fsys = posix_file_system();
  std::mt19937 rng(11);
  constexpr size_t kCount = 3000;  // in parts of 600, runs of 1000
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t w = size_t(c.width);
    std::string keys;
    for (size_t i = 0; i < kCount; ++i) keys += text::pad(c.keys[rng() % c.keys.size()], w);
    auto folded = [&](size_t i) {
      std::string f = keys.substr(i * w, w);
      for (char& ch : f) ch = char(text::base_letter(static_cast<unsigned char>(ch)));
      return f;
    };
    std::vector<std::string> fold(kCount);
    for (size_t i = 0; i < kCount; ++i) fold[i] = folded(i);
    std::vector<uint32_t> order(kCount);
    for (size_t i = 0; i < kCount; ++i) order[i] = uint32_t(i);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return std::lexicographical_compare(
          fold[a].begin(), fold[a].end(), fold[b].begin(), fold[b].end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
          });
    });
    std::vector<NtxEntry> want;
    for (uint32_t i : order) want.push_back({keys.substr(i * w, w), i + 1});

    const auto* raw = reinterpret_cast<const unsigned char*>(keys.data());
    const NtxIndex::FlatKeys all{raw, nullptr, kCount, 1};
    NtxIndex::write_new(*fsys, path_, path_, "KEY", c.width, all, 0);
    EXPECT_EQ(walk_forward(*NtxIndex::open(path_)), want);
    const std::string whole = read_bytes(path_);
    NtxIndex::Runs runs(*fsys, path_, c.width);
    for (size_t at = 0; at < kCount; at += 1000)
      runs.add(NtxIndex::FlatKeys{raw + at * w, nullptr, 1000, uint32_t(at + 1)});
    NtxIndex::write_new(*fsys, path_, path_, "KEY", c.width, runs, 0);
    EXPECT_EQ(read_bytes(path_), whole);
    std::vector<NtxIndex::SortedPart> parts;
    for (size_t at = 0; at < kCount; at += 600) parts.emplace_back(all, c.width, at, 600);
    NtxIndex::write_new(*fsys, path_, path_, "KEY", c.width, parts, 0);
    EXPECT_EQ(read_bytes(path_), whole);
  }
}

TEST_F(NtxTest, SeekReadsNoMorePagesThanTheTreeIsDeep) {
  std::mt19937 rng(3);
  std::vector<NtxEntry> in;
  for (uint32_t i = 1; i <= 50000; ++i) in.push_back({random_key(rng) + std::to_string(i), i});
  NtxIndex::build(path_, "NAME1", 30, in, 0);
  auto idx = NtxIndex::open(path_);
  ASSERT_GE(idx->depth(), 3);
  for (int i = 0; i < 300; ++i) {
    auto fresh = NtxIndex::open(path_);  // nothing cached
    std::string text = random_key(rng).substr(0, 3);
    auto got = fresh->seek(text);
    EXPECT_LE(fresh->pages_read(), uint64_t(fresh->depth())) << text;
    auto ref = idx->seek(text);
    EXPECT_EQ(got, ref);
  }
}

TEST_F(NtxTest, StampIsKeptInTheHeader) {
  NtxIndex::build(path_, "NAME1", 10, {{"A", 1}}, 0xABCDEF0123456789ull);
  {
    auto idx = NtxIndex::open(path_);
    EXPECT_EQ(idx->stamp(), 0xABCDEF0123456789ull);
    idx->set_stamp(77);
    idx->insert("B", 2);  // header rewrites keep it
  }
  auto idx = NtxIndex::open(path_);
  EXPECT_EQ(idx->stamp(), 77u);
  EXPECT_EQ(walk_forward(*idx).size(), 2u);
}

TEST_F(NtxTest, BuildReplacesTheFileAndLeavesNothingBehind) {
  NtxIndex::build(path_, "NAME1", 10, {{"A", 1}}, 1);
  auto old = NtxIndex::open(path_);
  NtxIndex::build(path_, "NAME2", 8, {{"X", 4}, {"Y", 5}}, 2);
  auto idx = NtxIndex::open(path_);
  EXPECT_EQ(idx->key_expr(), "NAME2");
  EXPECT_EQ(idx->key_len(), 8);
  EXPECT_EQ(walk_forward(*idx).size(), 2u);
  EXPECT_EQ(old->first()->key, "A         ");  // an open handle still sees its own file
  int files = 0;
  for (auto& e : fs::directory_iterator(dir_)) {
    ++files;
    EXPECT_EQ(e.path(), path_);
  }
  EXPECT_EQ(files, 1);

  EXPECT_THROW(NtxIndex::build(dir_ / "missing" / "X.NTX", "NAME1", 10, {}, 0), TableError);
  EXPECT_THROW(NtxIndex::build(path_, "", 10, {}, 0), TableError);
  EXPECT_THROW(NtxIndex::build(path_, "NAME1", 0, {}, 0), TableError);
}

// A free list that leads into the tree must not hand out pages in use.
TEST_F(NtxTest, FreeListIntoTheTreeIsNotTrusted) {
  std::mt19937 rng(4);
  std::vector<NtxEntry> in;
  Model model;
  for (uint32_t i = 1; i <= 3000; ++i) {
    in.push_back({random_key(rng), i});
    model.insert(in.back());
  }
  NtxIndex::build(path_, "NAME1", 30, in, 0);
  std::string f = read_bytes(path_);
  set32(f, 8, 1024);  // the first leaf, as if it were free
  write_bytes(path_, f);
  auto idx = NtxIndex::open(path_);
  for (uint32_t i = 3001; i <= 4000; ++i) {
    NtxEntry e{random_key(rng), i};
    idx->insert(e.key, e.recno);
    model.insert(e);
  }
  EXPECT_EQ(check_tree(path_).entries, std::vector<NtxEntry>(model.begin(), model.end()));
}

// One named case per way the file can be damaged. Damage that open() sees
// is refused there; damage deeper in the tree is refused on the first walk
// that reaches it. Neither may crash or hang.
TEST_F(NtxTest, DamagedFilesGiveTableErrors) {
  std::mt19937 rng(9);
  std::vector<NtxEntry> in;
  for (uint32_t i = 1; i <= 3000; ++i) in.push_back({random_key(rng), i});
  NtxIndex::build(path_, "NAME1", 30, in, 0);
  const std::string good = read_bytes(path_);
  const uint32_t root = u32(good, 4);
  const uint32_t last_page = uint32_t(good.size()) - 1024;  // written last: the root
  ASSERT_EQ(root, last_page);
  const uint32_t first_leaf = 1024;

  const std::string broken = "Indexdatei beschädigt: ";
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    bool at_open;
    std::string reason;
  } cases[] = {
      {"BadSignature", [](std::string& f) { set16(f, 0, 0x1234); }, true,
       "keine Indexdatei (Kennung falsch)"},
      {"RootOutsideTheFile", [&](std::string& f) { set32(f, 4, uint32_t(f.size()) + 1024); }, true,
       broken + "Wurzelseite außerhalb der Datei"},
      {"RootNotOnAPage", [](std::string& f) { set32(f, 4, 1500); }, true,
       broken + "Wurzelseite außerhalb der Datei"},
      {"ItemSizeNotKeySizePlus8", [](std::string& f) { set16(f, 12, 40); }, true,
       broken + "Schlüssellänge ungültig"},
      {"MaxItemsTooLargeForThePage", [](std::string& f) { set16(f, 18, 200); }, true,
       broken + "Seitengröße ungültig"},
      {"RootWithImpossibleCount", [&](std::string& f) { set16(f, root, 25); }, true,
       broken + "Seite mit unmöglicher Eintragszahl"},
      {"TruncatedFile", [](std::string& f) { f.resize(f.size() - 300); }, true,
       "Indexdatei unvollständig (abgeschnitten)"},
      {"OnlyTheHeader", [](std::string& f) { f.resize(1024); }, true,
       "Indexdatei unvollständig (abgeschnitten)"},
      {"EmptyFile", [](std::string& f) { f.clear(); }, true,
       "Indexdatei unvollständig (abgeschnitten)"},
      {"PageWithImpossibleCount", [&](std::string& f) { set16(f, last_page - 1024, 0xFFFF); },
       false, broken + "Seite mit unmöglicher Eintragszahl"},
      {"ItemOffsetOutsideThePage", [&](std::string& f) { set16(f, last_page - 1024 + 2, 1020); },
       false, broken + "Eintrag außerhalb der Seite"},
      {"ChildOutsideTheFile",
       [&](std::string& f) { set32(f, root + u16(f, root + 2 + 2 * u16(f, root)), 0x7FFFFC00); },
       true, broken + "Verweis außerhalb der Datei"},
      {"ChildPointsBackToTheRoot",
       [&](std::string& f) {
         uint32_t p = last_page - 1024;  // the rightmost page below the root
         set32(f, p + u16(f, p + 2 + 2 * u16(f, p)), root);
       },
       false, broken + "Zweige verschieden tief"},
      {"LeafTurnedBranchPointingToItself",
       [&](std::string& f) { set32(f, first_leaf + u16(f, first_leaf + 2), first_leaf); }, true,
       broken + "Verweis außerhalb der Datei"},
  };
  const std::string file = path_.filename().string();
  // The reason of the TableError f throws, naming the file; "" if none.
  auto reason_of = [&](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const TableError& e) {
      EXPECT_EQ(e.file(), file);
      return e.reason();
    }
    return "";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string f = good;
    c.damage(f);
    write_bytes(path_, f);
    if (c.at_open) {
      EXPECT_EQ(reason_of([&] { NtxIndex::open(path_); }), c.reason);
      continue;
    }
    std::unique_ptr<NtxIndex> idx;
    ASSERT_NO_THROW(idx = NtxIndex::open(path_));
    EXPECT_EQ(reason_of([&] {
                idx->last();
                walk_forward(*idx);
              }),
              c.reason);
    EXPECT_EQ(reason_of([&] { idx->insert(std::string(30, '~'), 1); }), c.reason);
  }
  try {
    NtxIndex::open(dir_ / "NONE.NTX");
    ADD_FAILURE() << "opened";
  } catch (const TableError& e) {
    EXPECT_EQ(e.file(), "NONE.NTX");
    EXPECT_EQ(e.reason(), "Indexdatei nicht gefunden");
  }
}

}  // namespace
}  // namespace kw
