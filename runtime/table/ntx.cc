// The .NTX B-tree: page encoding, open-time checks, walking, seeking,
// insert and remove with splits, borrows and merges, and the bottom-up
// build. Layout and constants: docs/ntx_format.md.
#include "runtime/table/ntx.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>
#include <vector>

#include "runtime/file.h"
#include "runtime/os_reason.h"
#include "runtime/table/beside.h"
#include "runtime/text/text.h"

namespace kw {

namespace {

constexpr int kPageSize = 1024;

// Header page.
constexpr int kHeaderSignature = 0;
constexpr int kHeaderVersion = 2;
constexpr int kHeaderRoot = 4;
constexpr int kHeaderFree = 8;
constexpr int kHeaderItemSize = 12;
constexpr int kHeaderKeySize = 14;
constexpr int kHeaderDecimals = 16;
constexpr int kHeaderMaxItems = 18;
constexpr int kHeaderHalf = 20;
constexpr int kHeaderKeyExpr = 22;
constexpr int kKeyExprSize = 256;
constexpr int kHeaderUnique = 278;
constexpr int kHeaderStamp = 1016;

constexpr uint16_t kSignature = 0x0006;
constexpr uint16_t kSignatureAlt = 0x0106;

// Key page.
constexpr int kPageCount = 0;
constexpr int kPageOffsets = 2;
constexpr int kItemLeft = 0;
constexpr int kItemRecno = 4;
constexpr int kItemKey = 8;
constexpr int kItemOverhead = 8;  // left offset + record number

constexpr int kMaxKeySize = 250;
// No real tree is this deep (the smallest fan-out is 2); deeper means the
// page references run in a circle.
constexpr int kMaxDepth = 48;
constexpr size_t kLeafCacheMax = 512;
constexpr size_t kBranchCacheMax = 16384;

using Page = std::array<unsigned char, kPageSize>;

uint16_t get16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t get32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void put16(unsigned char* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

int max_items_for(int key_len) {
  int max = kPageSize - kPageOffsets;
  max = max / (key_len + kItemOverhead + 2) - 1;
  return max & ~1;
}

std::string fit(std::string_view key, int key_len) { return text::pad(key, size_t(key_len)); }

// One key page, decoded. A leaf has no kids; a branch has items + 1.
struct Node {
  uint32_t off = 0;
  std::vector<NtxEntry> items;
  std::vector<uint32_t> kids;
  bool leaf() const { return kids.empty(); }
};

// Slot layout used for every page this code writes.
int item_offset(int max_items, int item_size, int i) {
  return kPageOffsets + 2 * (max_items + 1) + i * item_size;
}

const char* const kDirNotSynced =
    "Verzeichnis nicht gesichert, die Änderung übersteht einen Stromausfall vielleicht nicht";

// A message's file: the name alone, as table errors give it.
std::string shown_name(const std::filesystem::path& path) { return path.filename().string(); }

[[noreturn]] void fail_os(const std::string& file, const char* what) {
  const int err = errno;
  throw TableError(file, std::string(what) + ": " + os_reason(err), err);
}

void write_all(File& f, const void* data, size_t len, uint64_t at, const std::string& file) {
  if (!f.write_at(at, static_cast<const char*>(data), len)) fail_os(file, "Schreibfehler");
}

}  // namespace

int ntx_order(const NtxEntry& a, const NtxEntry& b) {
  int c = text::compare(a.key, b.key, false);
  if (c != 0) return c;
  if (a.recno != b.recno) return a.recno < b.recno ? -1 : 1;
  return 0;
}

struct NtxIndex::Impl {
  std::string file;  // for messages
  std::unique_ptr<File> io;
  Page header{};
  std::string key_expr;
  int key_len = 0;
  int item_size = 0;
  int max_items = 0;
  int half = 0;
  uint32_t root = 0;
  uint32_t free_head = 0;
  uint64_t stamp = 0;
  uint64_t file_pages = 0;  // pages in the file, header included
  int depth = 0;
  mutable uint64_t pages_read = 0;
  // Decoded pages: the few branch pages stay, leaves come and go, so that
  // scattered seeks find the upper levels at hand. Pages dropped from the
  // cache keep their memory for the next pages decoded, and the page the
  // walk last asked for is found without a look-up.
  using Cache = std::unordered_map<uint32_t, Node>;
  mutable Cache branches;
  mutable Cache leaves;
  mutable std::vector<Cache::node_type> spare;
  mutable const Node* hot = nullptr;
  mutable uint32_t hot_off = 0;
  mutable int hot_level = -1;
  Cache& cache_for(bool leaf) const { return leaf ? leaves : branches; }
  void drop_all(Cache& c) const {
    hot = nullptr;
    while (!c.empty()) {
      auto h = c.extract(c.begin());
      if (spare.size() < kLeafCacheMax) spare.push_back(std::move(h));
    }
  }
  void forget(uint32_t off) const {
    hot = nullptr;
    branches.erase(off);
    leaves.erase(off);
  }
  void remember(const Node& n) const {
    auto& c = cache_for(n.leaf());
    cache_for(!n.leaf()).erase(n.off);
    hot = nullptr;
    if (c.size() >= (n.leaf() ? kLeafCacheMax : kBranchCacheMax)) drop_all(c);
    c[n.off] = n;
  }

  [[noreturn]] void damaged(std::string_view why) const {
    throw TableError(file, std::string("Indexdatei beschädigt: ") + std::string(why));
  }

  bool page_ref_ok(uint32_t off) const {
    return off >= uint32_t(kPageSize) && off % kPageSize == 0 && off / kPageSize < file_pages;
  }

  Page read_raw(uint32_t off) const {
    Page p;
    int64_t got = io->read_at(off, reinterpret_cast<char*>(p.data()), p.size());
    if (got < 0) fail_os(file, "Lesefehler");
    if (got != int64_t(p.size())) damaged(std::string("Seite nicht lesbar"));
    ++pages_read;
    return p;
  }

  Node decode(uint32_t off, const Page& p) const {
    Node n;
    decode_into(n, off, p);
    return n;
  }

  // Decodes into n, whose entries' memory is used again.
  void decode_into(Node& n, uint32_t off, const Page& p) const {
    n.off = off;
    n.kids.clear();
    int count = get16(p.data() + kPageCount);
    if (count > max_items) damaged(std::string("Seite mit unmöglicher Eintragszahl"));
    auto item_at = [&](int i) -> const unsigned char* {
      int o = get16(p.data() + kPageOffsets + 2 * i);
      if (o < kPageOffsets + 2 * (max_items + 1) || o + item_size > kPageSize)
        damaged(std::string("Eintrag außerhalb der Seite"));
      return p.data() + o;
    };
    uint32_t left0 = get32(item_at(0) + kItemLeft);
    bool leaf = left0 == 0;
    n.items.resize(size_t(count));
    for (int i = 0; i <= count; ++i) {
      const unsigned char* it = item_at(i);
      uint32_t left = get32(it + kItemLeft);
      if (leaf != (left == 0)) damaged(std::string("Seite mit gemischten Verweisen"));
      if (!leaf) {
        if (!page_ref_ok(left) || left == off) damaged(std::string("Verweis außerhalb der Datei"));
        n.kids.push_back(left);
      }
      if (i < count) {
        NtxEntry& e = n.items[size_t(i)];
        e.key.assign(reinterpret_cast<const char*>(it + kItemKey), size_t(key_len));
        e.recno = get32(it + kItemRecno);
      }
    }
  }

  // The page at off, which must sit at tree level `level` (0 = root): the
  // check keeps every walk finite even on a file whose references loop.
  const Node& load(uint32_t off, int level) const {
    if (hot != nullptr && off == hot_off && level == hot_level) return *hot;
    const bool leaf = level == depth - 1;
    auto& cache = cache_for(leaf);
    auto it = cache.find(off);
    if (it == cache.end()) {
      if (!page_ref_ok(off)) damaged(std::string("Verweis außerhalb der Datei"));
      Page p = read_raw(off);
      if (cache.size() >= (leaf ? kLeafCacheMax : kBranchCacheMax)) drop_all(cache);
      Cache::node_type h;
      if (!spare.empty()) {
        h = std::move(spare.back());
        spare.pop_back();
      } else {
        Cache fresh;
        h = fresh.extract(fresh.emplace(off, Node()).first);
      }
      decode_into(h.mapped(), off, p);
      if (h.mapped().leaf() != leaf) {
        spare.push_back(std::move(h));
        damaged(std::string("Zweige verschieden tief"));
      }
      h.key() = off;
      it = cache.insert(std::move(h)).position;
    }
    if (it->second.leaf() != leaf) damaged(std::string("Zweige verschieden tief"));
    hot = &it->second;
    hot_off = off;
    hot_level = level;
    return *hot;
  }

  void encode(const Node& n, Page& p) const {
    p.fill(0);
    put16(p.data() + kPageCount, uint16_t(n.items.size()));
    for (int i = 0; i <= max_items; ++i) {
      int o = item_offset(max_items, item_size, i);
      put16(p.data() + kPageOffsets + 2 * i, uint16_t(o));
      unsigned char* it = p.data() + o;
      if (size_t(i) < n.items.size()) {
        put32(it + kItemRecno, n.items[size_t(i)].recno);
        std::memcpy(it + kItemKey, n.items[size_t(i)].key.data(), size_t(key_len));
      } else {
        std::memset(it + kItemKey, ' ', size_t(key_len));
      }
      if (!n.leaf() && size_t(i) < n.kids.size()) put32(it + kItemLeft, n.kids[size_t(i)]);
    }
  }

  void store(const Node& n) {
    Page p;
    encode(n, p);
    write_all(*io, p.data(), p.size(), n.off, file);
    remember(n);
  }

  void write_header() {
    put16(header.data() + kHeaderVersion, uint16_t(get16(header.data() + kHeaderVersion) + 1));
    put32(header.data() + kHeaderRoot, root);
    put32(header.data() + kHeaderFree, free_head);
    for (int i = 0; i < 8; ++i) header[size_t(kHeaderStamp + i)] = uint8_t(stamp >> (8 * i));
    write_all(*io, header.data(), header.size(), 0, file);
  }

  // A new page: from the free list (the header is updated before the page
  // is used, so a crash can only leak it), else at the end of the file.
  uint32_t alloc_page() {
    while (free_head != 0) {
      uint32_t off = free_head;
      if (!page_ref_ok(off)) damaged(std::string("Freiliste außerhalb der Datei"));
      Page p = read_raw(off);
      int o = get16(p.data() + kPageOffsets);
      if (get16(p.data() + kPageCount) != 0 || off == root || o < kPageOffsets ||
          o + item_size > kPageSize) {
        // Not a free page (a damaged list, or one running in a circle back
        // into the tree): forget the list rather than overwrite a page in use.
        free_head = 0;
        write_header();
        break;
      }
      uint32_t next = get32(p.data() + o + kItemLeft);
      if (next != 0 && (!page_ref_ok(next) || next == off)) next = 0;
      free_head = next;
      write_header();
      return off;
    }
    return uint32_t(file_pages++ * kPageSize);
  }

  void free_page(uint32_t off) {
    Node n;
    n.off = off;
    Page p;
    encode(n, p);
    put32(p.data() + item_offset(max_items, item_size, 0) + kItemLeft, free_head);
    write_all(*io, p.data(), p.size(), off, file);
    forget(off);
    free_head = off;
  }

  // First slot i of n whose entry is above e (upper) or not below it.
  static size_t bound(const Node& n, const NtxEntry& e, bool upper) {
    size_t lo = 0, hi = n.items.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      int c = ntx_order(n.items[mid], e);
      if (c < 0 || (upper && c == 0))
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

  // The walk's place: the page and slot at every level down to the level
  // of the entry last handed out. Above that level the slot is the kid the
  // path went down; at it, the entry's own slot. Changes to the tree drop it.
  struct Place {
    uint32_t off;
    size_t slot;
  };
  mutable std::vector<Place> cursor;
  mutable bool cursor_ok = false;

  const Node& node_at(size_t level) const { return load(cursor[level].off, int(level)); }

  std::optional<NtxEntry> at_place() const {
    const Node& n = node_at(cursor.size() - 1);
    if (cursor.back().slot >= n.items.size()) damaged(std::string("Seite ohne Einträge"));
    cursor_ok = true;
    return n.items[cursor.back().slot];
  }

  // The entry the walk stands on, in the page cache: valid until the next
  // call that may read a page.
  const NtxEntry* current() const {
    if (!cursor_ok || cursor.empty()) return nullptr;
    const Node& n = node_at(cursor.size() - 1);
    return cursor.back().slot < n.items.size() ? &n.items[cursor.back().slot] : nullptr;
  }

  std::optional<NtxEntry> none() const {
    cursor_ok = false;
    return std::nullopt;
  }

  // Whether the walk stands on exactly this entry.
  bool at_cursor(const NtxEntry& e) const {
    if (!cursor_ok || cursor.empty()) return false;
    const Node& n = node_at(cursor.size() - 1);
    size_t i = cursor.back().slot;
    if (i >= n.items.size()) return false;
    const NtxEntry& c = n.items[i];
    if (c.recno != e.recno) return false;
    if (e.key.size() == size_t(key_len)) return c.key == e.key;
    return c.key == fit(e.key, key_len);
  }

  // From the current place down to the first (forward) or last entry of
  // the subtree under kid `kid` of the page at the cursor's last level.
  std::optional<NtxEntry> descend(size_t kid, bool forward) const {
    cursor.back().slot = kid;
    uint32_t off = node_at(cursor.size() - 1).kids[kid];
    for (;;) {
      if (cursor.size() >= size_t(depth)) damaged(std::string("Zweige verschieden tief"));
      const Node& n = load(off, int(cursor.size()));
      if (n.leaf()) {
        if (n.items.empty()) damaged(std::string("leere Blattseite"));
        cursor.push_back({off, forward ? 0 : n.items.size() - 1});
        return at_place();
      }
      cursor.push_back({off, forward ? 0 : n.kids.size() - 1});
      off = forward ? n.kids.front() : n.kids.back();
    }
  }

  // One entry on from the cursor's entry, in key order or backwards.
  std::optional<NtxEntry> step_cursor(bool forward) const {
    const Node& n = node_at(cursor.size() - 1);
    size_t i = cursor.back().slot;
    if (!n.leaf()) return descend(forward ? i + 1 : i, forward);
    if (forward ? i + 1 < n.items.size() : i > 0) {
      cursor.back().slot = forward ? i + 1 : i - 1;
      return at_place();
    }
    // Off the end of the leaf: up to the first level with an entry beside
    // the kid the path came down.
    for (;;) {
      cursor.pop_back();
      if (cursor.empty()) return none();
      const Node& p = node_at(cursor.size() - 1);
      size_t k = cursor.back().slot;
      if (forward && k < p.items.size()) return at_place();
      if (!forward && k > 0) {
        cursor.back().slot = k - 1;
        return at_place();
      }
    }
  }

  // From the root: the first entry `below` says no to (from_right: the
  // last entry it says yes to), the cursor put on it.
  template <typename Below>
  std::optional<NtxEntry> locate(Below below, bool from_right) const {
    cursor.clear();
    size_t best_level = SIZE_MAX, best_slot = 0;
    uint32_t off = root;
    for (int level = 0; level < depth; ++level) {
      const Node& n = load(off, level);
      size_t lo = 0, hi = n.items.size();
      while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (below(n.items[mid]))
          lo = mid + 1;
        else
          hi = mid;
      }
      cursor.push_back({off, lo});
      if (from_right ? lo > 0 : lo < n.items.size()) {
        best_level = size_t(level);
        best_slot = from_right ? lo - 1 : lo;
      }
      if (n.leaf()) break;
      off = n.kids[lo];
    }
    if (best_level == SIZE_MAX) return none();
    cursor.resize(best_level + 1);
    cursor.back().slot = best_slot;
    return at_place();
  }

  std::optional<NtxEntry> edge(bool want_last) const {
    cursor.clear();
    uint32_t off = root;
    for (int level = 0; level < depth; ++level) {
      const Node& n = load(off, level);
      if (n.leaf()) {
        if (n.items.empty()) return none();
        cursor.push_back({off, want_last ? n.items.size() - 1 : 0});
        return at_place();
      }
      cursor.push_back({off, want_last ? n.kids.size() - 1 : 0});
      off = want_last ? n.kids.back() : n.kids.front();
    }
    damaged(std::string("Zweige verschieden tief"));
  }

  void insert(NtxEntry e);
  void remove(const NtxEntry& e);
};

NtxIndex::~NtxIndex() = default;

std::unique_ptr<NtxIndex> NtxIndex::open(const std::filesystem::path& path) {
  return open(*posix_file_system(), path);
}

std::unique_ptr<NtxIndex> NtxIndex::open(FileSystem& fs, const std::filesystem::path& path) {
  auto impl = std::make_unique<Impl>();
  impl->file = shown_name(path);
  impl->io = fs.open(path, FileSystem::Mode::ReadWrite);
  if (!impl->io && (errno == EACCES || errno == EPERM || errno == EROFS))
    impl->io = fs.open(path, FileSystem::Mode::Read);  // protected: read, a change then fails
  if (!impl->io) {
    if (errno == ENOENT) throw TableError(impl->file, std::string("Indexdatei nicht gefunden"));
    if (errno == EISDIR) throw TableError(impl->file, std::string("keine Indexdatei"));
    fail_os(impl->file, "Indexdatei kann nicht geöffnet werden");
  }
  int64_t size = impl->io->size();
  if (size < 0) fail_os(impl->file, "Lesefehler");
  if (size < kPageSize * 2 || size % kPageSize != 0)
    throw TableError(impl->file, std::string("Indexdatei unvollständig (abgeschnitten)"));
  if (uint64_t(size) / kPageSize > UINT32_MAX / kPageSize)
    throw TableError(impl->file, std::string("Indexdatei zu groß"));
  impl->file_pages = uint64_t(size) / kPageSize;

  Impl& x = *impl;
  x.header = x.read_raw(0);
  const unsigned char* h = x.header.data();
  uint16_t sig = get16(h + kHeaderSignature);
  if (sig != kSignature && sig != kSignatureAlt)
    throw TableError(x.file, std::string("keine Indexdatei (Kennung falsch)"));
  x.key_len = get16(h + kHeaderKeySize);
  x.item_size = get16(h + kHeaderItemSize);
  x.max_items = get16(h + kHeaderMaxItems);
  x.half = get16(h + kHeaderHalf);
  if (x.key_len < 1 || x.key_len > kMaxKeySize || x.item_size != x.key_len + kItemOverhead)
    x.damaged(std::string("Schlüssellänge ungültig"));
  if (x.max_items < 2 || kPageOffsets + (x.max_items + 1) * (x.item_size + 2) > kPageSize ||
      x.half < 1 || x.half > x.max_items / 2)
    x.damaged(std::string("Seitengröße ungültig"));
  const char* expr = reinterpret_cast<const char*>(h + kHeaderKeyExpr);
  x.key_expr.assign(expr, strnlen(expr, kKeyExprSize));
  x.root = get32(h + kHeaderRoot);
  x.free_head = get32(h + kHeaderFree);
  if (!x.page_ref_ok(x.root)) x.damaged(std::string("Wurzelseite außerhalb der Datei"));
  if (x.free_head != 0 && !x.page_ref_ok(x.free_head))
    x.damaged(std::string("Freiliste außerhalb der Datei"));
  for (int i = 0; i < 8; ++i) x.stamp |= uint64_t(h[kHeaderStamp + i]) << (8 * i);

  // Depth along the leftmost path; load() then checks every other path.
  uint32_t off = x.root;
  for (;;) {
    if (x.depth >= kMaxDepth) x.damaged(std::string("Verweise im Kreis"));
    ++x.depth;
    Node n = x.decode(off, x.read_raw(off));
    if (n.leaf()) break;
    off = n.kids.front();
  }
  x.pages_read = 0;

  auto idx = std::unique_ptr<NtxIndex>(new NtxIndex());
  idx->impl_ = std::move(impl);
  return idx;
}

const std::string& NtxIndex::key_expr() const { return impl_->key_expr; }
int NtxIndex::key_len() const { return impl_->key_len; }
int NtxIndex::depth() const { return impl_->depth; }
uint64_t NtxIndex::stamp() const { return impl_->stamp; }
uint64_t NtxIndex::pages_read() const { return impl_->pages_read; }

const NtxEntry* NtxIndex::step_from(int dir, std::string_view key, uint32_t recno) const {
  Impl& x = *impl_;
  if (x.cursor_ok && !x.cursor.empty()) {
    const Node& n = x.node_at(x.cursor.size() - 1);
    size_t i = x.cursor.back().slot;
    if (i < n.items.size() && n.items[i].recno == recno &&
        (key.size() == size_t(x.key_len) ? n.items[i].key == key
                                         : n.items[i].key == fit(key, x.key_len)))
      return step_on(dir);
  }
  auto e = dir > 0 ? next({std::string(key), recno}) : prev({std::string(key), recno});
  return e ? x.current() : nullptr;
}

const NtxEntry* NtxIndex::step_on(int dir) const {
  Impl& x = *impl_;
  if (!x.cursor_ok || x.cursor.empty()) return nullptr;
  const bool forward = dir > 0;
  if (x.cursor.size() == size_t(x.depth)) {  // on a leaf: most steps stay on it
    const Node& n = x.node_at(x.cursor.size() - 1);
    size_t i = x.cursor.back().slot;
    if (forward ? i + 1 < n.items.size() : i > 0 && i <= n.items.size()) {
      x.cursor.back().slot = forward ? i + 1 : i - 1;
      return &n.items[x.cursor.back().slot];
    }
  }
  return x.step_cursor(forward) ? x.current() : nullptr;
}

void NtxIndex::set_stamp(uint64_t stamp) {
  impl_->stamp = stamp;
  impl_->write_header();
}

std::optional<NtxEntry> NtxIndex::first() const { return impl_->edge(false); }
std::optional<NtxEntry> NtxIndex::last() const { return impl_->edge(true); }

std::optional<NtxEntry> NtxIndex::next(const NtxEntry& at) const {
  Impl& x = *impl_;
  if (x.at_cursor(at)) return x.step_cursor(true);
  NtxEntry probe{fit(at.key, x.key_len), at.recno};
  return x.locate([&](const NtxEntry& e) { return ntx_order(e, probe) <= 0; }, false);
}

std::optional<NtxEntry> NtxIndex::prev(const NtxEntry& at) const {
  Impl& x = *impl_;
  if (x.at_cursor(at)) return x.step_cursor(false);
  NtxEntry probe{fit(at.key, x.key_len), at.recno};
  return x.locate([&](const NtxEntry& e) { return ntx_order(e, probe) < 0; }, true);
}

std::optional<NtxEntry> NtxIndex::seek(std::string_view text) const {
  return impl_->locate([&](const NtxEntry& e) { return text::compare(e.key, text, false) < 0; },
                       false);
}

void NtxIndex::insert(std::string_view key, uint32_t recno) {
  impl_->insert({fit(key, impl_->key_len), recno});
}

void NtxIndex::remove(std::string_view key, uint32_t recno) {
  impl_->remove({fit(key, impl_->key_len), recno});
}

void NtxIndex::Impl::insert(NtxEntry e) {
  cursor_ok = false;
  struct Step {
    Node node;
    size_t slot;
  };
  std::vector<Step> path;
  uint32_t off = root;
  Node cur;
  for (int level = 0;; ++level) {
    if (level >= depth) damaged(std::string("Zweige verschieden tief"));
    const Node& n = load(off, level);
    size_t i = bound(n, e, false);
    if (i < n.items.size() && ntx_order(n.items[i], e) == 0) return;  // already there
    if (n.leaf()) {
      cur = n;
      cur.items.insert(cur.items.begin() + ptrdiff_t(i), std::move(e));
      break;
    }
    path.push_back({n, i});
    off = n.kids[i];
  }
  while (cur.items.size() > size_t(max_items)) {
    // Split: the lower half stays, the upper half moves to a new page and
    // the middle entry goes up. New pages are written before the pages
    // that point to them.
    Node right;
    right.off = alloc_page();
    NtxEntry middle = cur.items[size_t(half)];
    right.items.assign(cur.items.begin() + half + 1, cur.items.end());
    cur.items.resize(size_t(half));
    if (!cur.leaf()) {
      right.kids.assign(cur.kids.begin() + half + 1, cur.kids.end());
      cur.kids.resize(size_t(half) + 1);
    }
    store(right);
    store(cur);
    if (path.empty()) {
      Node top;
      top.off = alloc_page();
      top.items.push_back(std::move(middle));
      top.kids = {cur.off, right.off};
      store(top);
      root = top.off;
      ++depth;
      write_header();
      return;
    }
    Step s = std::move(path.back());
    path.pop_back();
    s.node.items.insert(s.node.items.begin() + ptrdiff_t(s.slot), std::move(middle));
    s.node.kids.insert(s.node.kids.begin() + ptrdiff_t(s.slot) + 1, right.off);
    cur = std::move(s.node);
  }
  store(cur);
}

void NtxIndex::Impl::remove(const NtxEntry& e) {
  cursor_ok = false;
  struct Step {
    Node node;
    size_t slot;
    bool dirty;
  };
  std::vector<Step> path;
  uint32_t off = root;
  Node cur;
  int level = 0;
  // Find the entry.
  for (;; ++level) {
    if (level >= depth) damaged(std::string("Zweige verschieden tief"));
    const Node& n = load(off, level);
    size_t i = bound(n, e, false);
    bool here = i < n.items.size() && ntx_order(n.items[i], e) == 0;
    if (n.leaf()) {
      if (!here) return;  // not in the index
      cur = n;
      cur.items.erase(cur.items.begin() + ptrdiff_t(i));
      break;
    }
    if (here) {
      // In a branch page: put the entry just before it in its place,
      // taken from the rightmost leaf of the left subtree.
      path.push_back({n, i, true});
      off = n.kids[i];
      for (++level;; ++level) {
        if (level >= depth) damaged(std::string("Zweige verschieden tief"));
        const Node& m = load(off, level);
        if (m.leaf()) {
          cur = m;
          break;
        }
        path.push_back({m, m.kids.size() - 1, false});
        off = m.kids.back();
      }
      if (cur.items.empty()) damaged(std::string("leere Blattseite"));
      Step* holder = nullptr;
      for (auto& s : path)
        if (s.dirty) holder = &s;
      holder->node.items[holder->slot] = cur.items.back();
      cur.items.pop_back();
      break;
    }
    path.push_back({n, i, false});
    off = n.kids[i];
  }

  // Pages left empty by merges go on the free list only after every page
  // pointing to them has been rewritten.
  std::vector<uint32_t> gone;
  // Refill pages that fell below half, from the bottom up.
  while (!path.empty() && cur.items.size() < size_t(half)) {
    Step& up = path.back();
    Node& parent = up.node;
    size_t ci = up.slot;
    if (ci > 0) {
      Node left = load(parent.kids[ci - 1], level);
      if (left.items.size() > size_t(half)) {
        cur.items.insert(cur.items.begin(), parent.items[ci - 1]);
        parent.items[ci - 1] = left.items.back();
        left.items.pop_back();
        if (!cur.leaf()) {
          cur.kids.insert(cur.kids.begin(), left.kids.back());
          left.kids.pop_back();
        }
        store(left);
        up.dirty = true;
        break;
      }
    }
    if (ci + 1 < parent.kids.size()) {
      Node right = load(parent.kids[ci + 1], level);
      if (right.items.size() > size_t(half)) {
        cur.items.push_back(parent.items[ci]);
        parent.items[ci] = right.items.front();
        right.items.erase(right.items.begin());
        if (!cur.leaf()) {
          cur.kids.push_back(right.kids.front());
          right.kids.erase(right.kids.begin());
        }
        store(right);
        up.dirty = true;
        break;
      }
    }
    // Merge with a neighbour: both halves and the entry between them fit.
    Node merged;
    if (ci > 0) {
      merged = load(parent.kids[ci - 1], level);
      merged.items.push_back(parent.items[ci - 1]);
      merged.items.insert(merged.items.end(), cur.items.begin(), cur.items.end());
      merged.kids.insert(merged.kids.end(), cur.kids.begin(), cur.kids.end());
      gone.push_back(cur.off);
      parent.items.erase(parent.items.begin() + ptrdiff_t(ci) - 1);
      parent.kids.erase(parent.kids.begin() + ptrdiff_t(ci));
    } else {
      Node right = load(parent.kids[ci + 1], level);
      merged = std::move(cur);
      merged.items.push_back(parent.items[ci]);
      merged.items.insert(merged.items.end(), right.items.begin(), right.items.end());
      merged.kids.insert(merged.kids.end(), right.kids.begin(), right.kids.end());
      gone.push_back(right.off);
      parent.items.erase(parent.items.begin() + ptrdiff_t(ci));
      parent.kids.erase(parent.kids.begin() + ptrdiff_t(ci) + 1);
    }
    store(merged);
    cur = std::move(parent);
    path.pop_back();
    --level;
  }
  store(cur);
  for (auto it = path.rbegin(); it != path.rend(); ++it)
    if (it->dirty) store(it->node);

  Node top = load(root, 0);
  if (top.items.empty() && !top.leaf()) {
    // The root gave its last entry to a merge: its only child takes over.
    gone.push_back(root);
    root = top.kids.front();
    --depth;
    write_header();
  }
  for (uint32_t off : gone) free_page(off);
  if (!gone.empty()) write_header();
}

namespace {

// The folding of the text comparison as a table, for the sorts.
struct FoldTable {
  std::array<unsigned char, 256> t;
  FoldTable() {
    for (int i = 0; i < 256; ++i) t[size_t(i)] = text::base_letter(static_cast<unsigned char>(i));
  }
};
const FoldTable& fold_table() {
  static const FoldTable f;
  return f;
}

// How n bytes at x and at y compare folded: below 0, 0 (alike), above 0.
// Equal bytes fold equally: only where the bytes differ does the folding
// decide, and most keys compared here agree in all their bytes.
int fold_compare(const unsigned char* x, const unsigned char* y, size_t n) {
  const auto& f = fold_table().t;
  while (n != 0 && std::memcmp(x, y, n) != 0) {
    size_t j = 0;
    while (x[j] == y[j]) ++j;
    if (f[x[j]] != f[y[j]]) return f[x[j]] < f[y[j]] ? -1 : 1;
    x += j + 1;
    y += j + 1;
    n -= j + 1;
  }
  return 0;
}

// The positions 0 .. n-1 of flat keys in index order: folded key, then
// position (record numbers rise with it). Each key's first 4 * W bytes are
// folded once into the sort item, big-endian in words; the top bit of the
// position says the rest of the key is blank, so that most equal keys are
// settled without leaving the item. Other keys that agree so far finish on
// the folded rest. The order is written over the start of the items'
// storage, so nothing beyond them is needed.
constexpr uint32_t kBlankRest = 0x80000000u;

template <size_t W>
struct SortItem {
  uint32_t k[W];
  uint32_t pos;
};

// Sorted positions in storage of their own, shrunk to them after the sort.
struct SortedPositions {
  void* mem = nullptr;
  const uint32_t* pos = nullptr;
  SortedPositions() = default;
  SortedPositions(const SortedPositions&) = delete;
  SortedPositions& operator=(const SortedPositions&) = delete;
  ~SortedPositions() { std::free(mem); }
};

// Folded key, then position: the order of the sort as a whole.
bool before_in_index(const unsigned char* keys, size_t klen, uint32_t pa, uint32_t pb) {
  const int c = fold_compare(keys + size_t(pa) * klen, keys + size_t(pb) * klen, klen);
  return c != 0 ? c < 0 : pa < pb;
}

// Runs of fewer items than this are finished by the comparison sort.
constexpr size_t kRadixMin = 64;

// Byte d (0: the first) of an item's folded prefix.
template <size_t W>
unsigned prefix_byte(const SortItem<W>& it, size_t d) {
  return (it.k[d / 4] >> (24 - 8 * (d % 4))) & 0xffu;
}

// Items in index order, a holding them in position order: a byte of the
// folded prefix at a time from byte d on, the first byte first, each step
// a stable scatter between a and b, so that items whose prefixes agree stay
// in position order. Items that agree on the whole prefix are left so
// unless a rest of the key is not blank (then less finishes them), and
// small runs are finished by less. They end in b if into_b, else in a.
template <size_t W, typename Less>
void radix_sort(SortItem<W>* a, SortItem<W>* b, size_t n, size_t d, size_t head, bool rest,
                bool into_b, const Less& less) {
  while (n >= kRadixMin && d < head) {
    size_t count[256] = {};
    for (size_t i = 0; i < n; ++i) ++count[prefix_byte(a[i], d)];
    if (count[prefix_byte(a[0], d)] == n) {
      // One byte for all: often the same prefix for all, as with towns.
      bool same = true;
      for (size_t i = 1; i < n && same; ++i) same = std::equal(a[i].k, a[i].k + W, a[0].k);
      d = same ? head : d + 1;
      continue;
    }
    size_t at[256];
    for (size_t c = 0, sum = 0; c < 256; sum += count[c++]) at[c] = sum;
    for (size_t i = 0; i < n; ++i) b[at[prefix_byte(a[i], d)]++] = a[i];
    for (size_t c = 0, from = 0; c < 256; from += count[c++])
      if (count[c] != 0) radix_sort(b + from, a + from, count[c], d + 1, head, rest, !into_b, less);
    return;
  }
  bool finish = n > 1 && n < kRadixMin;
  for (size_t i = 0; i < n && !finish && rest; ++i) finish = !(a[i].pos & kBlankRest);
  if (finish) std::sort(a, a + n, less);
  if (into_b) std::memcpy(static_cast<void*>(b), a, n * sizeof *a);
}

// Parts a long key's sort is split into, sorted side by side on cores the
// other columns leave idle and merged after: one on a machine of few cores.
size_t sort_parts(size_t n, size_t klen) {
  if (klen <= 8 || n < 200000) return 1;
  const size_t cores = FileSystem::usable_cores();
  return std::clamp<size_t>(cores / 4, 1, 4);
}

// The split sort's parts run side by side through fs (none: one part).
template <size_t W>
void sort_positions(FileSystem* fs, const unsigned char* keys, size_t n, size_t klen,
                    SortedPositions& out) {
  const auto& f = fold_table().t;
  out.mem = std::malloc(std::max<size_t>(1, n) * sizeof(SortItem<W>));
  if (!out.mem) throw std::bad_alloc();
  SortItem<W>* items = static_cast<SortItem<W>*>(out.mem);
  const size_t head = std::min<size_t>(klen, 4 * W);
  auto fill = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const unsigned char* k = keys + i * klen;
      SortItem<W>& it = items[i];
      for (size_t w = 0; w < W; ++w) {
        uint32_t v = 0;
        for (size_t j = 4 * w; j < 4 * w + 4; ++j) v = (v << 8) | (j < head ? f[k[j]] : 0);
        it.k[w] = v;
      }
      bool blank = true;
      for (size_t j = head; j < klen && blank; ++j) blank = k[j] == ' ';
      it.pos = uint32_t(i) | (blank ? kBlankRest : 0);
    }
  };
  auto less = [&](const SortItem<W>& a, const SortItem<W>& b) {
    for (size_t w = 0; w < W; ++w)
      if (a.k[w] != b.k[w]) return a.k[w] < b.k[w];
    const uint32_t pa = a.pos & ~kBlankRest, pb = b.pos & ~kBlankRest;
    if (klen > head && !(a.pos & b.pos & kBlankRest)) {
      const int c = fold_compare(keys + size_t(pa) * klen + head, keys + size_t(pb) * klen + head,
                                 klen - head);
      if (c != 0) return c < 0;
    }
    return pa < pb;
  };
  const size_t parts = fs ? sort_parts(n, klen) : 1;
  std::vector<size_t> bound(parts + 1);
  for (size_t p = 0; p <= parts; ++p) bound[p] = n * p / parts;
  auto sort_part = [&](size_t p) {
    fill(bound[p], bound[p + 1]);
    SortItem<W>* from = items + bound[p];
    const size_t count = bound[p + 1] - bound[p];
    // The radix sort's second store; without it, the comparison sort alone.
    std::unique_ptr<void, decltype(&std::free)> other(
        count >= kRadixMin ? std::malloc(count * sizeof(SortItem<W>)) : nullptr, &std::free);
    if (other)
      radix_sort(from, static_cast<SortItem<W>*>(other.get()), count, 0, head, klen > head, false,
                 less);
    else
      std::sort(from, from + count, less);
  };
  if (parts == 1) {
    sort_part(0);
  } else {
    std::vector<std::function<void()>> jobs;
    for (size_t p = 0; p < parts; ++p) jobs.push_back([&sort_part, p] { sort_part(p); });
    fs->run_jobs(jobs);
  }
  auto* raw = static_cast<unsigned char*>(out.mem);
  for (size_t i = 0; i < n; ++i) {
    uint32_t pos;
    std::memcpy(&pos, raw + i * sizeof(SortItem<W>) + offsetof(SortItem<W>, pos), sizeof pos);
    pos &= ~kBlankRest;
    std::memcpy(raw + i * sizeof pos, &pos, sizeof pos);
  }
  if (void* shrunk = std::realloc(out.mem, std::max<size_t>(1, n) * sizeof(uint32_t)))
    out.mem = shrunk;
  if (parts > 1) {
    // The sorted parts merged into storage of their own.
    const uint32_t* from = static_cast<const uint32_t*>(out.mem);
    auto* merged = static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t)));
    if (!merged) throw std::bad_alloc();
    std::vector<size_t> at(bound.begin(), bound.end() - 1);
    for (size_t i = 0; i < n; ++i) {
      size_t best = parts;
      for (size_t p = 0; p < parts; ++p)
        if (at[p] < bound[p + 1] &&
            (best == parts || before_in_index(keys, klen, from[at[p]], from[at[best]])))
          best = p;
      merged[i] = from[at[best]++];
    }
    std::free(out.mem);
    out.mem = merged;
  }
  out.pos = static_cast<const uint32_t*>(out.mem);
}

size_t sort_item_bytes(size_t klen) {
  return klen <= 8 ? sizeof(SortItem<2>) : sizeof(SortItem<4>);
}

void sort_positions(FileSystem* fs, const unsigned char* keys, size_t n, size_t klen,
                    SortedPositions& out) {
  if (klen <= 8)
    sort_positions<2>(fs, keys, n, klen, out);
  else
    sort_positions<4>(fs, keys, n, klen, out);
}

constexpr size_t kWriteBytes = size_t(kPageSize) * 1024;  // pages per write

}  // namespace

size_t NtxIndex::sort_bytes(int key_len) { return sort_item_bytes(size_t(std::max(key_len, 1))); }

void NtxIndex::build(const std::filesystem::path& path, std::string_view key_expr, int key_len,
                     std::vector<NtxEntry> entries, uint64_t stamp) {
  build(*posix_file_system(), path, key_expr, key_len, std::move(entries), stamp);
}

void NtxIndex::build(FileSystem& fs, const std::filesystem::path& path, std::string_view key_expr,
                     int key_len, std::vector<NtxEntry> entries, uint64_t stamp) {
  const std::string file = shown_name(path);
  if (key_len < 1 || key_len > kMaxKeySize)
    throw TableError(file, std::string("Schlüssellänge ungültig"));
  // Entries in record order, as the flat build takes them.
  std::sort(entries.begin(), entries.end(),
            [](const NtxEntry& a, const NtxEntry& b) { return a.recno < b.recno; });
  const size_t klen = size_t(key_len);
  std::vector<unsigned char> keys(entries.size() * klen);
  std::vector<uint32_t> recnos(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string k = fit(entries[i].key, key_len);
    std::memcpy(keys.data() + i * klen, k.data(), klen);
    recnos[i] = entries[i].recno;
  }
  std::vector<NtxEntry>().swap(entries);
  build(fs, path, key_expr, key_len, FlatKeys{keys.data(), recnos.data(), recnos.size()}, stamp);
}

namespace {

// A new file beside path, written by write(tmp) and renamed over path when
// complete; the table's lock keeps a second writer of the same name away.
template <typename Write>
void build_beside(FileSystem& fs, const std::filesystem::path& path, Write write) {
  const std::filesystem::path tmp = beside(path);
  write(tmp);
  if (!fs.rename(tmp, path)) {
    int e = errno;
    fs.remove(tmp);
    errno = e;
    fail_os(shown_name(path), "Indexdatei kann nicht ersetzt werden");
  }
  // The rename itself survives a power cut only once the directory is synced.
  if (!fs.sync_dir(path.parent_path())) fail_os(shown_name(path), kDirNotSynced);
}

}  // namespace

void NtxIndex::build(FileSystem& fs, const std::filesystem::path& path, std::string_view key_expr,
                     int key_len, const FlatKeys& keys, uint64_t stamp) {
  build_beside(fs, path, [&](const std::filesystem::path& tmp) {
    write_new(fs, tmp, path, key_expr, key_len, keys, stamp);
  });
}

void NtxIndex::build(FileSystem& fs, const std::filesystem::path& path, std::string_view key_expr,
                     int key_len, std::vector<SortedPart>& parts, uint64_t stamp) {
  build_beside(fs, path, [&](const std::filesystem::path& tmp) {
    write_new(fs, tmp, path, key_expr, key_len, parts, stamp);
  });
}

void NtxIndex::build(FileSystem& fs, const std::filesystem::path& path, std::string_view key_expr,
                     int key_len, Runs& runs, uint64_t stamp) {
  build_beside(fs, path, [&](const std::filesystem::path& tmp) {
    write_new(fs, tmp, path, key_expr, key_len, runs, stamp);
  });
}

namespace {

// Entries in index order, one at a time, for the tree writer.
struct EntrySource {
  virtual ~EntrySource() = default;
  // The next entry's key (key_len bytes, valid until the next call) and
  // record number.
  virtual void next(const unsigned char*& key, uint32_t& recno) = 0;
};

// Flat keys in a given order.
struct OrderedKeys : EntrySource {
  const unsigned char* keys;
  size_t klen;
  const uint32_t* order;
  const uint32_t* recnos;  // null: first_recno + position
  uint32_t first_recno;
  size_t at = 0;
  OrderedKeys(const unsigned char* k, size_t l, const uint32_t* o, const uint32_t* r, uint32_t f)
      : keys(k), klen(l), order(o), recnos(r), first_recno(f) {}
  void next(const unsigned char*& key, uint32_t& recno) override {
    const uint32_t pos = order ? order[at] : uint32_t(at);
    ++at;
    key = keys + size_t(pos) * klen;
    recno = recnos ? recnos[pos] : first_recno + pos;
  }
};

// Writes a new index file of n entries taken from src at tmp, synced;
// nothing is left at tmp on failure.
void write_tree(FileSystem& fs, const std::filesystem::path& tmp, const std::filesystem::path& path,
                std::string_view key_expr, int key_len, size_t n, EntrySource& src,
                const NtxIndex::Stamp& stamp_of) {
  const std::string file = shown_name(path);
  const int max_items = max_items_for(key_len);
  const int item_size = key_len + kItemOverhead;
  const size_t klen = size_t(key_len);

  std::unique_ptr<File> out = fs.open(tmp, FileSystem::Mode::Create);
  if (!out) fail_os(file, "Indexdatei kann nicht angelegt werden");
  struct Cleanup {
    FileSystem& fs;
    std::unique_ptr<File>& out;
    const std::filesystem::path& tmp;
    bool done = false;
    ~Cleanup() {
      if (done) return;
      int e = errno;
      out.reset();
      fs.remove(tmp);
      errno = e;
    }
  } cleanup{fs, out, tmp};
  fs.copy_mode(path, tmp);

  // Pages go out in order, leaves first, through one buffer: the file is
  // written front to back in large writes.
  std::vector<unsigned char> buf;
  buf.reserve(kWriteBytes);
  uint64_t written_pages = 1;  // the header is written last
  auto flush = [&] {
    const uint64_t at = (written_pages - buf.size() / kPageSize) * kPageSize;
    write_all(*out, buf.data(), buf.size(), at, file);
    out->start_writeback(at, buf.size());
    buf.clear();
  };
  // A page of the next count entries of level; kids given above the leaves.
  auto emit = [&](EntrySource& level, size_t count, const uint32_t* kids) -> uint32_t {
    size_t at = buf.size();
    buf.resize(at + kPageSize, 0);
    unsigned char* p = buf.data() + at;
    put16(p + kPageCount, uint16_t(count));
    for (int i = 0; i <= max_items; ++i) {
      int o = item_offset(max_items, item_size, i);
      put16(p + kPageOffsets + 2 * i, uint16_t(o));
      unsigned char* it = p + o;
      if (size_t(i) < count) {
        const unsigned char* key = nullptr;
        uint32_t recno = 0;
        level.next(key, recno);
        put32(it + kItemRecno, recno);
        std::memcpy(it + kItemKey, key, klen);
      } else {
        std::memset(it + kItemKey, ' ', klen);
      }
      if (kids && size_t(i) <= count) put32(it + kItemLeft, kids[i]);
    }
    uint32_t off = uint32_t(written_pages++ * kPageSize);
    if (buf.size() >= kWriteBytes) flush();
    return off;
  };

  // Level by level: a level's entries are cut into the fewest pages that
  // hold them, evened out, with one entry between neighbours going up to
  // the next level. Every page but the root then holds at least half.
  // The entries going up are kept (a twenty-fifth or less of the level).
  EntrySource* level = &src;
  size_t m = n;
  std::vector<unsigned char> up_keys;
  std::vector<uint32_t> up_recnos, kids, pages;
  std::unique_ptr<OrderedKeys> up_source;
  uint32_t root = 0;
  int depth = 0;
  for (;;) {
    size_t groups = (m + 1 + size_t(max_items)) / size_t(max_items + 1);
    if (groups == 0) groups = 1;
    size_t total = m - (groups - 1);
    size_t base = total / groups, extra = total % groups;
    std::vector<unsigned char> next_keys;
    std::vector<uint32_t> next_recnos;
    pages.clear();
    next_keys.reserve((groups - 1) * klen);
    next_recnos.reserve(groups - 1);
    pages.reserve(groups);
    size_t kid_at = 0;
    for (size_t g = 0; g < groups; ++g) {
      size_t cnt = base + (g < extra ? 1 : 0);
      pages.push_back(emit(*level, cnt, depth == 0 ? nullptr : kids.data() + kid_at));
      kid_at += cnt + 1;
      if (g + 1 < groups) {
        const unsigned char* key = nullptr;
        uint32_t recno = 0;
        level->next(key, recno);
        next_keys.insert(next_keys.end(), key, key + klen);
        next_recnos.push_back(recno);
      }
    }
    ++depth;
    if (groups == 1) {
      root = pages.front();
      break;
    }
    up_keys.swap(next_keys);
    up_recnos.swap(next_recnos);
    up_source = std::make_unique<OrderedKeys>(up_keys.data(), klen, nullptr, up_recnos.data(), 1);
    level = up_source.get();
    m = up_recnos.size();
    kids.swap(pages);
  }
  if (!buf.empty()) flush();
  Page h{};
  put16(h.data() + kHeaderSignature, kSignature);
  put16(h.data() + kHeaderVersion, 1);
  put32(h.data() + kHeaderRoot, root);
  put32(h.data() + kHeaderFree, 0);
  put16(h.data() + kHeaderItemSize, uint16_t(item_size));
  put16(h.data() + kHeaderKeySize, uint16_t(key_len));
  put16(h.data() + kHeaderDecimals, 0);
  put16(h.data() + kHeaderMaxItems, uint16_t(max_items));
  put16(h.data() + kHeaderHalf, uint16_t(max_items / 2));
  std::memcpy(h.data() + kHeaderKeyExpr, key_expr.data(), key_expr.size());
  h[kHeaderUnique] = 0;
  const uint64_t stamp = stamp_of();
  for (int i = 0; i < 8; ++i) h[size_t(kHeaderStamp + i)] = uint8_t(stamp >> (8 * i));
  write_all(*out, h.data(), h.size(), 0, file);
  if (!out->sync()) fail_os(file, "Schreibfehler");
  out.reset();
  cleanup.done = true;
}

void check_count(const std::string& file, uint64_t n) {
  if (n >= UINT32_MAX / 2) throw TableError(file, std::string("zu viele Einträge"));
}

void check_build(const std::string& file, std::string_view key_expr, int key_len, uint64_t n) {
  if (key_len < 1 || key_len > kMaxKeySize)
    throw TableError(file, std::string("Schlüssellänge ungültig"));
  if (key_expr.empty() || key_expr.size() >= size_t(kKeyExprSize))
    throw TableError(file, std::string("Schlüsselausdruck ungültig"));
  check_count(file, n);
}

}  // namespace

void NtxIndex::write_new(FileSystem& fs, const std::filesystem::path& tmp,
                         const std::filesystem::path& path, std::string_view key_expr, int key_len,
                         const FlatKeys& in, const Stamp& stamp) {
  check_build(shown_name(path), key_expr, key_len, in.count);
  SortedPositions sorted;
  sort_positions(&fs, in.keys, in.count, size_t(key_len), sorted);
  OrderedKeys src(in.keys, size_t(key_len), sorted.pos, in.recnos, in.first_recno);
  write_tree(fs, tmp, path, key_expr, key_len, in.count, src, stamp);
}

// ---------------------------------------------------------------- sorted parts

struct NtxIndex::SortedPart::Impl {
  size_t klen = 1, count = 0;
  std::vector<unsigned char> keys;  // in index order
  std::vector<uint32_t> recnos;
};

NtxIndex::SortedPart::SortedPart(const FlatKeys& in, int key_len, size_t first, size_t count)
    : impl_(std::make_unique<Impl>()) {
  Impl& x = *impl_;
  x.klen = size_t(std::max(key_len, 1));
  x.count = count;
  const unsigned char* from = in.keys + first * x.klen;
  SortedPositions sorted;
  sort_positions(nullptr, from, count, x.klen, sorted);
  // Gathered while the part's keys are still near in the caches: the merge
  // then reads each part front to back.
  x.keys.resize(count * x.klen);
  x.recnos.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = sorted.pos[i];
    std::memcpy(x.keys.data() + i * x.klen, from + size_t(p) * x.klen, x.klen);
    x.recnos[i] = in.recnos ? in.recnos[first + p] : uint32_t(in.first_recno + first + p);
  }
}
NtxIndex::SortedPart::~SortedPart() = default;
NtxIndex::SortedPart::SortedPart(SortedPart&&) noexcept = default;
NtxIndex::SortedPart& NtxIndex::SortedPart::operator=(SortedPart&&) noexcept = default;
size_t NtxIndex::SortedPart::count() const { return impl_->count; }

namespace {

// Sorted parts merged into index order, the order of one sort over all of
// them: folded key, then record number. Each part's next key is held with
// its first 16 folded bytes as words, as the sort holds them.
// The heap's top, replaced by a new value, moved down to its place: first
// (by before) on top. One pass down for each entry a merge takes, where a
// pop and a push make two.
template <class T, class Before>
void sift_top(std::vector<T>& heap, Before before) {
  const size_t n = heap.size();
  if (n < 2) return;
  const T moving = heap[0];
  size_t i = 0;
  for (;;) {
    size_t c = 2 * i + 1;
    if (c >= n) break;
    if (c + 1 < n && before(heap[c + 1], heap[c])) ++c;
    if (!before(heap[c], moving)) break;
    heap[i] = heap[c];
    i = c;
  }
  heap[i] = moving;
}

struct MergedParts : EntrySource {
  struct Part {
    const unsigned char* keys;
    const uint32_t* recnos;
    size_t at, count;
  };
  struct Head {
    uint32_t w[4];
    uint32_t recno;
    uint32_t part;
    const unsigned char* key;
  };
  size_t klen, head;
  std::vector<Part> parts;
  // A tournament of the parts' next keys: tree[0] the part whose key comes
  // first, tree[i] (i >= 1) the part that lost the match at node i; the
  // parts are the leaves k .. 2k - 1. Each key taken is replaced by its
  // part's next, which plays only the matches on its way up.
  std::vector<Head> heads;  // each part's next key
  std::vector<char> left;   // whether the part has one
  std::vector<uint32_t> tree;

  explicit MergedParts(size_t l) : klen(l), head(std::min<size_t>(l, 16)) {}

  void load(Head& h, uint32_t p) {
    const auto& f = fold_table().t;
    Part& part = parts[p];
    h.key = part.keys + part.at * klen;
    h.recno = part.recnos[part.at++];
    h.part = p;
    for (size_t w = 0; w < 4; ++w) {
      uint32_t v = 0;
      for (size_t j = 4 * w; j < 4 * w + 4; ++j) v = (v << 8) | (j < head ? f[h.key[j]] : 0);
      h.w[w] = v;
    }
  }
  bool before(const Head& a, const Head& b) const {
    for (size_t w = 0; w < 4; ++w)
      if (a.w[w] != b.w[w]) return a.w[w] < b.w[w];
    if (klen > head) {
      const int c = fold_compare(a.key + head, b.key + head, klen - head);
      if (c != 0) return c < 0;
    }
    return a.recno < b.recno;
  }
  bool wins(uint32_t a, uint32_t b) const {
    if (!left[a]) return false;
    if (!left[b]) return true;
    return before(heads[a], heads[b]);
  }
  void start() {
    const size_t k = parts.size();
    heads.assign(k, Head{});
    left.assign(k, 0);
    for (uint32_t p = 0; p < k; ++p)
      if (parts[p].count != 0) load(heads[p], p), left[p] = 1;
    tree.assign(std::max<size_t>(k, 1), 0);
    std::vector<uint32_t> winner(2 * k);
    for (uint32_t p = 0; p < k; ++p) winner[k + p] = p;
    for (size_t i = k; i-- > 1;) {
      const uint32_t a = winner[2 * i], b = winner[2 * i + 1];
      winner[i] = wins(a, b) ? a : b;
      tree[i] = wins(a, b) ? b : a;
    }
    if (k != 0) tree[0] = winner[1];
  }
  void next(const unsigned char*& key, uint32_t& recno) override {
    uint32_t w = tree[0];
    key = heads[w].key;
    recno = heads[w].recno;
    if (parts[w].at < parts[w].count)
      load(heads[w], w);
    else
      left[w] = 0;
    for (size_t i = (parts.size() + w) / 2; i >= 1; i /= 2)
      if (wins(tree[i], w)) std::swap(tree[i], w);
    tree[0] = w;
  }
};

}  // namespace

void NtxIndex::write_new(FileSystem& fs, const std::filesystem::path& tmp,
                         const std::filesystem::path& path, std::string_view key_expr, int key_len,
                         std::vector<SortedPart>& parts, const Stamp& stamp) {
  MergedParts merged(size_t(std::max(key_len, 1)));
  uint64_t total = 0;
  for (SortedPart& p : parts) {
    SortedPart::Impl& x = *p.impl_;
    if (x.klen != merged.klen)
      throw TableError(shown_name(path), std::string("Schlüssellänge ungültig"));
    merged.parts.push_back({x.keys.data(), x.recnos.data(), 0, x.count});
    total += x.count;
  }
  check_build(shown_name(path), key_expr, key_len, total);
  merged.start();
  write_tree(fs, tmp, path, key_expr, key_len, size_t(total), merged, stamp);
}

// ---------------------------------------------------------------- sorted runs

namespace {
constexpr size_t kRunBuffer = 256 << 10;  // bytes read or written at a time, per run
}

struct NtxIndex::Runs::Impl {
  FileSystem& fs;
  std::filesystem::path dir;
  std::string file;  // the index file, for messages
  size_t klen;
  // All runs in one file, one after the other.
  std::unique_ptr<File> f;
  uint64_t end = 0;
  struct Run {
    uint64_t at = 0;
    uint64_t entries = 0;
  };
  std::vector<Run> runs;
  uint64_t total = 0;
  Impl(FileSystem& s, std::filesystem::path d, std::string name, size_t l)
      : fs(s), dir(std::move(d)), file(std::move(name)), klen(l) {}
};

NtxIndex::Runs::Runs(FileSystem& fs, const std::filesystem::path& index_path, int key_len)
    : impl_(std::make_unique<Impl>(fs, index_path.parent_path(), shown_name(index_path),
                                   size_t(key_len))) {}
NtxIndex::Runs::~Runs() = default;
NtxIndex::Runs::Runs(Runs&&) noexcept = default;
NtxIndex::Runs& NtxIndex::Runs::operator=(Runs&&) noexcept = default;

uint64_t NtxIndex::Runs::count() const { return impl_->total; }
size_t NtxIndex::Runs::runs() const { return impl_->runs.size(); }

void NtxIndex::Runs::add(const FlatKeys& keys) {
  Impl& x = *impl_;
  if (keys.count == 0) return;
  check_count(x.file, x.total + keys.count);
  SortedPositions sorted;
  sort_positions(&x.fs, keys.keys, keys.count, x.klen, sorted);
  OrderedKeys src(keys.keys, x.klen, sorted.pos, keys.recnos, keys.first_recno);
  if (!x.f) {
    x.f = x.fs.open_temp(x.dir);
    if (!x.f) fail_os(x.file, "Hilfsdatei zum Sortieren nicht anlegbar");
  }
  Impl::Run run;
  run.at = x.end;
  // Entries as key bytes and record number, in index order.
  const size_t entry = x.klen + 4;
  std::vector<unsigned char> buf;
  buf.reserve(kRunBuffer + entry);
  uint64_t at = x.end;
  for (size_t i = 0; i < keys.count; ++i) {
    const unsigned char* key = nullptr;
    uint32_t recno = 0;
    src.next(key, recno);
    buf.insert(buf.end(), key, key + x.klen);
    unsigned char r[4];
    put32(r, recno);
    buf.insert(buf.end(), r, r + 4);
    if (buf.size() >= kRunBuffer || i + 1 == keys.count) {
      write_all(*x.f, buf.data(), buf.size(), at, x.file);
      at += buf.size();
      buf.clear();
    }
  }
  run.entries = keys.count;
  x.end = at;
  x.total += keys.count;
  x.runs.push_back(std::move(run));
}

namespace {

// The runs merged: the entry first in index order (folded key, then record
// number, as the sort orders them) of all the runs' next entries.
struct MergedRuns : EntrySource {
  struct Reader {
    File* f = nullptr;
    uint64_t left = 0;  // entries not yet taken into buf
    uint64_t at = 0;
    std::vector<unsigned char> buf;
    size_t pos = 0;
    uint32_t w[4] = {};  // the key's first 16 folded bytes, as the sort holds them
    const unsigned char* key() const { return buf.data() + pos; }
  };
  const std::string& file;
  size_t klen;
  size_t entry;
  std::vector<Reader> readers;
  std::vector<size_t> heap;  // readers with an entry, smallest first
  std::vector<unsigned char> current;

  MergedRuns(const std::string& name, size_t l) : file(name), klen(l), entry(l + 4), current(l) {}

  uint32_t recno_of(const Reader& r) const { return get32(r.key() + klen); }
  bool before(const Reader& a, const Reader& b) const {
    for (size_t w = 0; w < 4; ++w)
      if (a.w[w] != b.w[w]) return a.w[w] < b.w[w];
    if (klen > 16) {
      const int c = fold_compare(a.key() + 16, b.key() + 16, klen - 16);
      if (c != 0) return c < 0;
    }
    return recno_of(a) < recno_of(b);
  }
  // Fills r's buffer when it is used up; false when the run is done.
  bool fill(Reader& r) {
    if (!refill(r)) return false;
    const auto& f = fold_table().t;
    const unsigned char* k = r.key();
    const size_t head = std::min<size_t>(klen, 16);
    for (size_t w = 0; w < 4; ++w) {
      uint32_t v = 0;
      for (size_t j = 4 * w; j < 4 * w + 4; ++j) v = (v << 8) | (j < head ? f[k[j]] : 0);
      r.w[w] = v;
    }
    return true;
  }
  bool refill(Reader& r) {
    if (r.pos < r.buf.size()) return true;
    if (r.left == 0) return false;
    const uint64_t take = std::min<uint64_t>(r.left, std::max<size_t>(1, kRunBuffer / entry));
    r.buf.resize(size_t(take) * entry);
    int64_t got = r.f->read_at(r.at, reinterpret_cast<char*>(r.buf.data()), r.buf.size());
    if (got < 0) fail_os(file, "Lesefehler");
    if (uint64_t(got) != r.buf.size())
      throw TableError(file, std::string("Hilfsdatei zum Sortieren unvollständig"));
    r.at += r.buf.size();
    r.left -= take;
    r.pos = 0;
    return true;
  }
  void start() {
    for (size_t i = 0; i < readers.size(); ++i)
      if (fill(readers[i])) heap.push_back(i);
    auto later = [&](size_t a, size_t b) { return before(readers[b], readers[a]); };
    std::make_heap(heap.begin(), heap.end(), later);
  }
  void next(const unsigned char*& key, uint32_t& recno) override {
    if (heap.empty()) throw TableError(file, std::string("Hilfsdatei zum Sortieren unvollständig"));
    Reader& r = readers[heap.front()];
    std::memcpy(current.data(), r.key(), klen);
    recno = recno_of(r);
    key = current.data();
    r.pos += entry;
    if (!fill(r)) {
      heap.front() = heap.back();
      heap.pop_back();
    }
    sift_top(heap, [&](size_t a, size_t b) { return before(readers[a], readers[b]); });
  }
};

}  // namespace

void NtxIndex::write_new(FileSystem& fs, const std::filesystem::path& tmp,
                         const std::filesystem::path& path, std::string_view key_expr, int key_len,
                         Runs& runs, const Stamp& stamp) {
  Runs::Impl& x = *runs.impl_;
  if (size_t(key_len) != x.klen) throw TableError(x.file, std::string("Schlüssellänge ungültig"));
  check_build(shown_name(path), key_expr, key_len, x.total);
  MergedRuns merged(x.file, x.klen);
  for (auto& r : x.runs) {
    MergedRuns::Reader reader;
    reader.f = x.f.get();
    reader.at = r.at;
    reader.left = r.entries;
    merged.readers.push_back(std::move(reader));
  }
  merged.start();
  write_tree(fs, tmp, path, key_expr, key_len, size_t(x.total), merged, stamp);
  x.runs.clear();
  x.f.reset();  // the file goes with its handle
  x.end = x.total = 0;
}

}  // namespace kw
