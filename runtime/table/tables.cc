// Tables: the 250 work areas and what the program does in them. Records
// and files are the work area's (work_area.cc), index sets index_set.cc's.
#include "runtime/table/tables.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "runtime/table/scan.h"
#include "runtime/table/work_area.h"
#include "runtime/text/text.h"

namespace kw {

namespace {

// Area numbers run from 1 to kAreas for callers, while the slots of areas_ count from 0: area 250
// sits in slot 249. The message in select(int) spells the 250 out, so the two must change
// together.
constexpr int kAreas = 250;

// A field of the current record; TableError if there is no such field.
Value field_value(const WorkArea& a, std::string_view field) {
  int fi = a.field_index(field);
  if (fi < 0) a.fail("Feld " + std::string(field) + " gibt es nicht");
  const dbf::Field& f = a.fields()[static_cast<std::size_t>(fi)];
  // Byte 0 of a record is the deletion flag and f.offset counts from the byte after it, hence the
  // 1: a field at offset 0 with width 10 is bytes 1 to 10.
  return dbf::decode_value(
      f, a.code_page(),
      std::string_view(a.rec()).substr(1 + f.offset, static_cast<std::size_t>(f.info.width)));
}

}  // namespace

// ---------------------------------------------------------------- work areas

Tables::Tables(std::filesystem::path dir) : Tables(std::move(dir), posix_file_system()) {}

Tables::Tables(std::filesystem::path dir, std::shared_ptr<FileSystem> fs)
    : dir_(std::move(dir)), fs_(std::move(fs)) {
  // Each slot starts out null and is filled by area() when first needed, so a loop over areas_
  // must test the pointer before using it.
  areas_.resize(kAreas);
}

Tables::~Tables() {
  // An exception leaving a destructor ends the program, so an error while closing is dropped here.
  // A caller that wants to hear of it calls close_all() itself beforehand.
  try {
    close_all();
  } catch (...) {
  }
}

WorkArea& Tables::area() {
  auto& p = areas_[static_cast<std::size_t>(current_ - 1)];
  if (!p) {
    p = std::make_unique<WorkArea>(fs_);
    // The callback holds this, which stays valid because Tables can be neither copied nor moved.
    // on_outside_ is looked up at the time of the call, so a handler set after the area was made
    // is still reached.
    p->on_outside([this](const WorkArea& a, bool replaced, uint32_t before) {
      if (on_outside_) on_outside_({upper_ascii(a.name()), replaced, before, a.count()});
    });
  }
  return *p;
}

const WorkArea& Tables::area() const {
  // The const form cannot fill a slot, so one shared closed area stands in for each that was never
  // used.
  static const WorkArea unused;  // an area never selected holds no table
  const auto& p = areas_[static_cast<std::size_t>(current_ - 1)];
  return p ? *p : unused;
}

WorkArea& Tables::open_area() {
  WorkArea& a = area();
  if (!a.is_open()) throw no_table();
  return a;
}

const WorkArea& Tables::open_area() const {
  const WorkArea& a = area();
  if (!a.is_open()) throw no_table();
  return a;
}

TableError Tables::no_table() const {
  return TableError("Arbeitsbereich " + std::to_string(current_), "keine Tabelle geöffnet");
}

// Returns the area number, not the slot, so that 0 can mean none. If two open tables share an
// alias, the lowest area wins.
int Tables::find_area(std::string_view alias) const {
  std::string al = upper_ascii(text::trim(alias));
  for (int i = 0; i < kAreas; ++i) {
    const auto& p = areas_[static_cast<std::size_t>(i)];
    if (p && p->is_open() && p->alias() == al) return i + 1;
  }
  return 0;
}

void Tables::select(int n) {
  if (n < 1 || n > kAreas)
    throw TableError("Arbeitsbereich " + std::to_string(n), "gibt es nicht (1 bis 250)");
  current_ = n;
}

void Tables::select(std::string_view which) {
  std::string w = text::trim(which);
  // all_of is true for an empty string, hence the test before it; an empty name goes on to
  // find_area instead. A name of digits alone is taken as a number and never looked up as an
  // alias.
  if (!w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // More than three characters become 0, which select(int) refuses; this keeps atoi within int.
    // "0001" is refused too, while "001" selects area 1.
    select(w.size() > 3 ? 0 : std::atoi(w.c_str()));
    return;
  }
  int n = find_area(w);
  if (n == 0) throw TableError(std::string(which), "kein Arbeitsbereich dieses Namens");
  current_ = n;
}

int Tables::current() const { return current_; }
bool Tables::is_open() const { return area().is_open(); }
std::string Tables::alias() const { return area().is_open() ? area().alias() : ""; }

void Tables::use(std::string_view file) {
  // Closing comes first, so the area is empty if anything below throws, and opening the same file
  // again in this area does not trip the duplicate check.
  close();
  std::string shown;
  auto found = find_file(*fs_, dir_, file, ".DBF", shown);
  if (!found) throw TableError(shown, "Datei nicht gefunden");
  const std::filesystem::path real = fs_->resolved(*found);
  for (int i = 0; i < kAreas; ++i) {
    auto& p = areas_[static_cast<std::size_t>(i)];
    if (p && p->is_open() && p->path() == real)
      throw TableError(p->name(), "schon in Arbeitsbereich " + std::to_string(i + 1) + " geöffnet");
  }
  WorkArea& a = area();
  // The lookup uses the file name in capitals, so the key declare_layout stores must have the same
  // form. Without a declaration open() gets a null pointer.
  auto layout = layouts_.find(upper_ascii(found->filename().string()));
  a.open(*found, layout == layouts_.end() ? nullptr : &layout->second);
  go_top();
  if (a.cut_pending() && on_cut_)
    on_cut_(CutTable{upper_ascii(a.name()), a.cut_stated(), a.count(),
                     upper_ascii(a.cut_file().filename().string())});
  // Here the record count itself is not in doubt, so it is given as both stated and whole; what
  // matters is the number of bytes moved.
  if (a.tail_moved() > 0 && on_cut_)
    on_cut_(CutTable{upper_ascii(a.name()), a.count(), a.count(),
                     upper_ascii(a.tail_file().filename().string()), true, a.tail_moved()});
}

void Tables::close() { area().close(); }

TableScan Tables::scan(std::string_view file) const { return TableScan::open(dir_, file, fs_); }

void Tables::close_all() {
  for (int i = 1; i <= kAreas; ++i) {
    if (areas_[static_cast<std::size_t>(i - 1)]) {
      // close() works on the current area, so the loop has to make each used area current in turn.
      current_ = i;
      close();
    }
  }
  current_ = 1;
}

void Tables::declare_layout(std::string_view file, std::vector<FieldInfo> needed) {
  std::string shown;
  // Only the name put into shown is wanted. Whether the file was found is ignored, so a layout can
  // be declared before its table exists; a second declaration replaces the first.
  find_file(*fs_, dir_, file, ".DBF", shown);
  layouts_[shown] = std::move(needed);
}

// ---------------------------------------------------------------- navigation

template <typename Op>
void Tables::guarded(const Op& op) {
  WorkArea& a = area();
  if (!a.is_open()) return;
  // Taken before the move, since damage may show up part-way. If skip(5) fails on its third step,
  // repeating from there would end two records too far.
  const WorkArea::Position start = a.position();
  bool repaired = false;
  for (std::size_t tries = 0;; ++tries) {
    try {
      op(a);
      break;
    } catch (const IndexDamaged&) {
      const OpenIndex& ix = a.indexes().front();
      // One rebuild is allowed per call. A second failure ends in an error, which keeps the loop
      // from running forever.
      if (tries > 0) a.fail("Index " + ix.name + " auch nach dem Neuaufbau fehlerhaft");
      if (ix.protected_file)
        throw TableError(ix.name,
                         "Indexdatei ist beschädigt und schreibgeschützt; "
                         "sie muss neu aufgebaut werden, wurde aber nicht ersetzt");
      // Back where the move started: the record as the file holds it (a
      // move changes no record), or the blank one at the end.
      a.restore(start);
      a.rebuild_controlling();  // a repair holds every record, deleted ones too
      rebuilt_.push_back(RebuiltIndex{ix.name, IndexFault::Damaged});
      repaired = true;
    }
  }
  // Told once the repeated move has succeeded; if the repeat fails, the caller gets the exception
  // instead.
  if (repaired && on_repair_) on_repair_();
}

void Tables::go_top() {
  guarded([&](WorkArea& a) { a.to_edge(1, deleted_on_); });
}

void Tables::go_bottom() {
  guarded([&](WorkArea& a) { a.to_edge(-1, deleted_on_); });
}

void Tables::go_to(uint32_t recno) {
  // Not run through guarded(), because a record is loaded by its number without asking an index.
  // The deleted switch is not consulted either, and 0 leads to the end just as a number above the
  // count does.
  WorkArea& a = area();
  if (!a.is_open()) return;
  a.set_bof(false);
  if (recno >= 1 && recno <= a.count())
    a.load(recno);
  else
    a.to_end();
}

void Tables::skip(int64_t n) {
  guarded([&](WorkArea& a) { skip_in(a, n); });
}

void Tables::skip_in(WorkArea& a, int64_t n) {
  if (n == 0) {
    // skip(0) reads the current record again and leaves bof as it was.
    if (!a.eof()) a.load(a.recno());
    return;
  }
  if (n > 0) {
    // Moving forward stops at the end however large n is: skip(5) from record 1 of 3, in record
    // order, visits 2 and 3, goes to the end and stops there.
    a.set_bof(false);
    for (int64_t i = 0; i < n && !a.eof(); ++i)
      if (!a.step(1, deleted_on_)) a.to_end();
    return;
  }
  for (int64_t i = 0; i < -n; ++i) {
    if (a.eof()) {  // from the blank record at the end back to the last one
      // Leaving the end uses up one step, so skip(-1) from there gives the last record and
      // skip(-2) the one before it.
      a.to_edge(-1, deleted_on_);
      if (a.eof()) return;  // nothing to go back to: both flags set
      continue;
    }
    // Kept for the case that there is nothing further back. In record order with nothing hidden,
    // skip(-3) from record 2 reaches 1, fails on the next step, loads 1 again and sets bof.
    uint32_t here = a.recno();
    if (!a.step(-1, deleted_on_)) {
      a.load(here);  // stays on the first record
      a.set_bof(true);
      return;
    }
    a.set_bof(false);
  }
}

bool Tables::eof() const { return area().eof(); }
bool Tables::bof() const { return area().bof(); }
bool Tables::found() const { return area().found(); }
uint32_t Tables::recno() const { return area().is_open() ? area().recno() : 0; }
uint32_t Tables::reccount() const { return area().is_open() ? area().count() : 0; }

uint32_t Tables::count() {
  uint32_t n = 0;
  // guarded() may run this twice, so n is assigned from a count that starts afresh, never added
  // to.
  guarded([&](WorkArea& a) { n = count_in(a); });
  return n;
}

uint32_t Tables::count_in(WorkArea& a) {
  uint32_t n = 0;
  if (deleted_on_) {
    // Every live record is in every open index, so record order counts the same.
    a.scan([&](uint32_t, std::string_view r) { n += r[0] != dbf::kDeleted; });
  } else if (!a.indexes().empty()) {
    // An index built with the switch on lacks the records then marked.
    a.to_edge(1, false);
    // A failed step does not set eof by itself; to_end() does, and that ends the loop.
    while (!a.eof()) {
      ++n;
      if (!a.step(1, false)) a.to_end();
    }
  } else {
    n = a.count();
  }
  a.to_end();
  a.set_bof(false);
  return n;
}

bool Tables::deleted() const {
  const WorkArea& a = area();
  return a.is_open() && !a.eof() && a.marked_deleted();
}

void Tables::seek(std::string_view text) {
  WorkArea& a = open_area();
  // Checked before guarded(), since seek_in takes the front index unasked. open_area() likewise
  // makes a closed area an error here, where guarded() would quietly return.
  if (a.indexes().empty()) a.fail("kein Index geöffnet");
  guarded([&](WorkArea& w) { seek_in(w, text); });
}

void Tables::seek_in(WorkArea& a, std::string_view text) {
  const OpenIndex& oi = a.indexes().front();
  NtxIndex& ix = *oi.ntx;
  a.set_found(false);
  a.set_bof(false);
  auto e = ix.seek(text);
  // Hidden records are passed over before the key is compared. The entry must be loaded first,
  // because visible() judges the loaded record. With keys "A10" (hidden) and "A11", seeking "A10"
  // stops on "A11", which does not match, so the seek ends at end-of-table.
  while (e) {
    a.load_entry(oi, *e);
    if (a.visible(deleted_on_)) break;
    e = ix.next(*e);
  }
  // The false is fixed: set_exact has no influence on seek, and "A1" finds "A10".
  if (e && text::compare(e->key, text, false) == 0) {
    a.set_found(true);
    return;
  }
  a.to_end();
}

// ---------------------------------------------------------------- fields

int Tables::field_count() const {
  return area().is_open() ? static_cast<int>(area().fields().size()) : 0;
}

FieldInfo Tables::field_info(int pos) const {
  const WorkArea& a = open_area();
  if (pos < 1 || pos > static_cast<int>(a.fields().size()))
    a.fail("Feld Nummer " + std::to_string(pos) + " gibt es nicht");
  return a.fields()[static_cast<std::size_t>(pos - 1)].info;
}

std::optional<int> Tables::field_pos(std::string_view name) const {
  int fi = area().field_index(name);
  if (fi < 0) return std::nullopt;
  return fi + 1;
}

Value Tables::get(std::string_view field) const { return field_value(open_area(), field); }

std::string Tables::stored(std::string_view field) const {
  const WorkArea& a = open_area();
  int fi = a.field_index(field);
  if (fi < 0) a.fail("Feld " + std::string(field) + " gibt es nicht");
  const dbf::Field& f = a.fields()[static_cast<std::size_t>(fi)];
  return dbf::text_in(a.code_page(), std::string_view(a.rec()).substr(
                                         1 + f.offset, static_cast<std::size_t>(f.info.width)));
}

Value Tables::get(std::string_view alias, std::string_view field) const {
  int n = find_area(alias);
  if (n == 0) throw TableError(std::string(alias), "Alias nicht geöffnet");
  // Reads the other area directly, leaving the current one selected.
  return field_value(*areas_[static_cast<std::size_t>(n - 1)], field);
}

void Tables::replace(std::string_view field, const Value& v) {
  WorkArea& a = open_area();
  int fi = a.field_index(field);
  if (fi < 0) a.fail("Feld " + std::string(field) + " gibt es nicht");
  // Comes after the name check, so an unknown field is an error even at end-of-table.
  if (a.eof()) return;
  const dbf::Field& f = a.fields()[static_cast<std::size_t>(fi)];
  a.change(Change::overwrite(1 + f.offset, dbf::encode_value(a.name(), f, a.code_page(), v)));
}

// ---------------------------------------------------------------- changes

void Tables::append_blank() { append_raw(open_area().blank()); }

void Tables::append_records(const std::vector<std::string_view>& fields,
                            const std::vector<std::vector<Value>>& rows) {
  WorkArea& a = open_area();
  if (rows.empty()) return a.change(Change::append({}));  // refused all the same when read-only
  // Refusing equality as well keeps the new count below UINT32_MAX, so the record number at
  // end-of-table, count plus one, still fits.
  if (a.count() >= UINT32_MAX - rows.size()) a.fail("Tabelle voll");
  // Names are resolved once for all rows. The pointers go into the area's own field list, so
  // nothing may change the area before the loop is done.
  std::vector<const dbf::Field*> by_pos;
  for (std::string_view name : fields) {
    int fi = a.field_index(name);
    if (fi < 0) a.fail("Feld " + text::upper(std::string(name)) + " gibt es nicht");
    by_pos.push_back(&a.fields()[static_cast<std::size_t>(fi)]);
  }
  const std::size_t len = a.reclen();
  std::string buf;
  buf.reserve(rows.size() * len + 1);
  for (const auto& row : rows) {
    // Rows are checked and encoded into buf before the single change below, so a bad row stops the
    // call with nothing written.
    if (row.size() != by_pos.size()) a.fail("Satz mit falscher Feldzahl");
    std::size_t at = buf.size();
    // Blanks give an unset deletion flag and leave the fields not named blank.
    buf.append(len, ' ');
    for (std::size_t i = 0; i < by_pos.size(); ++i) {
      std::string bytes = dbf::encode_value(a.name(), *by_pos[i], a.code_page(), row[i]);
      // With records of 21 bytes the third row starts at 42, and a field at offset 10 goes to 42 +
      // 1 + 10 = 53. Replacing as many bytes as are put in keeps the record length.
      buf.replace(at + 1 + by_pos[i]->offset, bytes.size(), bytes);
    }
  }
  a.change(Change::append(buf));
}

void Tables::append_raw(std::string_view records) { open_area().change(Change::append(records)); }

void Tables::delete_record() {
  WorkArea& a = open_area();
  // A record already marked is not written again. After marking, no move is made: the record stays
  // current even with the deleted switch on.
  if (a.eof() || a.marked_deleted()) return;
  a.change(Change::overwrite(0, std::string_view(&dbf::kDeleted, 1)));
}

void Tables::pack() {
  std::vector<OpenIndex> none;
  const std::function<bool(std::string_view)> keep = [](std::string_view r) {
    return r[0] != dbf::kDeleted;
  };
  open_area().change(Change::rewrite(deleted_on_, keep, none));
  // Record numbers shift when marked records go (of 1, 2 and 3 with 2 marked, 3 becomes 2), so the
  // position starts over at the top.
  go_top();
}

void Tables::zap() {
  std::vector<OpenIndex> none;
  // The same rewrite as pack(), with a test that keeps no record.
  const std::function<bool(std::string_view)> keep = [](std::string_view) { return false; };
  open_area().change(Change::rewrite(deleted_on_, keep, none));
  go_top();
}

// ---------------------------------------------------------------- switches

void Tables::set_deleted(bool on) { deleted_on_ = on; }
bool Tables::deleted_switch() const { return deleted_on_; }
void Tables::set_exact(bool on) { exact_on_ = on; }
bool Tables::exact_switch() const { return exact_on_; }

// ---------------------------------------------------------------- new tables

void Tables::create(const std::filesystem::path& file, const std::vector<FieldInfo>& fields) {
  create(*posix_file_system(), file, fields);
}

void Tables::create(FileSystem& fs, const std::filesystem::path& file,
                    const std::vector<FieldInfo>& fields) {
  std::string name = file.filename().string();
  // The function that would supply record data writes nothing, so the new file consists of the
  // head alone.
  write_whole(fs, file, name, dbf::encode_head(name, fields),
              [](const std::function<void(std::string_view)>&) {});
}

}  // namespace kw
