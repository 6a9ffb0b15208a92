#include "runtime/table/tables.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>

#include "runtime/table/dbf_format.h"
#include "runtime/table/file.h"
#include "runtime/table/ntx.h"
#include "runtime/text/text.h"

namespace kw {

namespace {

constexpr int kAreas = 250;
constexpr std::size_t kScanBytes = 1 << 20;  // read size of whole-table scans

std::string os_reason(const char* what, int err) {
  return std::string(what) + ": " + std::generic_category().message(err);
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The file in dir named like name (case ignored), with ext added when the
// name has none. Missing: nullopt, and shown holds the name to report.
std::optional<std::filesystem::path> find_file(const std::filesystem::path& dir,
                                               std::string_view name, std::string_view ext,
                                               std::string& shown) {
  std::filesystem::path p(name);
  std::filesystem::path parent = dir / p.parent_path();
  if (parent.empty()) parent = ".";
  std::string fname = p.filename().string();
  if (fname.find('.') == std::string::npos) fname += ext;
  shown = upper_ascii(fname);
  std::error_code ec;
  if (std::filesystem::is_regular_file(parent / fname, ec)) return parent / fname;
  if (std::filesystem::is_regular_file(parent / shown, ec)) return parent / shown;
  std::optional<std::filesystem::path> hit;
  for (auto it = std::filesystem::directory_iterator(parent, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (upper_ascii(it->path().filename().string()) == shown && it->is_regular_file(ec)) {
      if (!hit || it->path() < *hit) hit = it->path();  // several: the same one every time
    }
  }
  return hit;
}

std::filesystem::path new_name(const std::filesystem::path& dir, std::string_view name,
                               std::string_view ext) {
  std::filesystem::path p(name);
  std::string fname = upper_ascii(p.filename().string());
  if (fname.find('.') == std::string::npos) fname += ext;
  return dir / p.parent_path() / fname;
}

uint64_t fnv(uint64_t h, const void* data, std::size_t n) {
  auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ULL;
  }
  return h;
}

struct OpenIndex {
  std::string name;  // capitals, with extension
  std::filesystem::path path;
  int field = 0;  // 0-based position in the table
  std::unique_ptr<NtxIndex> ntx;
};

}  // namespace

class WorkArea {
 public:
  std::shared_ptr<FileSystem> fs;
  std::filesystem::path path;
  std::string name;  // file name for messages
  std::string alias;
  std::unique_ptr<FileLock> lock;
  std::unique_ptr<File> file;
  bool read_only = false;
  dbf::Header hdr;
  std::string head_rest;  // descriptors and terminator as read, bytes 32 .. header length
  std::vector<dbf::Field> fields;
  uint32_t count = 0;
  uint32_t recno = 0;  // 1 .. count; count + 1 at end-of-table
  bool eof = true;
  bool bof = true;
  bool found = false;
  // The change counter has moved past every stamp given to an index; until
  // an index is stamped again, changes need not count themselves.
  bool counted = false;
  std::string rec;  // the current record, deletion flag first
  std::vector<OpenIndex> indexes;
  const dbf::CodePage* cp = nullptr;  // text stored in another code page

  // A text field's bytes as CP437.
  std::string text_in(std::string_view raw) const {
    std::string s(raw);
    if (cp)
      for (char& c : s) c = static_cast<char>(cp->to437[static_cast<unsigned char>(c)]);
    return s;
  }

  bool open() const { return file != nullptr; }
  std::size_t reclen() const { return hdr.record_len(); }
  uint64_t offset(uint32_t n) const {
    return static_cast<uint64_t>(hdr.header_len()) + static_cast<uint64_t>(n - 1) * reclen();
  }
  std::string blank() const { return std::string(reclen(), ' '); }
  std::string key(std::string_view r, int field) const {
    const dbf::Field& f = fields[static_cast<std::size_t>(field)];
    std::string_view raw = r.substr(1 + f.offset, static_cast<std::size_t>(f.info.width));
    return f.info.type == 'C' ? text_in(raw) : std::string(raw);
  }

  [[noreturn]] void fail(const std::string& why) const { throw TableError(name, why); }
  [[noreturn]] void fail_os(const char* what) const { fail(os_reason(what, errno)); }

  void load(uint32_t n) {
    if (n < 1 || n > count) fail("Satz " + std::to_string(n) + " gibt es nicht");
    std::string r(reclen(), ' ');
    int64_t got = file->read_at(offset(n), r.data(), r.size());
    if (got < 0) fail_os("Lesefehler");
    if (static_cast<std::size_t>(got) != r.size())
      fail("Satz " + std::to_string(n) + " unvollständig");
    rec = std::move(r);
    recno = n;
    eof = false;
  }

  void to_end() {
    recno = count + 1;
    eof = true;
    rec = blank();
  }

  // The mark of the table state kept in each open index: the whole header
  // (record count, change counter, date), the size and the modification
  // time of the file. Any change, ours or another program's, moves it.
  uint64_t stamp() {
    uint64_t h = 0xcbf29ce484222325ULL;
    h = fnv(h, hdr.raw.data(), hdr.raw.size());
    int64_t size = file->size();
    int64_t mtime = file->mtime_ns();
    h = fnv(h, &size, sizeof size);
    h = fnv(h, &mtime, sizeof mtime);
    return h;
  }

  void check_writable() const {
    if (read_only) fail("schreibgeschützt");
  }

  // Counts the change in the header before the change itself is written,
  // so that an index can never match a table changed behind it.
  void write_header() {
    Date t = Date::today();
    dbf::Header h = hdr;
    h.set_count(count);
    h.set_counter(hdr.counter() + 1);
    h.set_date(t.year(), t.month(), t.day());
    if (!file->write_at(0, reinterpret_cast<const char*>(h.raw.data()), h.raw.size()))
      fail_os("Schreibfehler");
    hdr = h;
    counted = true;
  }

  // Before a change to a record: counted in the header, unless no index is
  // open and an earlier change already moved the counter.
  void count_change() {
    if (!indexes.empty() || !counted) write_header();
  }

  void stamp_indexes() {
    if (indexes.empty()) return;
    uint64_t s = stamp();
    for (auto& ix : indexes) ix.ntx->set_stamp(s);
    counted = false;
  }

  // Calls f(recno, record bytes) for every record, in record order, reading
  // large blocks.
  template <typename F>
  void scan(F&& f) {
    std::size_t per = std::max<std::size_t>(1, kScanBytes / reclen());
    std::string buf;
    for (uint32_t n = 1; n <= count;) {
      std::size_t k = std::min<std::size_t>(per, count - n + 1);
      buf.resize(k * reclen());
      int64_t got = file->read_at(offset(n), buf.data(), buf.size());
      if (got < 0) fail_os("Lesefehler");
      if (static_cast<std::size_t>(got) != buf.size()) fail("Tabelle kürzer als ihr Kopf sagt");
      for (std::size_t i = 0; i < k; ++i)
        f(static_cast<uint32_t>(n + i), std::string_view(buf.data() + i * reclen(), reclen()));
      n += static_cast<uint32_t>(k);
    }
  }

  std::vector<NtxEntry> entries(int field, bool skip_deleted) {
    std::vector<NtxEntry> out;
    out.reserve(count);
    scan([&](uint32_t n, std::string_view r) {
      if (skip_deleted && r[0] == dbf::kDeleted) return;
      out.push_back(NtxEntry{key(r, field), n});
    });
    return out;
  }

  void build_index(OpenIndex& ix, bool skip_deleted) {
    ix.ntx.reset();
    const dbf::Field& f = fields[static_cast<std::size_t>(ix.field)];
    counted = false;
    NtxIndex::build(ix.path, f.info.name, f.info.width, entries(ix.field, skip_deleted), stamp());
    ix.ntx = NtxIndex::open(ix.path);
  }
};

// ---------------------------------------------------------------- reading a table

namespace {

// Reads and checks the header; raises the record count over whole records
// found past it. Throws TableError naming the file on anything damaged.
void read_head(WorkArea& a) {
  int64_t size = a.file->size();
  if (size < 0) a.fail_os("Lesefehler");
  char first = 0;
  if (size == 0 || a.file->read_at(0, &first, 1) != 1) a.fail("keine dBASE-Tabelle");
  auto version = static_cast<uint8_t>(first);
  if (version != dbf::kVersion && version != 0x83) a.fail("keine dBASE-Tabelle");
  if (static_cast<uint64_t>(size) < dbf::kHeaderSize)
    a.fail("Kopf beschädigt: Datei kürzer als der Kopf");
  if (a.file->read_at(0, reinterpret_cast<char*>(a.hdr.raw.data()), dbf::kHeaderSize) !=
      static_cast<int64_t>(dbf::kHeaderSize))
    a.fail_os("Lesefehler");
  std::size_t hlen = a.hdr.header_len();
  if (hlen < dbf::kHeaderSize + dbf::kFieldSize + 1)
    a.fail("Kopf beschädigt: Kopflänge " + std::to_string(hlen) + " zu klein");
  if (hlen > static_cast<uint64_t>(size)) a.fail("Kopf beschädigt: Kopflänge größer als die Datei");
  std::string head(hlen, '\0');
  if (a.file->read_at(0, head.data(), hlen) != static_cast<int64_t>(hlen)) a.fail_os("Lesefehler");

  std::size_t pos = dbf::kHeaderSize;
  std::size_t reclen = 1;
  a.fields.clear();
  for (;;) {
    if (pos < hlen && head[pos] == dbf::kFieldEnd) break;
    if (pos + dbf::kFieldSize > hlen) a.fail("Kopf beschädigt: Ende der Feldliste (0Dh) fehlt");
    dbf::Field f;
    std::string why = dbf::decode_field(head.data() + pos, f.info);
    if (!why.empty())
      a.fail("Kopf beschädigt: Feld " + std::to_string(a.fields.size() + 1) + ": " + why);
    for (const auto& g : a.fields)
      if (g.info.name == f.info.name) a.fail("Kopf beschädigt: Feld " + f.info.name + " doppelt");
    f.offset = reclen - 1;
    reclen += static_cast<std::size_t>(f.info.width);
    a.fields.push_back(f);
    pos += dbf::kFieldSize;
  }
  if (a.fields.empty()) a.fail("Kopf beschädigt: keine Felder");
  if (a.hdr.record_len() < reclen)
    a.fail("Kopf beschädigt: Satzlänge " + std::to_string(a.hdr.record_len()) +
           " passt nicht zu den Feldern (" + std::to_string(reclen) + ")");
  a.head_rest = head.substr(dbf::kHeaderSize);
  a.cp = dbf::code_page(a.hdr.lang());

  uint64_t data = static_cast<uint64_t>(size) - hlen;
  uint64_t whole = data / a.hdr.record_len();
  uint32_t count = a.hdr.count();
  if (count > whole)
    a.fail("Kopf beschädigt: " + std::to_string(count) +
           " Sätze angegeben, die Datei hat Platz für " + std::to_string(whole));
  a.count = count;
  // Records written past the count (the process ended before the header
  // was updated) are taken in, as long as they start like records.
  uint32_t more = 0;
  uint64_t last = std::min<uint64_t>(whole, UINT32_MAX - 1);
  std::size_t per = std::max<std::size_t>(1, kScanBytes / a.reclen());
  std::string buf;
  for (uint64_t n = count + 1ULL; n <= last;) {
    std::size_t k = static_cast<std::size_t>(std::min<uint64_t>(per, last - n + 1));
    buf.resize(k * a.reclen());
    if (a.file->read_at(a.offset(static_cast<uint32_t>(n)), buf.data(), buf.size()) !=
        static_cast<int64_t>(buf.size()))
      break;
    std::size_t i = 0;
    while (i < k && (buf[i * a.reclen()] == dbf::kLive || buf[i * a.reclen()] == dbf::kDeleted))
      ++i;
    more += static_cast<uint32_t>(i);
    if (i < k) break;
    n += k;
  }
  if (more > 0) {
    a.count = count + more;
    if (!a.read_only) a.write_header();
  }
}

std::string encode_value(const WorkArea& a, const dbf::Field& f, const Value& v) {
  const FieldInfo& fi = f.info;
  auto wrong = [&](const char* want) { a.fail("Feld " + fi.name + ": " + want + " erwartet"); };
  switch (fi.type) {
    case 'C': {
      if (!v.is_text()) wrong("Text");
      std::string s = text::pad(v.text(), static_cast<std::size_t>(fi.width));
      if (a.cp)
        for (char& c : s) c = static_cast<char>(a.cp->from437[static_cast<unsigned char>(c)]);
      return s;
    }
    case 'N': {
      if (!v.is_number()) wrong("Zahl");
      std::string s = text::format_number(v.number(), fi.width, fi.decimals);
      if (s.find('*') != std::string::npos) a.fail("Zahl passt nicht in Feld " + fi.name);
      return s;
    }
    case 'D':
      if (!v.is_date()) wrong("Datum");
      return v.date().dbf();
    case 'L':
      if (!v.is_logical()) wrong("Wahrheitswert");
      return v.logical() ? "T" : "F";
  }
  a.fail("Feld " + fi.name + " hat einen unbekannten Typ");
}

Value decode_value(const dbf::Field& f, std::string_view raw) {
  switch (f.info.type) {
    case 'N': {
      std::string t = text::trim(raw);
      double n = 0;
      if (!t.empty()) {
        char* end = nullptr;
        n = std::strtod(t.c_str(), &end);
        if (end == t.c_str() || *end != '\0') n = 0;  // overflow marks or garbage
      }
      return Value::number(n, f.info.width, f.info.decimals);
    }
    case 'D':
      return Value(Date::from_dbf(raw));
    case 'L': {
      char c = raw.empty() ? ' ' : raw[0];
      return Value(c == 'T' || c == 't' || c == 'Y' || c == 'y');
    }
    default:
      return Value(std::string(raw));
  }
}

// Writes head + records + end byte beside path, then renames it over path:
// a crash leaves the old file or the new one, never half of one.
void write_whole(FileSystem& fs, const std::filesystem::path& path, const std::string& name,
                 const std::string& head,
                 const std::function<void(const std::function<void(std::string_view)>&)>& records) {
  std::filesystem::path tmp = path;
  tmp += ".NEU";
  auto out = fs.open(tmp, FileSystem::Mode::Create);
  if (!out) throw TableError(name, os_reason("Datei nicht anlegbar", errno));
  uint64_t at = 0;
  std::string buf;
  auto fail = [&](const char* what) {
    int e = errno;
    out.reset();
    fs.remove(tmp);
    throw TableError(name, os_reason(what, e));
  };
  auto flush = [&] {
    if (!buf.empty() && !out->write_at(at, buf.data(), buf.size())) fail("Schreibfehler");
    at += buf.size();
    buf.clear();
  };
  buf = head;
  records([&](std::string_view r) {
    buf.append(r);
    if (buf.size() >= kScanBytes) flush();
  });
  buf.push_back(dbf::kEndByte);
  flush();
  if (!out->sync()) fail("Schreibfehler");
  out.reset();
  if (!fs.rename(tmp, path)) {
    int e = errno;
    fs.remove(tmp);
    throw TableError(name, os_reason("Umbenennen fehlgeschlagen", e));
  }
  fs.sync_dir(path.parent_path());
}

}  // namespace

// ---------------------------------------------------------------- work areas

Tables::Tables(std::filesystem::path dir) : Tables(std::move(dir), posix_file_system()) {}

Tables::Tables(std::filesystem::path dir, std::shared_ptr<FileSystem> fs)
    : dir_(std::move(dir)), fs_(std::move(fs)) {
  areas_.resize(kAreas);
}

Tables::~Tables() {
  try {
    close_all();
  } catch (...) {
  }
}

WorkArea& Tables::area() {
  auto& p = areas_[static_cast<std::size_t>(current_ - 1)];
  if (!p) {
    p = std::make_unique<WorkArea>();
    p->fs = fs_;
  }
  return *p;
}

const WorkArea& Tables::area() const { return const_cast<Tables*>(this)->area(); }

WorkArea& Tables::open_area() {
  WorkArea& a = area();
  if (!a.open())
    throw TableError("Arbeitsbereich " + std::to_string(current_), "keine Tabelle geöffnet");
  return a;
}

const WorkArea& Tables::open_area() const { return const_cast<Tables*>(this)->open_area(); }

void Tables::select(int n) {
  if (n < 1 || n > kAreas)
    throw TableError("Arbeitsbereich " + std::to_string(n), "gibt es nicht (1 bis 250)");
  current_ = n;
}

void Tables::select(std::string_view which) {
  std::string w = text::trim(which);
  if (!w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    select(w.size() > 3 ? 0 : std::atoi(w.c_str()));
    return;
  }
  std::string al = upper_ascii(w);
  for (int i = 0; i < kAreas; ++i) {
    auto& p = areas_[static_cast<std::size_t>(i)];
    if (p && p->open() && p->alias == al) {
      current_ = i + 1;
      return;
    }
  }
  throw TableError(std::string(which), "kein Arbeitsbereich dieses Namens");
}

int Tables::current() const { return current_; }
bool Tables::is_open() const { return area().open(); }
std::string Tables::alias() const { return area().open() ? area().alias : ""; }

void Tables::use(std::string_view file) {
  close();
  std::string shown;
  auto found = find_file(dir_, file, ".DBF", shown);
  if (!found) throw TableError(shown, "Datei nicht gefunden");
  for (int i = 0; i < kAreas; ++i) {
    auto& p = areas_[static_cast<std::size_t>(i)];
    if (p && p->open() && p->path == *found)
      throw TableError(p->name, "schon in Arbeitsbereich " + std::to_string(i + 1) + " geöffnet");
  }
  WorkArea& a = area();
  a.path = *found;
  a.name = found->filename().string();
  std::string stem = upper_ascii(found->stem().string());
  try {
    a.lock = fs_->lock(found->parent_path() / (stem + ".LCK"));
    if (!a.lock) {
      if (errno == EWOULDBLOCK) a.fail("wird von einem anderen Programm benutzt");
      a.fail_os("Sperre nicht möglich");
    }
    a.read_only = false;
    a.file = fs_->open(a.path, FileSystem::Mode::ReadWrite);
    if (!a.file && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      a.file = fs_->open(a.path, FileSystem::Mode::Read);
      a.read_only = true;
    }
    if (!a.file) a.fail_os(errno == ENOENT ? "Datei nicht gefunden" : "nicht zu öffnen");
    a.counted = false;  // closed indexes may carry the stamp of this very state
    read_head(a);
  } catch (...) {
    a.file.reset();
    a.lock.reset();
    throw;
  }
  a.alias = stem;
  a.found = false;
  go_top();
}

void Tables::close() {
  WorkArea& a = area();
  a.indexes.clear();
  a.file.reset();
  a.lock.reset();
  a.fields.clear();
  a.alias.clear();
  a.count = 0;
  a.recno = 0;
  a.eof = a.bof = true;
  a.found = false;
  a.rec.clear();
}

void Tables::close_all() {
  for (int i = 1; i <= kAreas; ++i) {
    if (areas_[static_cast<std::size_t>(i - 1)]) {
      current_ = i;
      close();
    }
  }
  current_ = 1;
}

// ---------------------------------------------------------------- navigation

namespace {

bool visible(const WorkArea& a, bool deleted_on) {
  return !deleted_on || a.rec[0] != dbf::kDeleted;
}

// Moves to the next record the deleted switch lets through, in the
// controlling order; false (position undefined) if there is none.
bool step(WorkArea& a, int dir, bool deleted_on) {
  if (a.indexes.empty()) {
    uint32_t r = a.recno;
    for (;;) {
      if (dir > 0) {
        if (r >= a.count) return false;
        ++r;
      } else {
        if (r <= 1) return false;
        --r;
      }
      a.load(r);
      if (visible(a, deleted_on)) return true;
    }
  }
  OpenIndex& ix = a.indexes.front();
  NtxEntry at{a.key(a.rec, ix.field), a.recno};
  for (;;) {
    auto e = dir > 0 ? ix.ntx->next(at) : ix.ntx->prev(at);
    if (!e) return false;
    a.load(e->recno);
    if (visible(a, deleted_on)) return true;
    at = *e;
  }
}

// First (dir > 0) or last record the switch lets through; end-of-table
// with both flags set if there is none.
void to_edge(WorkArea& a, int dir, bool deleted_on) {
  a.bof = a.eof = false;
  if (a.indexes.empty()) {
    if (a.count > 0) {
      a.load(dir > 0 ? 1 : a.count);
      if (visible(a, deleted_on) || step(a, dir > 0 ? 1 : -1, deleted_on)) return;
    }
  } else {
    OpenIndex& ix = a.indexes.front();
    auto e = dir > 0 ? ix.ntx->first() : ix.ntx->last();
    while (e) {
      a.load(e->recno);
      if (visible(a, deleted_on)) return;
      e = dir > 0 ? ix.ntx->next(*e) : ix.ntx->prev(*e);
    }
  }
  a.to_end();
  a.bof = true;
}

}  // namespace

void Tables::go_top() {
  WorkArea& a = area();
  if (a.open()) to_edge(a, 1, deleted_on_);
}

void Tables::go_bottom() {
  WorkArea& a = area();
  if (a.open()) to_edge(a, -1, deleted_on_);
}

void Tables::go_to(uint32_t recno) {
  WorkArea& a = area();
  if (!a.open()) return;
  a.bof = false;
  if (recno >= 1 && recno <= a.count)
    a.load(recno);
  else
    a.to_end();
}

void Tables::skip(int64_t n) {
  WorkArea& a = area();
  if (!a.open()) return;
  if (n == 0) {
    if (!a.eof) a.load(a.recno);
    return;
  }
  if (n > 0) {
    a.bof = false;
    for (int64_t i = 0; i < n && !a.eof; ++i)
      if (!step(a, 1, deleted_on_)) a.to_end();
    return;
  }
  for (int64_t i = 0; i < -n; ++i) {
    if (a.eof) {  // from the blank record at the end back to the last one
      to_edge(a, -1, deleted_on_);
      if (a.eof) return;  // nothing to go back to: both flags set
      continue;
    }
    uint32_t here = a.recno;
    if (!step(a, -1, deleted_on_)) {
      a.load(here);  // stays on the first record
      a.bof = true;
      return;
    }
    a.bof = false;
  }
}

bool Tables::eof() const { return area().eof; }
bool Tables::bof() const { return area().bof; }
bool Tables::found() const { return area().found; }
uint32_t Tables::recno() const { return area().open() ? area().recno : 0; }
uint32_t Tables::reccount() const { return area().open() ? area().count : 0; }

uint32_t Tables::count() {
  WorkArea& a = area();
  if (!a.open()) return 0;
  uint32_t n = 0;
  if (deleted_on_) {
    // Every live record is in every open index, so record order counts the same.
    a.scan([&](uint32_t, std::string_view r) { n += r[0] != dbf::kDeleted; });
  } else if (!a.indexes.empty()) {
    // An index built with the switch on lacks the records then marked.
    to_edge(a, 1, false);
    while (!a.eof) {
      ++n;
      if (!step(a, 1, false)) a.to_end();
    }
  } else {
    n = a.count;
  }
  a.to_end();
  a.bof = false;
  return n;
}

bool Tables::deleted() const {
  const WorkArea& a = area();
  return a.open() && !a.eof && a.rec[0] == dbf::kDeleted;
}

// ---------------------------------------------------------------- fields

int Tables::field_count() const {
  return area().open() ? static_cast<int>(area().fields.size()) : 0;
}

FieldInfo Tables::field_info(int pos) const {
  const WorkArea& a = open_area();
  if (pos < 1 || pos > static_cast<int>(a.fields.size()))
    a.fail("Feld Nummer " + std::to_string(pos) + " gibt es nicht");
  return a.fields[static_cast<std::size_t>(pos - 1)].info;
}

std::optional<int> Tables::field_pos(std::string_view name) const {
  const WorkArea& a = area();
  std::string n = text::upper(text::trim(name));
  for (std::size_t i = 0; i < a.fields.size(); ++i)
    if (a.fields[i].info.name == n) return static_cast<int>(i + 1);
  return std::nullopt;
}

Value Tables::get(std::string_view field) const {
  const WorkArea& a = open_area();
  auto pos = field_pos(field);
  if (!pos) a.fail("Feld " + std::string(field) + " gibt es nicht");
  const dbf::Field& f = a.fields[static_cast<std::size_t>(*pos - 1)];
  std::string_view raw =
      std::string_view(a.rec).substr(1 + f.offset, static_cast<std::size_t>(f.info.width));
  if (f.info.type == 'C' && a.cp) return Value(a.text_in(raw));
  return decode_value(f, raw);
}

Value Tables::get(std::string_view alias, std::string_view field) const {
  std::string al = upper_ascii(text::trim(alias));
  for (int i = 0; i < kAreas; ++i) {
    auto& p = areas_[static_cast<std::size_t>(i)];
    if (p && p->open() && p->alias == al) {
      Tables& self = const_cast<Tables&>(*this);
      int keep = self.current_;
      self.current_ = i + 1;
      try {
        Value v = get(field);
        self.current_ = keep;
        return v;
      } catch (...) {
        self.current_ = keep;
        throw;
      }
    }
  }
  throw TableError(std::string(alias), "Alias nicht geöffnet");
}

void Tables::replace(std::string_view field, const Value& v) {
  WorkArea& a = open_area();
  auto pos = field_pos(field);
  if (!pos) a.fail("Feld " + std::string(field) + " gibt es nicht");
  if (a.eof) return;
  a.check_writable();
  int fi = *pos - 1;
  const dbf::Field& f = a.fields[static_cast<std::size_t>(fi)];
  std::string bytes = encode_value(a, f, v);
  std::string old = a.rec;
  if (old.compare(1 + f.offset, bytes.size(), bytes) == 0) return;  // unchanged
  a.count_change();
  uint64_t at = a.offset(a.recno) + 1 + f.offset;
  if (!a.file->write_at(at, bytes.data(), bytes.size())) {
    int e = errno;
    a.file->write_at(at, old.data() + 1 + f.offset,
                     bytes.size());  // put back what a part-write spoilt
    errno = e;
    a.fail_os("Schreibfehler");
  }
  a.rec.replace(1 + f.offset, bytes.size(), bytes);
  for (auto& ix : a.indexes) {
    if (ix.field != fi) continue;
    ix.ntx->remove(a.key(old, fi), a.recno);
    ix.ntx->insert(a.key(a.rec, fi), a.recno);
  }
  a.stamp_indexes();
}

// ---------------------------------------------------------------- changes

void Tables::append_blank() {
  WorkArea& a = open_area();
  a.check_writable();
  if (a.count >= UINT32_MAX - 1) a.fail("Tabelle voll");
  uint64_t at = a.offset(a.count + 1);
  std::string r = a.blank();
  r.push_back(dbf::kEndByte);
  auto undo = [&] {  // back to the old length with its end byte; needs no new space
    int e = errno;
    a.file->truncate(at + 1);
    a.file->write_at(at, &dbf::kEndByte, 1);
    errno = e;
  };
  if (!a.file->write_at(at, r.data(), r.size())) {
    undo();
    a.fail_os("Schreibfehler");
  }
  ++a.count;
  try {
    a.write_header();
  } catch (...) {
    --a.count;
    undo();
    throw;
  }
  a.recno = a.count;
  a.rec = a.blank();
  a.eof = a.bof = false;
  for (auto& ix : a.indexes) ix.ntx->insert(a.key(a.rec, ix.field), a.recno);
  a.stamp_indexes();
}

void Tables::append_records(const std::vector<std::string_view>& fields,
                            const std::vector<std::vector<Value>>& rows) {
  WorkArea& a = open_area();
  a.check_writable();
  if (rows.empty()) return;
  if (a.count >= UINT32_MAX - rows.size()) a.fail("Tabelle voll");
  std::vector<const dbf::Field*> by_pos;
  for (std::string_view name : fields) {
    auto pos = field_pos(name);
    if (!pos) a.fail("Feld " + text::upper(std::string(name)) + " gibt es nicht");
    by_pos.push_back(&a.fields[static_cast<std::size_t>(*pos - 1)]);
  }
  const std::size_t len = a.reclen();
  std::string buf;
  buf.reserve(rows.size() * len + 1);
  for (const auto& row : rows) {
    if (row.size() != by_pos.size()) a.fail("Satz mit falscher Feldzahl");
    std::size_t at = buf.size();
    buf.append(len, ' ');
    for (std::size_t i = 0; i < by_pos.size(); ++i) {
      std::string bytes = encode_value(a, *by_pos[i], row[i]);
      buf.replace(at + 1 + by_pos[i]->offset, bytes.size(), bytes);
    }
  }
  append_raw(buf);
}

void Tables::append_raw(std::string_view records) {
  WorkArea& a = open_area();
  a.check_writable();
  const std::size_t len = a.reclen();
  if (records.empty()) return;
  if (records.size() % len != 0) a.fail("Satzlänge passt nicht");
  const std::size_t n = records.size() / len;
  if (a.count >= UINT32_MAX - n) a.fail("Tabelle voll");
  for (std::size_t i = 0; i < n; ++i)
    if (records[i * len] != dbf::kLive && records[i * len] != dbf::kDeleted)
      a.fail("Satz ohne Löschkennzeichen");
  std::string buf;
  buf.reserve(records.size() + 1);
  buf.append(records);
  buf.push_back(dbf::kEndByte);
  const uint64_t at = a.offset(a.count + 1);
  auto undo = [&] {  // back to the old length with its end byte
    int e = errno;
    a.file->truncate(at + 1);
    a.file->write_at(at, &dbf::kEndByte, 1);
    errno = e;
  };
  if (!a.file->write_at(at, buf.data(), buf.size())) {
    undo();
    a.fail_os("Schreibfehler");
  }
  const uint32_t first = a.count + 1;
  a.count += static_cast<uint32_t>(n);
  try {
    a.write_header();
  } catch (...) {
    a.count = first - 1;
    undo();
    throw;
  }
  for (uint32_t r = first; r <= a.count; ++r) {
    std::string_view rec(buf.data() + (r - first) * len, len);
    for (auto& ix : a.indexes) ix.ntx->insert(a.key(rec, ix.field), r);
  }
  a.recno = a.count;
  a.rec.assign(buf.data() + (a.count - first) * len, len);
  a.eof = a.bof = false;
  a.stamp_indexes();
}

void Tables::delete_record() {
  WorkArea& a = open_area();
  if (a.eof || a.rec[0] == dbf::kDeleted) return;
  a.check_writable();
  a.count_change();
  if (!a.file->write_at(a.offset(a.recno), &dbf::kDeleted, 1)) a.fail_os("Schreibfehler");
  a.rec[0] = dbf::kDeleted;
  a.stamp_indexes();
}

namespace {

// Replaces the table file by one holding the records keep lets through,
// then rebuilds the open indexes on the new record numbers.
template <typename Keep>
void rewrite(WorkArea& a, FileSystem& fs, bool deleted_on, Keep keep) {
  a.check_writable();
  dbf::Header h = a.hdr;
  Date t = Date::today();
  h.set_date(t.year(), t.month(), t.day());
  h.set_counter(a.hdr.counter() + 1);
  uint32_t kept = 0;
  a.scan([&](uint32_t, std::string_view r) { kept += keep(r); });
  h.set_count(kept);
  write_whole(fs, a.path, a.name, h.bytes() + a.head_rest,
              [&](const std::function<void(std::string_view)>& put) {
                a.scan([&](uint32_t, std::string_view r) {
                  if (keep(r)) put(r);
                });
              });
  auto file = fs.open(a.path, FileSystem::Mode::ReadWrite);
  if (!file) a.fail_os("nicht zu öffnen");
  a.file = std::move(file);
  a.hdr = h;
  a.count = kept;
  for (auto& ix : a.indexes) a.build_index(ix, deleted_on);
  a.stamp_indexes();
}

}  // namespace

void Tables::pack() {
  WorkArea& a = open_area();
  rewrite(a, *fs_, deleted_on_, [](std::string_view r) { return r[0] != dbf::kDeleted; });
  go_top();
}

void Tables::zap() {
  WorkArea& a = open_area();
  rewrite(a, *fs_, deleted_on_, [](std::string_view) { return false; });
  go_top();
}

// ---------------------------------------------------------------- indexes

namespace {

// The field an index key expression names, or -1.
int key_field(const WorkArea& a, std::string_view expr) {
  std::string n = text::upper(text::trim(expr));
  for (std::size_t i = 0; i < a.fields.size(); ++i)
    if (a.fields[i].info.name == n) return static_cast<int>(i);
  return -1;
}

}  // namespace

void Tables::declare_index(std::string_view file, std::string_view key_expr) {
  std::string shown;
  find_file(dir_, file, ".NTX", shown);
  declared_keys_[shown] = text::upper(text::trim(key_expr));
}

std::optional<std::string> Tables::declared_key(std::string_view file) const {
  std::string shown;
  find_file(dir_, file, ".NTX", shown);
  auto d = declared_keys_.find(shown);
  if (d == declared_keys_.end()) return std::nullopt;
  return d->second;
}

void Tables::index_on(std::string_view key_expr, std::string_view file) {
  WorkArea& a = open_area();
  int fi = key_field(a, key_expr);
  if (fi < 0) a.fail("Indexschlüssel \"" + std::string(key_expr) + "\" ist kein Feld der Tabelle");
  char type = a.fields[static_cast<std::size_t>(fi)].info.type;
  if (type != 'C' && type != 'D')
    a.fail("Indexschlüssel " + a.fields[static_cast<std::size_t>(fi)].info.name +
           ": nur Text- und Datumsfelder");
  close_indexes();
  std::string shown;
  auto path = find_file(dir_, file, ".NTX", shown);
  OpenIndex ix;
  ix.name = shown;
  ix.path = path ? *path : new_name(dir_, file, ".NTX");
  ix.field = fi;
  a.build_index(ix, deleted_on_);
  a.indexes.push_back(std::move(ix));
  declared_keys_[shown] = a.fields[static_cast<std::size_t>(fi)].info.name;
  go_top();
}

void Tables::set_index(const std::vector<std::string>& files) {
  WorkArea& a = open_area();
  close_indexes();
  for (const std::string& file : files) {
    std::string shown;
    auto path = find_file(dir_, file, ".NTX", shown);
    if (std::any_of(a.indexes.begin(), a.indexes.end(),
                    [&](const OpenIndex& o) { return o.name == shown; }))
      continue;  // twice in the list: one index, or every change would be made twice
    OpenIndex ix;
    ix.name = shown;
    ix.path = path ? *path : new_name(dir_, file, ".NTX");

    // The field this index must be on, when it can be told without the file.
    int expected = -1;
    if (auto d = declared_keys_.find(shown); d != declared_keys_.end()) {
      expected = key_field(a, d->second);
    } else {
      std::string stem = upper_ascii(std::filesystem::path(shown).stem().string());
      if (stem.size() == a.alias.size() + 1 && stem.compare(0, a.alias.size(), a.alias) == 0 &&
          stem.back() >= '1' && stem.back() <= '9' &&
          stem.back() - '0' <= static_cast<int>(a.fields.size()))
        expected = stem.back() - '1';
    }

    bool good = false;
    int from_file = -1;
    IndexFault fault = path ? IndexFault::Damaged : IndexFault::Missing;
    if (path) {
      try {
        ix.ntx = NtxIndex::open(ix.path);
        from_file = key_field(a, ix.ntx->key_expr());
        const bool fits = from_file >= 0 && (expected < 0 || from_file == expected) &&
                          ix.ntx->key_len() == a.fields[static_cast<std::size_t>(from_file)].info.width;
        good = fits && ix.ntx->stamp() == a.stamp();
        if (fits) fault = IndexFault::Stale;
      } catch (const TableError&) {
        ix.ntx.reset();
      }
    }
    if (good) {
      ix.field = from_file;
      a.counted = false;
    } else {
      ix.field = expected >= 0 ? expected : from_file;
      if (ix.field < 0) {
        close_indexes();
        throw TableError(shown, path ? "Index unbrauchbar, sein Schlüssel ist unbekannt"
                                     : "Datei nicht gefunden");
      }
      a.build_index(ix, false);  // a repair holds every record, deleted ones too
      rebuilt_.push_back(RebuiltIndex{shown, fault});
    }
    a.indexes.push_back(std::move(ix));
  }
  go_top();
}

void Tables::close_indexes() { area().indexes.clear(); }

void Tables::seek(std::string_view text) {
  WorkArea& a = open_area();
  if (a.indexes.empty()) a.fail("kein Index geöffnet");
  NtxIndex& ix = *a.indexes.front().ntx;
  a.found = false;
  a.bof = false;
  auto e = ix.seek(text);
  while (e) {
    a.load(e->recno);
    if (visible(a, deleted_on_)) break;
    e = ix.next(*e);
  }
  if (e && text::compare(e->key, text, false) == 0) {
    a.found = true;
    return;
  }
  a.to_end();
}

std::vector<std::string> Tables::take_rebuilt() {
  std::vector<std::string> out;
  for (const RebuiltIndex& r : take_rebuilt_faults()) out.push_back(r.file);
  return out;
}

std::vector<RebuiltIndex> Tables::take_rebuilt_faults() {
  std::vector<RebuiltIndex> out;
  out.swap(rebuilt_);
  return out;
}

// ---------------------------------------------------------------- switches

void Tables::set_deleted(bool on) { deleted_on_ = on; }
bool Tables::deleted_switch() const { return deleted_on_; }
void Tables::set_exact(bool on) { exact_on_ = on; }
bool Tables::exact_switch() const { return exact_on_; }

// ---------------------------------------------------------------- new tables

void Tables::create(const std::filesystem::path& file, const std::vector<FieldInfo>& fields) {
  std::string name = file.filename().string();
  std::string head = dbf::encode_head(name, fields);
  write_whole(*posix_file_system(), file, name, head,
              [](const std::function<void(std::string_view)>&) {});
}

}  // namespace kw
