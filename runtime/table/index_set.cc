// The open index set of a work area and how it is kept usable: every file
// is checked against the table when opened and rebuilt when it is
// missing, foreign, damaged, on another key or behind the table.
#include <algorithm>
#include <cerrno>

#include "runtime/table/beside.h"
#include "runtime/table/tables.h"
#include "runtime/table/work_area.h"
#include "runtime/text/text.h"

namespace kw {

void Tables::declare_index(std::string_view file, std::string_view key_expr) {
  std::string shown;
  find_file(*fs_, dir_, file, ".NTX", shown);
  declared_keys_[shown] = text::upper(text::trim(key_expr));
}

std::optional<std::string> Tables::declared_key(std::string_view file) const {
  std::string shown;
  find_file(*fs_, dir_, file, ".NTX", shown);
  auto d = declared_keys_.find(shown);
  if (d == declared_keys_.end()) return std::nullopt;
  return d->second;
}

// The index of file on the field key_expr names, not yet built; TableError
// when the key is no text or date field of the table.
OpenIndex Tables::new_index(std::string_view key_expr, std::string_view file) {
  WorkArea& a = open_area();
  int fi = a.field_index(key_expr);
  if (fi < 0) a.fail("Indexschlüssel \"" + std::string(key_expr) + "\" ist kein Feld der Tabelle");
  const FieldInfo& key = a.fields()[static_cast<std::size_t>(fi)].info;
  if (key.type != 'C' && key.type != 'D')
    a.fail("Indexschlüssel " + key.name + ": nur Text- und Datumsfelder");
  std::string shown;
  auto path = find_file(*fs_, dir_, file, ".NTX", shown);
  OpenIndex ix;
  ix.name = shown;
  ix.path = path ? *path : new_name(dir_, file, ".NTX");
  ix.field = fi;
  return ix;
}

void Tables::index_on(std::string_view key_expr, std::string_view file) {
  WorkArea& a = open_area();
  OpenIndex ix = new_index(key_expr, file);
  close_indexes();
  a.build_index(ix, deleted_on_);
  declared_keys_[ix.name] = a.fields()[static_cast<std::size_t>(ix.field)].info.name;
  a.add_index(std::move(ix));
  go_top();
}

void Tables::pack_and_index(const std::vector<std::string>& files) {
  WorkArea& a = open_area();
  std::vector<OpenIndex> built;
  for (const std::string& file : files) {
    auto key = declared_key(file);
    if (!key) a.fail("kein Schlüssel für " + file + " bekannt");
    built.push_back(new_index(*key, file));
  }
  close_indexes();
  const std::function<bool(std::string_view)> keep = [](std::string_view r) {
    return r[0] != dbf::kDeleted;
  };
  a.change(Change::rewrite(deleted_on_, keep, built));
  go_top();
}

void Tables::set_sort_memory(std::size_t bytes) { area().set_sort_memory(bytes); }

void Tables::set_index(const std::vector<std::string>& files) {
  WorkArea& a = open_area();
  close_indexes();
  // built and checked on the table as it is now, also when another program
  // changed it since it was last read here
  a.take_in_outside_change();
  std::vector<OpenIndex> set;
  std::vector<std::size_t> to_build;
  std::vector<IndexFault> faults;  // why each of them is built
  for (const std::string& file : files) {
    std::string shown;
    auto path = find_file(*fs_, dir_, file, ".NTX", shown);
    if (std::any_of(set.begin(), set.end(), [&](const OpenIndex& o) { return o.name == shown; }))
      continue;  // twice in the list: one index, or every change would be made twice
    OpenIndex ix;
    ix.name = shown;
    ix.path = path ? *path : new_name(dir_, file, ".NTX");
    if (!a.read_only()) a.fs().remove(beside(ix.path));  // what an interrupted build left

    // The field this index must be on: the declared one, else whatever the
    // file says.
    int expected = -1;
    if (auto d = declared_keys_.find(shown); d != declared_keys_.end())
      expected = a.field_index(d->second);

    bool good = false;
    int from_file = -1;
    IndexFault fault = path ? IndexFault::Damaged : IndexFault::Missing;
    if (path) {
      // A file that may not be written is used as it is, never replaced.
      errno = 0;
      ix.protected_file = !a.fs().open(ix.path, FileSystem::Mode::ReadWrite) &&
                          (errno == EACCES || errno == EPERM || errno == EROFS);
      try {
        ix.ntx = NtxIndex::open(a.fs(), ix.path);
        from_file = a.field_index(ix.ntx->key_expr());
        const bool fits =
            from_file >= 0 && (expected < 0 || from_file == expected) &&
            ix.ntx->key_len() == a.fields()[static_cast<std::size_t>(from_file)].info.width;
        good = fits && ix.ntx->stamp() == a.stamp();
        if (fits) fault = IndexFault::Stale;
      } catch (const TableError& e) {
        // A disk that cannot be read is no damaged index: nothing is built
        // over it.
        if (e.os_error() != 0)
          throw TableError(shown, e.reason() + "; nicht neu aufgebaut", e.os_error());
        ix.ntx.reset();
      }
    }
    if (good) {
      ix.field = from_file;
    } else {
      ix.field = expected >= 0 ? expected : from_file;
      // A protected file is not replaced behind the user's back.
      if (ix.protected_file)
        throw TableError(shown,
                         "Indexdatei ist schreibgeschützt und passt nicht zur Tabelle; "
                         "sie muss neu aufgebaut werden, wurde aber nicht ersetzt");
      if (ix.field < 0)
        throw TableError(shown, path ? "Index unbrauchbar, sein Schlüssel ist unbekannt"
                                     : "Datei nicht gefunden");
      to_build.push_back(set.size());
      faults.push_back(fault);
    }
    set.push_back(std::move(ix));
  }
  // Every file to repair from one pass over the table; a repair holds
  // every record, deleted ones too.
  std::vector<OpenIndex*> repair;
  for (std::size_t i : to_build) repair.push_back(&set[i]);
  a.build_indexes(repair, false);
  for (std::size_t k = 0; k < to_build.size(); ++k)
    rebuilt_.push_back(RebuiltIndex{set[to_build[k]].name, faults[k]});
  const bool all_built = to_build.size() == set.size();
  a.set_indexes(std::move(set), all_built);
  go_top();
}

void Tables::close_indexes() { area().clear_indexes(); }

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

}  // namespace kw
