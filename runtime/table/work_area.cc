#include "runtime/table/work_area.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <future>
#include <latch>
#include <mutex>
#include <optional>

#include "runtime/clock.h"
#include "runtime/os_reason.h"
#include "runtime/table/beside.h"
#include "runtime/text/text.h"

namespace kw {

namespace {

// FNV-1a, 64 bits.
constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

uint64_t fnv(uint64_t h, const void* data, std::size_t n) {
  auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= kFnvPrime;
  }
  return h;
}

}  // namespace

// ---------------------------------------------------------------- names and files

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

const char* const kDirNotSynced =
    "Verzeichnis nicht gesichert, die Änderung übersteht einen Stromausfall vielleicht nicht";

std::string os_message(const char* what, int err) {
  return std::string(what) + ": " + os_reason(err);
}

std::optional<std::filesystem::path> find_file(FileSystem& fs, const std::filesystem::path& dir,
                                               std::string_view name, std::string_view ext,
                                               std::string& shown) {
  std::filesystem::path p(name);
  std::filesystem::path parent = dir / p.parent_path();
  if (parent.empty()) parent = ".";
  std::string fname = p.filename().string();
  if (fname.find('.') == std::string::npos) fname += ext;
  shown = upper_ascii(fname);
  if (fs.is_file(parent / fname)) return parent / fname;
  if (fs.is_file(parent / shown)) return parent / shown;
  std::optional<std::filesystem::path> hit;
  for (const std::string& n : fs.list(parent)) {
    if (upper_ascii(n) == shown && (!hit || parent / n < *hit))
      hit = parent / n;  // several: the same one every time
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

void write_whole(FileSystem& fs, const std::filesystem::path& path, const std::string& name,
                 const std::string& head,
                 const std::function<void(const std::function<void(std::string_view)>&)>& records) {
  const std::filesystem::path tmp = beside(path);
  auto out = fs.open(tmp, FileSystem::Mode::Create);
  if (!out) throw TableError(name, os_message("Datei nicht anlegbar", errno));
  fs.copy_mode(path, tmp);
  uint64_t at = 0;
  std::string buf;
  auto fail = [&](const char* what) {
    int e = errno;
    out.reset();
    fs.remove(tmp);
    throw TableError(name, os_message(what, e));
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
    throw TableError(name, os_message("Umbenennen fehlgeschlagen", e));
  }
  if (!fs.sync_dir(path.parent_path())) {
    const int e = errno;
    throw TableError(name, os_message(kDirNotSynced, e), e);
  }
}

// ---------------------------------------------------------------- opening

void WorkArea::open(const std::filesystem::path& path, const std::vector<FieldInfo>* needed) {
  close();
  // A name that is a symbolic link stands for the file it leads to: that
  // file is locked, written and replaced, so that every directory linking
  // to it shares one lock and keeps its link.
  named_ = path;
  path_ = fs_->resolved(path);
  name_ = path.filename().string();
  needed_.reset();
  if (needed) needed_ = *needed;
  const std::string stem = upper_ascii(path.stem().string());
  const std::string lock_stem = upper_ascii(path_.stem().string());
  try {
    const std::filesystem::path lock_file = path_.parent_path() / (lock_stem + ".LCK");
    lock_ = fs_->lock(lock_file);
    if (!lock_) {
      if (errno == EWOULDBLOCK) throw TablesInUse(name_, lock_file.parent_path());
      fail_os(("Sperre nicht möglich (Sperrdatei " + lock_stem + ".LCK nicht anlegbar)").c_str());
    }
    read_only_ = false;
    file_ = fs_->open(path_, FileSystem::Mode::ReadWrite);
    if (!file_ && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      file_ = fs_->open(path_, FileSystem::Mode::Read);
      read_only_ = true;
    }
    if (!file_) fail_os(errno == ENOENT ? "Datei nicht gefunden" : "nicht zu öffnen");
    // What an interrupted pack or zap left beside the table (the lock
    // keeps every other writer of it away).
    if (!read_only_) fs_->remove(beside(path_));
    counted_ = false;  // closed indexes may carry the stamp of this very state
    forget_read();
    read_head(needed);
  } catch (...) {
    file_.reset();
    lock_.reset();
    throw;
  }
  alias_ = stem;
  found_ = false;
}

// The files replaced by a rewrite are no one's any more: closing the area
// does not wait for them to go, the next rewrite and the area's end do.
void WorkArea::release_later(std::vector<std::unique_ptr<File>> files) {
  wait_released();
  auto old = std::make_shared<std::vector<std::unique_ptr<File>>>(std::move(files));
  releasing_ = fs_->start_job([old] { old->clear(); });
}

void WorkArea::wait_released() { releasing_.join(); }

void WorkArea::close() {
  indexes_.clear();
  file_.reset();
  lock_.reset();
  fields_.clear();
  alias_.clear();
  count_ = 0;
  recno_ = 0;
  eof_ = bof_ = true;
  found_ = false;
  set_rec({});
}

// ---------------------------------------------------------------- records

std::string WorkArea::key(std::string_view r, int field) const {
  const dbf::Field& f = fields_[static_cast<std::size_t>(field)];
  std::string_view raw = r.substr(1 + f.offset, static_cast<std::size_t>(f.info.width));
  return f.info.type == 'C' ? dbf::text_in(cp_, raw) : std::string(raw);
}

int WorkArea::field_index(std::string_view name) const {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // Field names are ASCII; the program asks for the same few again and again.
  auto same = [&](std::size_t i) {
    const std::string& f = fields_[i].info.name;
    if (f.size() != name.size()) return false;
    for (std::size_t k = 0; k < f.size(); ++k) {
      char c = name[k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (f[k] != c) return false;
    }
    return true;
  };
  const std::size_t slot = name.empty() ? 0
                                        : name.size() * 7 +
                                              (static_cast<unsigned char>(name.front()) & 0x1f) +
                                              (static_cast<unsigned char>(name.back()) & 0x1f);
  uint16_t& hint = field_hints_[slot % field_hints_.size()];
  if (hint < fields_.size() && same(hint)) return static_cast<int>(hint);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (same(i)) {
      hint = static_cast<uint16_t>(i);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void WorkArea::fail_os(const char* what) const {
  const int err = errno;
  throw TableError(name_, os_message(what, err), err);
}

TableHead read_table_head(File& file, const std::string& name, std::size_t block_bytes) {
  auto fail = [&](const std::string& why) { throw TableError(name, why); };
  auto fail_os = [&](const char* what) { fail(os_message(what, errno)); };
  TableHead h;
  int64_t size = file.size();
  if (size < 0) fail_os("Lesefehler");
  char first = 0;
  if (size == 0 || file.read_at(0, &first, 1) != 1) fail("keine dBASE-Tabelle");
  auto version = static_cast<uint8_t>(first);
  if (version != dbf::kVersion && version != dbf::kVersionMemo) fail("keine dBASE-Tabelle");
  if (static_cast<uint64_t>(size) < dbf::kHeaderSize)
    fail("Kopf beschädigt: Datei kürzer als der Kopf");
  if (file.read_at(0, reinterpret_cast<char*>(h.hdr.raw.data()), dbf::kHeaderSize) !=
      static_cast<int64_t>(dbf::kHeaderSize))
    fail_os("Lesefehler");
  std::size_t hlen = h.hdr.header_len();
  if (hlen < dbf::kMinHeaderLen)
    fail("Kopf beschädigt: Kopflänge " + std::to_string(hlen) + " zu klein");
  if (hlen > static_cast<uint64_t>(size)) fail("Kopf beschädigt: Kopflänge größer als die Datei");
  std::string head(hlen, '\0');
  if (file.read_at(0, head.data(), hlen) != static_cast<int64_t>(hlen)) fail_os("Lesefehler");

  std::size_t need = 0;
  std::string why = dbf::decode_fields(head, h.fields, need);
  if (!why.empty()) fail("Kopf beschädigt: " + why);
  const std::size_t reclen = h.hdr.record_len();
  if (reclen < need)
    fail("Kopf beschädigt: Satzlänge " + std::to_string(reclen) + " passt nicht zu den Feldern (" +
         std::to_string(need) + ")");
  h.rest = head.substr(dbf::kHeaderSize);
  h.cp = dbf::code_page(h.hdr.lang());

  uint64_t whole = (static_cast<uint64_t>(size) - hlen) / reclen;
  uint32_t stated = h.hdr.count();
  if (stated > whole) {
    // Records that would fit after the field list's end: the header length
    // is what is wrong, not the count.
    const std::size_t list_end = dbf::kHeaderSize + h.fields.size() * dbf::kFieldSize + 1;
    if (hlen > list_end && (static_cast<uint64_t>(size) - list_end) / reclen >= stated)
      fail("Kopf beschädigt: Kopflänge " + std::to_string(hlen) +
           " passt nicht zur Feldliste, die mit Byte " + std::to_string(list_end) + " endet");
    // The last records were cut short: the whole ones are used, the bytes
    // after them kept for the caller to save.
    h.count = static_cast<uint32_t>(whole);
    h.stated = stated;
    h.cut_at = hlen + whole * reclen;
    return h;
  }
  uint32_t more = 0;
  uint64_t last = std::min<uint64_t>(whole, UINT32_MAX - 1);
  std::size_t per = std::max<std::size_t>(1, block_bytes / reclen);
  std::string buf;
  for (uint64_t n = stated + 1ULL; n <= last;) {
    std::size_t k = static_cast<std::size_t>(std::min<uint64_t>(per, last - n + 1));
    buf.resize(k * reclen);
    if (file.read_at(hlen + (n - 1) * reclen, buf.data(), buf.size()) !=
        static_cast<int64_t>(buf.size()))
      break;
    std::size_t i = 0;
    while (i < k && (buf[i * reclen] == dbf::kLive || buf[i * reclen] == dbf::kDeleted)) ++i;
    more += static_cast<uint32_t>(i);
    if (i < k) break;
    n += k;
  }
  h.count = stated + more;
  return h;
}

namespace {

std::string type_shown(const FieldInfo& f) {
  std::string s = "(" + std::string(1, f.type) + " " + std::to_string(f.width);
  if (f.type == 'N') s += "," + std::to_string(f.decimals);
  return s + ")";
}

// "Text", "eine Zahl", ... with the article for "ist ..." or "gebraucht wird ...".
std::string kind(char type) {
  switch (type) {
    case 'C':
      return "Text";
    case 'N':
      return "eine Zahl";
    case 'D':
      return "ein Datum";
    case 'L':
      return "ein logischer Wert";
    default:
      return std::string("vom Typ ") + type;
  }
}

// Places before the decimal point (sign included).
int whole_places(const FieldInfo& f) { return f.decimals > 0 ? f.width - f.decimals - 1 : f.width; }

// What keeps a table of these fields from holding the needed ones; "" if nothing.
std::string layout_fault(const std::vector<dbf::Field>& have, const std::vector<FieldInfo>& need) {
  for (const FieldInfo& n : need) {
    const FieldInfo* h = nullptr;
    for (const dbf::Field& f : have)
      if (f.info.name == n.name) h = &f.info;
    const std::string needed = "gebraucht wird " + kind(n.type) + " " + type_shown(n) + ".";
    if (!h) return "Feld " + n.name + " fehlt; " + needed;
    bool fits = h->type == n.type && h->width >= n.width;
    if (fits && n.type == 'N')
      fits = whole_places(*h) >= whole_places(n) && h->decimals >= n.decimals;
    if (!fits)
      return "Feld " + n.name + " ist " + kind(h->type) + " " + type_shown(*h) + "; " + needed;
  }
  return "";
}

}  // namespace

bool WorkArea::utf8_text() {
  bool multi = false, valid = true;
  scan([&](uint32_t, std::string_view r) {
    if (!valid) return;
    for (const dbf::Field& f : fields_)
      if (f.info.type == 'C' &&
          !text::valid_utf8(r.substr(1 + f.offset, static_cast<std::size_t>(f.info.width)), &multi))
        valid = false;
  });
  return valid && multi;
}

void WorkArea::read_head(const std::vector<FieldInfo>* needed) {
  TableHead h = read_table_head(*file_, name_, kScanBytes);
  hdr_ = h.hdr;
  head_rest_ = std::move(h.rest);
  fields_ = std::move(h.fields);
  cp_ = h.cp;
  count_ = h.count;
  if (needed) {
    const std::string why = layout_fault(fields_, *needed);
    if (!why.empty()) fail(why + " Die Tabelle wurde nicht verändert.");
  }
  if (hdr_.lang() == 0 && utf8_text())
    fail(
        "Die Texte sind in UTF-8 gespeichert (Sprachbyte 00), das Programm braucht CP437. "
        "Die Tabelle wurde nicht verändert.");
  cut_.clear();
  if (h.cut_at > 0) {
    // Read now, written beside the table before its first change.
    const int64_t size = file_->size();
    cut_.resize(static_cast<std::size_t>(size - static_cast<int64_t>(h.cut_at)));
    if (file_->read_at(h.cut_at, cut_.data(), cut_.size()) != static_cast<int64_t>(cut_.size()))
      fail_os("Lesefehler");
    cut_stated_ = h.stated;
    size_ = size;
    return;  // nothing written before the user was told
  }
  tail_moved_ = 0;
  size_ = file_->size();
  if (read_only_) return;
  // What a write killed part-way left after the counted records (a part of
  // a record, or records whose first flag is still the old end byte):
  // another reader would take it for an address. Saved beside the table,
  // then the end byte put after the last record; a kill in between leaves
  // the bytes after that end byte, moved aside again at the next opening.
  const uint64_t end = offset(count_ + 1);
  const int64_t size = file_->size();
  if (size < 0) fail_os("Lesefehler");
  if (static_cast<uint64_t>(size) > end) {
    std::string tail(static_cast<std::size_t>(static_cast<uint64_t>(size) - end), '\0');
    if (file_->read_at(end, tail.data(), tail.size()) != static_cast<int64_t>(tail.size()))
      fail_os("Lesefehler");
    if (tail.size() > 1 || tail[0] != dbf::kEndByte) {
      cut_ = tail;
      tail_file_ = save_cut();
      if (!file_->write_at(end, &dbf::kEndByte, 1) || !file_->truncate(end + 1))
        fail_os("Schreibfehler");
      tail_moved_ = tail.size();
    }
  }
  if (count_ != hdr_.count()) write_header();
  size_ = file_->size();
}

std::filesystem::path WorkArea::cut_file() const {
  std::filesystem::path p = path_;
  p += ".REST";
  return p;
}

std::filesystem::path WorkArea::save_cut() {
  if (cut_.empty()) return {};
  // never over the bytes of an earlier cut
  std::filesystem::path p = cut_file();
  for (int i = 1; fs_->is_file(p); ++i) {
    p = path_;
    p += ".REST" + std::to_string(i);
  }
  auto out = fs_->open(p, FileSystem::Mode::Create);
  if (!out || !out->write_at(0, cut_.data(), cut_.size()) || !out->sync())
    fail_os("Rest des abgeschnittenen Satzes nicht zu sichern");
  out.reset();
  const bool synced = fs_->sync_dir(path_.parent_path());
  cut_.clear();
  if (!synced) fail_os(kDirNotSynced);
  return p;
}

void WorkArea::load(uint32_t n, std::size_t upto) {
  if (n < 1 || n > count_) fail("Satz " + std::to_string(n) + " gibt es nicht");
  const std::size_t len = reclen();
  if (n < ahead_first_ || n >= ahead_first_ + ahead_count_) {
    // The second step in a row to the neighbour of the record read before
    // reads a block in the direction of the walk; any other record alone
    // (an index walk meets neighbours now and then, and rarely a third).
    uint32_t first = n, k = 1;
    if ((n == last_loaded_ + 1 && last_loaded_ == before_loaded_ + 1) ||
        (n + 1 == last_loaded_ && last_loaded_ + 1 == before_loaded_)) {
      uint32_t per = static_cast<uint32_t>(std::max<std::size_t>(1, kAheadBytes / len));
      if (n == last_loaded_ + 1) {
        k = std::min(per, count_ - n + 1);
      } else {
        k = std::min(per, n);
        first = n - k + 1;
      }
    }
    if (k == 1) {  // read alone and swapped in: no second copy
      const std::size_t want = std::max<std::size_t>(1, std::min(upto, len));
      ahead_.resize(len);
      ahead_count_ = 0;
      read_record_bytes(offset(n), ahead_.data(), want, n);
      rec_.swap(ahead_);
      rec_have_ = want;
      recno_ = n;
      before_loaded_ = last_loaded_;
      last_loaded_ = n;
      eof_ = false;
      return;
    }
    ahead_.resize(static_cast<std::size_t>(k) * len);
    int64_t got = file_->read_at(offset(first), ahead_.data(), ahead_.size());
    ahead_count_ = 0;
    if (got < 0) fail_os("Lesefehler");
    if (static_cast<std::size_t>(got) != ahead_.size())
      fail("Satz " + std::to_string(n) + " unvollständig");
    ahead_first_ = first;
    ahead_count_ = k;
  }
  rec_.assign(ahead_.data() + static_cast<std::size_t>(n - ahead_first_) * len, len);
  rec_have_ = len;
  recno_ = n;
  before_loaded_ = last_loaded_;
  last_loaded_ = n;
  eof_ = false;
}

void WorkArea::read_rest() const {
  const std::size_t len = rec_.size();
  read_record_bytes(offset(recno_) + rec_have_, rec_.data() + rec_have_, len - rec_have_, recno_);
  rec_have_ = len;
}

void WorkArea::read_record_bytes(uint64_t at, char* to, std::size_t n, uint32_t which) const {
  const int64_t got = file_->read_at(at, to, n);
  if (got < 0) fail_os("Lesefehler");
  if (static_cast<std::size_t>(got) != n) fail("Satz " + std::to_string(which) + " unvollständig");
}

void WorkArea::load_entry(const OpenIndex& ix, const NtxEntry& e) {
  if (e.recno < 1 || e.recno > count_) throw IndexDamaged{};
  const dbf::Field& f = fields_[static_cast<std::size_t>(ix.field)];
  const std::size_t key_end = 1 + f.offset + static_cast<std::size_t>(f.info.width);
  load(e.recno, rest_used_ ? SIZE_MAX : key_end);
  rest_used_ = false;
  std::string converted;
  std::string_view k(rec_.data() + 1 + f.offset, static_cast<std::size_t>(f.info.width));
  if (cp_ && f.info.type == 'C') k = converted = key(rec_, ix.field);
  // The key as the entry's length: cut, or padded with blanks.
  std::string_view want = e.key;
  if (k.size() >= want.size()) {
    if (k.substr(0, want.size()) != want) throw IndexDamaged{};
  } else if (want.substr(0, k.size()) != k ||
             want.find_first_not_of(' ', k.size()) != std::string_view::npos) {
    throw IndexDamaged{};
  }
}

void WorkArea::to_end() {
  recno_ = count_ + 1;
  eof_ = true;
  rec_.assign(reclen(), ' ');
  rec_have_ = rec_.size();
}

void WorkArea::restore(const Position& p) {
  if (!p.eof && p.recno >= 1 && p.recno <= count_)
    load(p.recno);
  else
    to_end();
  recno_ = p.recno;
  eof_ = p.eof;
  bof_ = p.bof;
  found_ = p.found;
}

void WorkArea::set_indexes(std::vector<OpenIndex> set, bool all_built) {
  indexes_ = std::move(set);
  if (!all_built) counted_ = false;
}

void WorkArea::add_index(OpenIndex ix) { indexes_.push_back(std::move(ix)); }

uint64_t WorkArea::stamp() { return table_stamp(hdr_, *file_); }

void WorkArea::before_change() {
  if (read_only_) fail("schreibgeschützt");
  for (const OpenIndex& ix : indexes_)
    if (ix.protected_file)
      throw TableError(ix.name,
                       "Indexdatei ist schreibgeschützt; die Tabelle kann so nicht "
                       "geändert werden. Die Tabelle wurde nicht verändert.");
  take_in_outside_change();
  save_cut();
}

void WorkArea::take_in_outside_change() {
  // Another program may have written the table beside and renamed it over
  // the name (as editors and spreadsheets save), or appended to it or
  // changed its header; a change made on the old state would be lost or
  // would overwrite the other program's records.
  FileSystem::Node at_name;
  FileId held;
  const bool replaced =
      fs_->node(named_, at_name) && file_->id(held) && !(FileId{at_name.dev, at_name.ino} == held);
  if (!replaced) {
    dbf::Header now;
    const int64_t got = file_->read_at(0, reinterpret_cast<char*>(now.raw.data()), now.raw.size());
    if (got < 0) fail_os("Lesefehler");
    const int64_t size = file_->size();
    if (size < 0) fail_os("Lesefehler");
    if (got == static_cast<int64_t>(now.raw.size()) && now.raw == hdr_.raw && size == size_) return;
  }
  const uint32_t before = count_;
  if (replaced) {
    path_ = fs_->resolved(named_);
    auto file = fs_->open(path_, read_only_ ? FileSystem::Mode::Read : FileSystem::Mode::ReadWrite);
    if (!file) fail_os("ersetzt und nicht zu öffnen");
    file_ = std::move(file);
  }
  forget_read();
  counted_ = false;
  read_head(needed_ ? &*needed_ : nullptr);
  // The open indexes do not hold the other program's records.
  std::vector<OpenIndex*> all;
  for (OpenIndex& ix : indexes_) all.push_back(&ix);
  build_indexes(all, false);
  if (!eof_ && recno_ >= 1 && recno_ <= count_)
    load(recno_);
  else
    to_end();
  if (on_outside_) on_outside_(*this, replaced, before);
}

void WorkArea::change(const Change& c) {
  before_change();
  // what the next change checks the file against, also after a failed one
  struct Sized {
    WorkArea& a;
    ~Sized() {
      if (a.file_) a.size_ = a.file_->size();
    }
  } sized{*this};
  switch (c.kind) {
    case Change::Kind::Overwrite:
      overwrite(c.pos, c.bytes);
      break;
    case Change::Kind::Append:
      append(c.bytes);
      break;
    case Change::Kind::Rewrite:
      rewrite(c.deleted_on, *c.keep, *c.more);
      break;
  }
}

void WorkArea::overwrite(std::size_t pos, std::string_view bytes) {
  if (eof_) return;
  const std::string old = rec();
  if (pos + bytes.size() > old.size()) fail("Änderung über das Satzende");
  if (old.compare(pos, bytes.size(), bytes) == 0) return;  // unchanged
  count_change();
  const uint64_t at = offset(recno_) + pos;
  if (!file_->write_at(at, bytes.data(), bytes.size())) {
    int e = errno;
    file_->write_at(at, old.data() + pos, bytes.size());  // put back what a part-write spoilt
    errno = e;
    fail_os("Schreibfehler");
  }
  rec_.replace(pos, bytes.size(), bytes);
  for (auto& ix : indexes_) {
    const dbf::Field& f = fields_[static_cast<std::size_t>(ix.field)];
    const std::size_t from = 1 + f.offset, to = from + static_cast<std::size_t>(f.info.width);
    if (to <= pos || from >= pos + bytes.size()) continue;  // its key is untouched
    ix.ntx->remove(key(old, ix.field), recno_);
    ix.ntx->insert(key(rec_, ix.field), recno_);
  }
  stamp_indexes();
}

void WorkArea::append(std::string_view records) {
  const std::size_t len = reclen();
  if (records.empty()) return;
  if (records.size() % len != 0) fail("Satzlänge passt nicht");
  const std::size_t n = records.size() / len;
  if (count_ >= UINT32_MAX - n) fail("Tabelle voll");
  for (std::size_t i = 0; i < n; ++i)
    if (records[i * len] != dbf::kLive && records[i * len] != dbf::kDeleted)
      fail("Satz ohne Löschkennzeichen");
  std::string buf;
  buf.reserve(records.size() + 1);
  buf.append(records);
  buf.push_back(dbf::kEndByte);
  const uint64_t at = offset(count_ + 1);
  auto undo = [&] {  // back to the old length with its end byte
    int e = errno;
    file_->write_at(at, &dbf::kEndByte, 1);
    file_->truncate(at + 1);
    errno = e;
  };
  forget_read();
  // The new records go in behind the end byte, and the first one's flag
  // over it last: a reader stops at the end byte until every new record is
  // whole, so a write killed part-way shows it no part of one.
  const int64_t size = file_->size();
  if (size >= 0 && static_cast<uint64_t>(size) <= at && !file_->write_at(at, &dbf::kEndByte, 1)) {
    undo();
    fail_os("Schreibfehler");
  }
  if (!file_->write_at(at + 1, buf.data() + 1, buf.size() - 1) ||
      !file_->write_at(at, buf.data(), 1)) {
    undo();
    fail_os("Schreibfehler");
  }
  const uint32_t first = count_ + 1;
  count_ += static_cast<uint32_t>(n);
  try {
    write_header();
  } catch (...) {
    count_ = first - 1;
    undo();
    throw;
  }
  for (uint32_t r = first; r <= count_; ++r) {
    std::string_view rec(buf.data() + (r - first) * len, len);
    for (auto& ix : indexes_) ix.ntx->insert(key(rec, ix.field), r);
  }
  recno_ = count_;
  set_rec(std::string_view(buf.data() + (count_ - first) * len, len));
  eof_ = bof_ = false;
  stamp_indexes();
}

// Counted before the change itself is written, so that an index can never
// match a table changed behind it.
void WorkArea::write_header() {
  forget_read();
  Date t = clock::today();
  dbf::Header h = hdr_;
  h.set_count(count_);
  h.set_counter(hdr_.counter() + 1);
  h.set_date(t.year(), t.month(), t.day());
  if (!file_->write_at(0, reinterpret_cast<const char*>(h.raw.data()), h.raw.size())) {
    int e = errno;  // a part written would leave a count the file does not hold
    file_->write_at(0, reinterpret_cast<const char*>(hdr_.raw.data()), hdr_.raw.size());
    errno = e;
    fail_os("Schreibfehler");
  }
  hdr_ = h;
  counted_ = true;
}

// Unless no index is open and an earlier change already moved the counter.
void WorkArea::count_change() {
  forget_read();
  if (!indexes_.empty() || !counted_) write_header();
}

void WorkArea::stamp_indexes() {
  if (indexes_.empty()) return;
  uint64_t s = stamp();
  for (auto& ix : indexes_) ix.ntx->set_stamp(s);
  counted_ = false;
}

namespace {

// The whole pages within n bytes at p are given back to the system: what
// they held is not read again (they read as zeros if it were).
void give_back(const void* p, std::size_t n) {
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  uintptr_t from = reinterpret_cast<uintptr_t>(p), to = from + n;
  from = (from + page - 1) / page * page;
  to = to / page * page;
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

// One index's keys, gathered flat in record order while the table is read.
// Beyond the memory a build may take they go to sorted runs on disk.
struct KeyColumn {
  OpenIndex* ix = nullptr;
  const dbf::Field* field = nullptr;
  std::size_t width = 0;
  std::vector<unsigned char> keys;
  std::vector<uint32_t> recnos;  // left empty when every record of the pass is in
  uint32_t first_recno = 1;      // of the first key in memory, when recnos is empty
  std::optional<NtxIndex::Runs> runs;
  // Keys in memory already sorted, in parts, while the pass goes on; their
  // storage is reserved for the whole pass and never moves meanwhile.
  struct Sorting {
    FileSystem::Job job;
    std::optional<NtxIndex::SortedPart> part;
  };
  std::vector<std::unique_ptr<Sorting>> sorting;
  std::size_t sorted_upto = 0;  // keys given to a part's sort
  // Beyond memory: the keys of the run being written, and the job writing
  // it (ended before everything above goes).
  std::vector<unsigned char> spill_keys;
  std::vector<uint32_t> spill_recnos;
  FileSystem::Job spilling;

  std::size_t count() const { return keys.size() / width; }
  // The keys not yet in a part become one, sorted beside the pass; the
  // memory they held is given back once the part has them.
  void sort_ahead(FileSystem& fs) {
    const std::size_t n = count() - sorted_upto;
    if (n == 0) return;
    auto s = std::make_unique<Sorting>();
    Sorting* at = s.get();
    const NtxIndex::FlatKeys all = flat();
    const int w = static_cast<int>(width);
    const std::size_t first = sorted_upto;
    s->job = fs.start_job([at, all, w, first, n] {
      at->part.emplace(all, w, first, n);
      give_back(all.keys + first * std::size_t(w), n * std::size_t(w));
      if (all.recnos) give_back(all.recnos + first, n * sizeof(uint32_t));
    });
    sorting.push_back(std::move(s));
    sorted_upto += n;
  }
  // Waits for the sorts ahead; their parts, the keys after them sorted too.
  std::vector<NtxIndex::SortedPart> sorted_parts(FileSystem& fs) {
    sort_ahead(fs);
    std::vector<NtxIndex::SortedPart> parts;
    for (auto& s : sorting) s->job.join();
    for (auto& s : sorting) parts.push_back(std::move(*s->part));
    sorting.clear();
    return parts;
  }
  // Before the keys' storage can move: the sorts reading it are done.
  void wait_sorting() {
    for (auto& s : sorting) s->job.join();
  }

  void add(const dbf::CodePage* cp, std::string_view r) {
    if (keys.size() + width > keys.capacity() ||
        (recnos.capacity() != 0 && recnos.size() == recnos.capacity()))
      wait_sorting();  // the storage may move
    std::string_view raw = r.substr(1 + field->offset, width);
    const std::size_t at = keys.size();
    keys.insert(keys.end(), raw.begin(), raw.end());
    if (cp && field->info.type == 'C')  // as text_in gives it, in place
      for (std::size_t i = at; i < keys.size(); ++i) keys[i] = cp->to437[keys[i]];
  }
  NtxIndex::FlatKeys flat() const {
    return {keys.data(), recnos.empty() ? nullptr : recnos.data(), keys.size() / width,
            first_recno};
  }
  // The keys in memory become a run; next_recno: the record after the last.
  void spill(FileSystem& fs, uint32_t next_recno) {
    spilling.join();
    wait_sorting();  // the run takes all the keys in memory
    sorting.clear();
    sorted_upto = 0;
    if (!runs) runs.emplace(fs, ix->path, static_cast<int>(width));
    runs->add(flat());
    keys.clear();
    recnos.clear();
    first_recno = next_recno;
  }
  // The same beside the pass: the keys go to the run while the pass fills
  // the spare storage (the run before this one is written first).
  void spill_beside(FileSystem& fs, uint32_t next_recno) {
    spilling.join();
    keys.swap(spill_keys);
    recnos.swap(spill_recnos);
    keys.clear();
    recnos.clear();
    if (!runs) runs.emplace(fs, ix->path, static_cast<int>(width));
    const NtxIndex::FlatKeys part{spill_keys.data(),
                                  spill_recnos.empty() ? nullptr : spill_recnos.data(),
                                  spill_keys.size() / width, first_recno};
    NtxIndex::Runs* to = &*runs;
    spilling = fs.start_job([to, part] { to->add(part); });
    first_recno = next_recno;
  }
  // The index file written at tmp from all the keys, synced (the rename is
  // the caller's); next_recno: the record after the last.
  void write_new(FileSystem& fs, const std::filesystem::path& tmp, uint32_t next_recno,
                 const NtxIndex::Stamp& stamp) {
    finish(fs, next_recno);
    if (runs) {
      NtxIndex::write_new(fs, tmp, ix->path, field->info.name, static_cast<int>(width), *runs,
                          stamp);
    } else if (!sorting.empty()) {
      std::vector<NtxIndex::SortedPart> parts = sorted_parts(fs);
      NtxIndex::write_new(fs, tmp, ix->path, field->info.name, static_cast<int>(width), parts,
                          stamp);
    } else {
      NtxIndex::write_new(fs, tmp, ix->path, field->info.name, static_cast<int>(width), flat(),
                          stamp);
    }
    release();
  }
  // The same, and put in place of the index file.
  void build(FileSystem& fs, uint32_t next_recno, uint64_t stamp) {
    finish(fs, next_recno);
    const int w = static_cast<int>(width);
    if (runs) {
      NtxIndex::build(fs, ix->path, field->info.name, w, *runs, stamp);
    } else if (!sorting.empty()) {
      std::vector<NtxIndex::SortedPart> parts = sorted_parts(fs);
      NtxIndex::build(fs, ix->path, field->info.name, w, parts, stamp);
    } else {
      NtxIndex::build(fs, ix->path, field->info.name, w, flat(), stamp);
    }
    release();
  }

 private:
  // With runs, the keys still in memory become the last one and their
  // memory goes to the merge.
  void finish(FileSystem& fs, uint32_t next_recno) {
    if (!runs) return;
    spill(fs, next_recno);
    std::vector<unsigned char>().swap(spill_keys);
    std::vector<uint32_t>().swap(spill_recnos);
    std::vector<unsigned char>().swap(keys);
    std::vector<uint32_t>().swap(recnos);
  }
  void release() {
    spilling.join();
    runs.reset();
    wait_sorting();
    sorting.clear();
    std::vector<unsigned char>().swap(keys);
    std::vector<uint32_t>().swap(recnos);
  }
};

// Keys in memory are sorted in about this many parts beside the pass, of
// at least so many records, so that only the last part is left to sort
// when the pass ends.
constexpr std::size_t kSortAheadParts = 8;
constexpr std::size_t kSortAheadMin = 1024;

// The key columns of a pass that adds the keys of at most count records,
// with or without their numbers, and keeps them within limit bytes: add()
// after each record's keys sends them to runs when the limit is reached.
struct KeyColumns {
  std::vector<KeyColumn> cols;
  std::size_t per_record = 0;  // bytes a record adds
  std::size_t held = 0, limit = 0;
  // With all keys in memory: records after which the keys so far are
  // sorted beside the pass (0: all at the end).
  std::size_t ahead_every = 0, since_ahead = 0;
  FileSystem::Job faulter_;

  // beside: memory the caller takes meanwhile, out of the share of runs.
  KeyColumns(WorkArea& a, const std::vector<OpenIndex*>& ixs, bool numbered, std::size_t memory,
             std::size_t beside = 0) {
    for (OpenIndex* ix : ixs) {
      const dbf::Field& f = a.fields()[static_cast<std::size_t>(ix->field)];
      KeyColumn& c = cols.emplace_back();
      c.ix = ix;
      c.field = &f;
      c.width = static_cast<std::size_t>(f.info.width);
      per_record += c.width + (numbered ? sizeof(uint32_t) : 0);
    }
    // The sorts of all columns run at once (at the end, and at every spill
    // to runs): the keys held and their sorts' memory share the limit.
    // Beyond memory the keys of a run are written while the pass fills a
    // second store of the same size.
    std::size_t sorting = 0;
    for (const KeyColumn& c : cols) sorting += NtxIndex::sort_bytes(static_cast<int>(c.width));
    const std::size_t whole = memory + memory / 2;
    const bool in_memory = per_record == 0 || a.count() <= whole / (per_record + sorting);
    // A run is sorted whole, its sort items held twice meanwhile (the radix
    // sort's second store); sorted ahead in memory only a part at a time.
    const std::size_t runs_memory = beside < memory / 2 ? memory - beside : memory;
    limit = in_memory ? whole : runs_memory / (2 * per_record + 2 * sorting) * per_record;
    const std::size_t fit = per_record ? std::max<std::size_t>(1, limit / per_record) : 1;
    const std::size_t records = std::min<std::size_t>(a.count(), fit);
    for (KeyColumn& c : cols) {
      c.keys.reserve(records * c.width);
      if (numbered) c.recnos.reserve(records);
      if (in_memory) continue;
      c.spill_keys.reserve(records * c.width);
      if (numbered) c.spill_recnos.reserve(records);
    }
    if (in_memory && records >= 2 * kSortAheadMin)
      ahead_every = std::max(kSortAheadMin, records / kSortAheadParts);
    fault_in(a.fs());
  }
  ~KeyColumns() { faulter_ = {}; }
  KeyColumns(const KeyColumns&) = delete;
  KeyColumns& operator=(const KeyColumns&) = delete;

  // The reserved memory's pages are mapped on a thread of its own, ahead of
  // the pass that fills them, instead of one fault at a time in the pass.
  // Only the page tables are filled: what the pass writes is not touched.
  void fault_in(FileSystem& fs) {
    std::vector<std::pair<char*, std::size_t>> spans;
    for (KeyColumn& c : cols) {
      spans.emplace_back(reinterpret_cast<char*>(c.keys.data()), c.keys.capacity());
      spans.emplace_back(reinterpret_cast<char*>(c.recnos.data()),
                         c.recnos.capacity() * sizeof(uint32_t));
      spans.emplace_back(reinterpret_cast<char*>(c.spill_keys.data()), c.spill_keys.capacity());
      spans.emplace_back(reinterpret_cast<char*>(c.spill_recnos.data()),
                         c.spill_recnos.capacity() * sizeof(uint32_t));
    }
    faulter_ = fs.start_job([spans = std::move(spans)] {
      const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
      constexpr int kSteps = 64;  // the columns side by side, as the pass fills them
      for (int step = 0; step < kSteps; ++step)
        for (const auto& [p, n] : spans) {
          if (n < (std::size_t(1) << 20)) continue;  // small: faults cost little
          uintptr_t from = reinterpret_cast<uintptr_t>(p) + n * step / kSteps;
          uintptr_t to = reinterpret_cast<uintptr_t>(p) + n * (step + 1) / kSteps;
          from = (from + page - 1) / page * page;  // whole pages inside the span
          to = to / page * page;
          if (to > from &&
              ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0)
            return;  // not offered here: the pass takes its faults itself
        }
    });
  }
  // Waits for fault_in: before the memory is given back.
  void faulted() { faulter_.join(); }
  // After the keys of record (or kept record) n: to runs if memory is full.
  void added(FileSystem& fs, uint32_t n) {
    held += per_record;
    if (ahead_every) {  // all in memory: no runs
      if (++since_ahead < ahead_every) return;
      since_ahead = 0;
      for (KeyColumn& c : cols) c.sort_ahead(fs);
      return;
    }
    if (held < limit) return;
    for (KeyColumn& c : cols) c.spill_beside(fs, n + 1);
    held = 0;
  }
};

// The copy hands its bytes to the disk in steps of this size while it goes on.
constexpr uint64_t kWritebackBytes = 8 << 20;
// The copy's blocks of the old table, read and written whole.
constexpr std::size_t kCopyBlock = kScanBytes;
// Blocks read ahead of the copy's writer; as many again may be in its hands.
constexpr std::size_t kCopyDepth = 4;
// The most the copy's blocks take at once (the two readers' own besides):
// taken from the keys' share of memory when they go to runs on disk.
constexpr std::size_t kCopyMemory = (2 * kCopyDepth + 2) * kCopyBlock;

// A block of the old table as read, and the spans of it that are written:
// the records kept, without moving them.
struct CopyBlock {
  std::string bytes;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset, length
  uint64_t bytes_kept() const {
    uint64_t n = 0;
    for (const auto& s : spans) n += s.second;
    return n;
  }
  void keep(std::size_t off, std::size_t n) {
    if (!spans.empty() && spans.back().first + spans.back().second == off)
      spans.back().second += n;
    else
      spans.emplace_back(off, n);
  }
};

// The copy's writes on a thread of their own, so that reading the old table
// and collecting the keys go on meanwhile. Blocks are read side by side
// and handed over numbered; they are written in their order, a few ahead
// held waiting, so that neither side waits on the other for every block.
// The writeback of what is written is started on a third thread, so that
// the writes need not wait for it. A file system that wants its calls one
// after the other gets them all on the caller's thread, in order.
class CopyWriter {
 public:
  CopyWriter(FileSystem& fs, File& out, uint64_t at)
      : out_(out), at_(at), handed_(at), written_(at), threaded_(!fs.one_at_a_time()) {
    if (!threaded_) return;
    thread_ = fs.start_job([this] { run(); });
    backer_ = fs.start_job([this] { write_back(); });
  }
  ~CopyWriter() {
    if (!threaded_) return;
    {
      std::lock_guard l(m_);
      stop_ = true;
    }
    ready_.notify_all();
    thread_ = {};
    {
      std::lock_guard l(back_m_);
      back_stop_ = true;
    }
    back_cv_.notify_all();
    backer_ = {};
  }
  CopyWriter(const CopyWriter&) = delete;
  CopyWriter& operator=(const CopyWriter&) = delete;

  // Whether blocks may be handed over from several threads.
  bool threaded() const { return threaded_; }

  // Writes b's spans as block number seq (from 0, each once, in order where
  // not threaded); b comes back empty, with the memory of a block written
  // earlier where there is one. False (errno set) when a write failed;
  // false with errno 0 when the copy was given up.
  bool put(CopyBlock& b, uint64_t seq) {
    if (!threaded_) {
      reserve(b.bytes_kept());
      const bool ok = write(b);
      b.spans.clear();
      return ok;
    }
    std::unique_lock l(m_);
    space_.wait(l, [&] { return seq < taken_ + kDepth || error_ != 0 || given_up_; });
    if (error_ != 0 || given_up_) {
      errno = error_;
      return false;
    }
    slots_[seq % kDepth] = std::move(b);
    full_[seq % kDepth] = true;
    b = CopyBlock();
    if (!free_.empty()) {
      b = std::move(free_.back());
      free_.pop_back();
    }
    const bool wanted = seq == taken_;
    l.unlock();
    if (wanted) ready_.notify_one();
    return true;
  }
  // Gives the copy up: every put, waiting or to come, returns false.
  void give_up() {
    {
      std::lock_guard l(m_);
      given_up_ = true;
    }
    space_.notify_all();
  }
  // Waits for blocks 0 to until - 1; false (errno set) when a write failed.
  bool finish(uint64_t until) {
    if (!threaded_) return true;
    std::unique_lock l(m_);
    space_.wait(l, [&] { return (next_ == until && !busy_) || error_ != 0; });
    errno = error_;
    return error_ == 0;
  }

 private:
  void run() {
    std::vector<CopyBlock> batch;
    std::unique_lock l(m_);
    for (;;) {
      ready_.wait(l, [&] { return full_[taken_ % kDepth] || stop_; });
      if (!full_[taken_ % kDepth]) return;
      // Every block ready in order, taken at once: the readers fill the
      // slots again while these are written.
      for (; batch.size() < kDepth && full_[taken_ % kDepth]; ++taken_) {
        batch.push_back(std::move(slots_[taken_ % kDepth]));
        full_[taken_ % kDepth] = false;
      }
      busy_ = true;
      l.unlock();
      space_.notify_all();
      // Room for the batch taken at once; written a block at a time: a
      // larger write takes larger pages, which the system is slower to find.
      bool ok = error_ == 0;
      if (ok) {
        uint64_t bytes = 0;
        for (const CopyBlock& b : batch) bytes += b.bytes_kept();
        reserve(bytes);
      }
      for (std::size_t i = 0; ok && i < batch.size(); ++i) ok = write(batch[i]);
      const int e = errno;
      l.lock();
      next_ += batch.size();
      for (CopyBlock& b : batch) {
        b.spans.clear();
        free_.push_back(std::move(b));
      }
      batch.clear();
      if (!ok && error_ == 0) error_ = e != 0 ? e : EIO;
      busy_ = false;
      l.unlock();
      space_.notify_all();
      l.lock();
    }
  }
  // The disk's room for the next n bytes, where the file system takes it
  // ahead: writing into it costs less than growing the file. Only what is
  // about to be written, so that the file ends where the records do.
  void reserve(uint64_t n) {
    if (!reserving_ || n == 0) return;
    reserving_ = out_.preallocate(at_, n);
  }
  bool write(const CopyBlock& b) {
    if (b.spans.empty()) return true;
    std::vector<std::string_view> parts;
    parts.reserve(b.spans.size());
    uint64_t n = 0;
    for (const auto& [off, len] : b.spans) {
      parts.emplace_back(b.bytes.data() + off, len);
      n += len;
    }
    if (!out_.write_parts_at(at_, parts)) return false;
    at_ += n;
    if (!threaded_) {
      if (at_ - handed_ >= kWritebackBytes) {
        out_.start_writeback(handed_, at_ - handed_);
        handed_ = at_;
      }
    } else if (at_ - written_ >= kWritebackBytes) {
      {
        std::lock_guard l(back_m_);
        written_ = at_;
      }
      back_cv_.notify_all();
    }
    return true;
  }
  // The writeback thread: what the writer has written so far, handed to the
  // disk in steps.
  void write_back() {
    std::unique_lock l(back_m_);
    for (;;) {
      back_cv_.wait(l, [&] { return written_ > handed_ || back_stop_; });
      if (written_ <= handed_) return;
      const uint64_t from = handed_, to = written_;
      l.unlock();
      out_.start_writeback(from, to - from);
      l.lock();
      handed_ = to;
    }
  }

  static constexpr std::size_t kDepth = kCopyDepth;
  File& out_;
  uint64_t at_;                // the writer's own once the thread runs
  uint64_t handed_, written_;  // to the disk; written, the writeback's to take
  std::mutex back_m_;
  std::condition_variable back_cv_;
  bool back_stop_ = false;
  FileSystem::Job backer_;
  CopyBlock slots_[kDepth];
  bool full_[kDepth] = {};
  uint64_t taken_ = 0;  // the block the writer takes next
  uint64_t next_ = 0;   // the first block not yet written
  std::vector<CopyBlock> free_;
  std::mutex m_;
  std::condition_variable ready_, space_;  // for the writer; for the readers
  bool busy_ = false, stop_ = false, given_up_ = false;
  int error_ = 0;
  const bool threaded_;
  bool reserving_ = true;  // until the file system says it cannot
  FileSystem::Job thread_;
};

// The copy of a rewrite given up because collecting the keys failed.
struct CopyStopped {};

// The old table's bytes that every reader of a rewrite has read are not
// read again: the memory holding them is given back as the reading goes,
// so that the new files and the keys take pages just freed rather than
// fresh ones, which the system must first clear.
class DropBehind {
 public:
  static constexpr int kReaders = 3;  // the keys and two of the copy
  explicit DropBehind(File& old) : old_(old) {}
  // Reader who has read everything of its own before upto: where each
  // reader has passed, all before it has been read.
  void passed(int who, uint64_t upto) {
    at_[who].store(upto, std::memory_order_relaxed);
    uint64_t all = UINT64_MAX;
    for (const auto& a : at_) all = std::min(all, a.load(std::memory_order_relaxed));
    std::lock_guard l(m_);
    if (all < dropped_ + kStep) return;
    old_.drop_cached(dropped_, all - dropped_);
    dropped_ = all;
  }
  void done(int who) { passed(who, UINT64_MAX); }

 private:
  static constexpr uint64_t kStep = 8 << 20;
  File& old_;
  std::atomic<uint64_t> at_[kReaders] = {0, 0, 0};
  std::mutex m_;
  uint64_t dropped_ = 0;
};

}  // namespace

uint64_t table_stamp(const dbf::Header& hdr, File& file) {
  uint64_t h = kFnvOffset;
  h = fnv(h, hdr.raw.data(), hdr.raw.size());
  int64_t size = file.size();
  int64_t mtime = file.mtime_ns();
  h = fnv(h, &size, sizeof size);
  h = fnv(h, &mtime, sizeof mtime);
  return h;
}

void WorkArea::build_index(OpenIndex& ix, bool skip_deleted) { build_indexes({&ix}, skip_deleted); }

void WorkArea::build_indexes(const std::vector<OpenIndex*>& ixs, bool skip_deleted) {
  if (ixs.empty()) return;
  for (OpenIndex* ix : ixs) ix->ntx.reset();
  KeyColumns keys(*this, ixs, skip_deleted, sort_memory_);
  std::vector<KeyColumn>& cols = keys.cols;
  scan([&](uint32_t n, std::string_view r) {
    if (skip_deleted && r[0] == dbf::kDeleted) return;
    for (KeyColumn& c : cols) {
      c.add(cp_, r);
      if (skip_deleted) c.recnos.push_back(n);
    }
    keys.added(*fs_, n);
  });
  keys.faulted();
  counted_ = false;
  const uint64_t s = stamp();
  std::vector<std::function<void()>> jobs;
  for (KeyColumn& c : cols) jobs.push_back([&, s] { c.build(*fs_, count_ + 1, s); });
  fs_->run_jobs(jobs);
  for (OpenIndex* ix : ixs) ix->ntx = NtxIndex::open(*fs_, ix->path);
}

void WorkArea::rewrite(bool deleted_on, const std::function<bool(std::string_view)>& keep,
                       std::vector<OpenIndex>& more) {
  (void)rec();  // all of the current record from the file it came from
  std::vector<OpenIndex*> ixs;
  for (auto& ix : indexes_) ixs.push_back(&ix);
  for (auto& ix : more) ixs.push_back(&ix);
  for (OpenIndex* ix : ixs) ix->ntx.reset();

  dbf::Header h = hdr_;
  Date t = clock::today();
  h.set_date(t.year(), t.month(), t.day());
  h.set_counter(hdr_.counter() + 1);
  const std::filesystem::path tmp = beside(path_);
  auto out = fs_->open(tmp, FileSystem::Mode::Create);
  if (!out) fail(os_message("Datei nicht anlegbar", errno));
  fs_->copy_mode(path_, tmp);
  const std::size_t head_len = h.bytes().size() + head_rest_.size();
  std::vector<std::filesystem::path> written;  // index files waiting for their rename
  // The index files are written anew: the memory holding the old ones is
  // given back, beside the start of the work, for the keys and the new
  // files to take.
  FileSystem::Job dropping = fs_->start_job([&] {
    for (OpenIndex* ix : ixs)
      if (auto f = fs_->open(ix->path, FileSystem::Mode::Read)) f->drop_cached(0, UINT64_MAX);
  });
  DropBehind behind(*file_);
  auto drop = [&] {
    int e = errno;
    out.reset();
    fs_->remove(tmp);
    for (auto& p : written) fs_->remove(p);
    errno = e;
  };

  // Two passes over the old table side by side: the copy of the records
  // that stay, in large blocks, and the keys of every index under the
  // record numbers they will have. The index files are written as soon as
  // the keys are in, while the copy may still go on; each waits for the
  // finished table only for the stamp in its header.
  std::optional<KeyColumns> keys_held;
  std::promise<uint64_t> stamped;  // the new table's, once it is complete
  const std::shared_future<uint64_t> stamp_of = stamped.get_future().share();
  std::atomic<bool> stop{false};  // the copy given up: the keys failed
  uint32_t copied = 0;
  // The copy's threads are started before the keys' memory is reserved and
  // mapped, which would hold up starting them.
  std::latch started(1);
  auto copy = [&] {
    struct Started {
      std::latch& l;
      bool told = false;
      void tell() {
        if (!told) l.count_down();
        told = true;
      }
      ~Started() { tell(); }
    } go{started};
    try {
      CopyWriter writer(*fs_, *out, head_len);
      const uint32_t per = static_cast<uint32_t>(std::max<std::size_t>(1, kCopyBlock / reclen()));
      const uint64_t blocks = (uint64_t(count_) + per - 1) / per;
      // A second reader only where there are processors to spare for it.
      const int readers = writer.threaded() && FileSystem::usable_cores() > 2 ? 2 : 1;
      std::atomic<uint32_t> n{0};
      // Reader who (0 or 1) takes blocks who, who + readers, ...; its place
      // among the old table's readers is 0 or 2.
      auto read = [&](int who) {
        const int reader = who == 0 ? 0 : 2;
        CopyBlock b;
        uint32_t mine = 0;
        try {
          for (uint64_t i = uint64_t(who); i < blocks; i += uint64_t(readers)) {
            const auto first = static_cast<uint32_t>(i * per + 1);
            const uint32_t k = std::min(per, count_ - first + 1);
            b.bytes.resize(std::size_t(k) * reclen());
            const int64_t got = file_->read_at(offset(first), b.bytes.data(), b.bytes.size());
            if (got < 0) fail_os("Lesefehler");
            if (static_cast<std::size_t>(got) != b.bytes.size())
              fail("Tabelle kürzer als ihr Kopf sagt");
            for (std::size_t at = 0; at < b.bytes.size(); at += reclen()) {
              char* r = b.bytes.data() + at;
              if (!keep(std::string_view(r, reclen()))) continue;
              // a foreign flag: live, and written blank as every reader takes it
              if (r[0] != dbf::kLive && r[0] != dbf::kDeleted) r[0] = dbf::kLive;
              b.keep(at, reclen());
              ++mine;
            }
            behind.passed(reader, offset(first + k));
            if (stop) throw CopyStopped();
            const bool put = writer.put(b, i);
            if (!put) {
              if (errno == 0) throw CopyStopped();  // given up for another's failure
              fail_os("Schreibfehler");
            }
          }
        } catch (...) {
          writer.give_up();
          throw;
        }
        behind.done(reader);
        n += mine;
      };
      if (readers == 1) behind.done(2);
      // The first real failure is the one told; a reader stopped for it is not.
      std::exception_ptr failed;
      bool stopped = false;
      auto note = [&] {
        try {
          throw;
        } catch (const CopyStopped&) {
          stopped = true;
        } catch (...) {
          if (!failed) failed = std::current_exception();
        }
      };
      FileSystem::Job other;
      if (readers > 1) other = fs_->start_job([&] { read(1); });
      go.tell();
      try {
        read(0);
      } catch (...) {
        note();
      }
      try {
        other.join();
      } catch (...) {
        note();
      }
      if (failed) std::rethrow_exception(failed);
      if (stopped) throw CopyStopped();
      CopyBlock end;
      end.bytes.assign(1, dbf::kEndByte);
      end.keep(0, 1);
      if (!writer.put(end, blocks) || !writer.finish(blocks + 1)) fail_os("Schreibfehler");
      h.set_count(n);
      const std::string full_head = h.bytes() + head_rest_;
      if (!out->write_at(0, full_head.data(), full_head.size())) fail_os("Schreibfehler");
      copied = n;
      stamped.set_value(table_stamp(h, *out));
    } catch (...) {
      stamped.set_exception(std::current_exception());
      throw;
    }
    if (!out->sync()) fail_os("Schreibfehler");
  };
  FileSystem::Job copying;
  uint32_t kept = 0;
  try {
    copying = fs_->start_job(copy);
    try {
      started.wait();
      KeyColumns& keys = keys_held.emplace(*this, ixs, deleted_on, sort_memory_, kCopyMemory);
      std::vector<KeyColumn>& cols = keys.cols;
      scan(
          [&](uint32_t, std::string_view r) {
            if (!keep(r)) return;
            ++kept;
            if (deleted_on && r[0] == dbf::kDeleted) return;
            for (KeyColumn& c : cols) {
              c.add(cp_, r);
              if (deleted_on) c.recnos.push_back(kept);  // some records may be left out
            }
            keys.added(*fs_, kept);
          },
          [&](uint64_t upto) { behind.passed(1, upto); });
      behind.done(1);
      keys.faulted();
      for (KeyColumn& c : cols) written.push_back(beside(c.ix->path));
      const NtxIndex::Stamp stamp(std::function<uint64_t()>([&] { return stamp_of.get(); }));
      std::vector<std::function<void()>> jobs;
      for (std::size_t i = 0; i < cols.size(); ++i)
        jobs.push_back([&, i] { cols[i].write_new(*fs_, written[i], kept + 1, stamp); });
      fs_->run_jobs(jobs);
    } catch (...) {
      // The copy's own failure comes first: what failed after it may have
      // failed because of it.
      std::exception_ptr told = std::current_exception();
      stop = true;
      try {
        copying.join();
      } catch (const CopyStopped&) {
      } catch (...) {
        told = std::current_exception();
      }
      std::rethrow_exception(told);
    }
    copying.join();
    dropping.join();
    if (copied != kept) fail("Tabelle beim Kopieren verändert");
    out.reset();
  } catch (...) {
    drop();
    throw;
  }

  // The table first: until its rename the old table and its indexes stand;
  // after it, an index not yet renamed carries the old table's stamp and is
  // rebuilt when next opened.
  if (!fs_->rename(tmp, path_)) {
    int e = errno;
    drop();
    throw TableError(name_, os_message("Umbenennen fehlgeschlagen", e));
  }
  // A directory that cannot be synced is told once the area holds the new
  // file: the rename has happened either way.
  int unsynced = fs_->sync_dir(path_.parent_path()) ? 0 : errno;
  auto reopened = fs_->open(path_, FileSystem::Mode::ReadWrite);
  if (!reopened) fail_os("nicht zu öffnen");
  // The replaced files' blocks are freed when their last handles close: off
  // the path the user waits on. The old index files are held open for
  // that across their renames.
  std::vector<std::unique_ptr<File>> replaced;
  replaced.push_back(std::move(file_));
  for (OpenIndex* ix : ixs)
    if (auto f = fs_->open(ix->path, FileSystem::Mode::Read)) replaced.push_back(std::move(f));
  file_ = std::move(reopened);
  forget_read();
  hdr_ = h;
  count_ = kept;
  counted_ = false;
  for (std::size_t i = 0; i < ixs.size(); ++i) {
    if (!fs_->rename(written[i], ixs[i]->path)) {
      int e = errno;
      for (std::size_t j = i; j < written.size(); ++j) fs_->remove(written[j]);
      throw TableError(ixs[i]->name, os_message("Indexdatei kann nicht ersetzt werden", e));
    }
  }
  if (!fs_->sync_dir(path_.parent_path()) && unsynced == 0) unsynced = errno;
  release_later(std::move(replaced));
  for (OpenIndex* ix : ixs) ix->ntx = NtxIndex::open(*fs_, ix->path);
  if (unsynced != 0) throw TableError(name_, os_message(kDirNotSynced, unsynced), unsynced);
}

// ---------------------------------------------------------------- moving

bool WorkArea::visible(bool deleted_on) const { return !deleted_on || !marked_deleted(); }

bool WorkArea::step(int dir, bool deleted_on) {
  if (indexes_.empty()) {
    uint32_t r = recno_;
    for (;;) {
      if (dir > 0) {
        if (r >= count_) return false;
        ++r;
      } else {
        if (r <= 1) return false;
        --r;
      }
      load(r);
      if (visible(deleted_on)) return true;
    }
  }
  OpenIndex& ix = indexes_.front();
  // From the entry of the current record, checked against the record's key.
  const dbf::Field& f = fields_[static_cast<std::size_t>(ix.field)];
  const std::size_t width = static_cast<std::size_t>(f.info.width);
  std::string_view raw(rec_upto(1 + f.offset + width) + 1 + f.offset, width);
  const NtxEntry* e = cp_ && f.info.type == 'C'
                          ? ix.ntx->step_from(dir, key(rec(), ix.field), recno_)
                          : ix.ntx->step_from(dir, raw, recno_);
  for (;;) {
    if (e == nullptr) return false;
    load_entry(ix, *e);
    if (visible(deleted_on)) return true;
    e = ix.ntx->step_on(dir);
  }
}

void WorkArea::to_edge(int dir, bool deleted_on) {
  bof_ = eof_ = false;
  if (indexes_.empty()) {
    if (count_ > 0) {
      load(dir > 0 ? 1 : count_);
      if (visible(deleted_on) || step(dir > 0 ? 1 : -1, deleted_on)) return;
    }
  } else {
    OpenIndex& ix = indexes_.front();
    auto e = dir > 0 ? ix.ntx->first() : ix.ntx->last();
    while (e) {
      load_entry(ix, *e);
      if (visible(deleted_on)) return;
      e = dir > 0 ? ix.ntx->next(*e) : ix.ntx->prev(*e);
    }
  }
  to_end();
  bof_ = true;
}

}  // namespace kw
