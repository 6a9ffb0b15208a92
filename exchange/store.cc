#include "exchange/store.h"

#include <algorithm>
#include <unordered_map>

#include "address/description.h"
#include "address/salutation.h"
#include "exchange/fields.h"
#include "names/names.h"
#include "runtime/table/scan.h"
#include "runtime/text/text.h"
#include "shell/shell.h"

namespace kw::exchange {

void hold_tables(Runtime& rt, const std::string& table) {
  rt.tables.select(10);
  try {
    rt.tables.use("HFENSTER");
  } catch (const TableError& e) {
    if (e.reason() != "Datei nicht gefunden") throw;  // a directory without it has no program
  }
  rt.tables.select(1);
  rt.tables.use(table);
}

std::string listed_value(std::string_view utf8) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i)
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && chars++ == kListedChars)
      return std::string(utf8.substr(0, i)) + "…";
  return std::string(utf8);
}

// The names of what was cut, each once and counted, at most kListedNames.
std::string cut_list(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, int64_t>> seen;
  std::unordered_map<std::string_view, std::size_t> at;  // name -> its place in seen
  at.reserve(names.size());
  for (const auto& n : names) {
    auto [it, fresh] = at.try_emplace(n, seen.size());
    if (fresh)
      seen.emplace_back(n, 1);
    else
      ++seen[it->second].second;
  }
  std::string out;
  for (std::size_t i = 0; i < seen.size() && i < kListedNames; ++i) {
    if (i) out += ", ";
    out += listed_value(seen[i].first);
    if (seen[i].second > 1) out += " (" + std::to_string(seen[i].second) + "-mal)";
  }
  if (seen.size() > kListedNames)
    out += " und " + std::to_string(seen.size() - kListedNames) + " weitere";
  return out;
}

Store::Store(Runtime& rt) : rt_(rt) {
  const ModuleDescription& m = address::description();
  hold_tables(rt, m.table());
  // The layout as stored, for whole records in one write.
  TableScan scan = rt.tables.scan(m.table());
  fields_ = scan.fields();
  reclen_ = scan.record_length();
  cp_ = scan.code_page();
  idnr_ = 0;  // the key field is the first
  anrflag_ = field("ANRFLAG");
  geschl_ = field("GESCHL");
  name1_ = field("NAME1");
  name2_ = field("NAME2");
  strasse_ = field("STRASSE");
  plz_ = field("PLZ");
  ort_ = field("ORT");
  gebdat_ = field("GEBDAT");
  // The addresses already there, to leave out a second copy.
  {
    scan.set_skip_deleted(true);
    std::string rec(reclen_, ' '), scratch;
    const std::optional<ScanField> key = scan.field(fields_[0].info.name);
    std::vector<std::pair<std::size_t, ScanField>> parts;  // place in rec, place in the scan
    for (int fi : {name1_, name2_, strasse_, plz_, ort_})
      if (fi >= 0 && fields_[static_cast<std::size_t>(fi)].info.type == 'C')
        parts.emplace_back(1 + fields_[static_cast<std::size_t>(fi)].offset,
                           *scan.field(fields_[static_cast<std::size_t>(fi)].info.name));
    while (scan.next()) {
      if (key && scan.raw(*key) == std::string_view("000000").substr(0, key->width)) continue;
      for (const auto& [at, sf] : parts) rec.replace(at, sf.width, scan.text(sf, scratch));
      keys_.insert(key_of(rec));
    }
  }
  for (int i = 0; i < 3; ++i) anrede_[i] = field("ANREDE" + std::to_string(i + 1));

  // What the shell's numbering reads, as the address module sets it.
  auto& v = rt.vars;
  v.set_global(var::MOD, m.prefix);
  v.set_global(var::FILE, m.file);
  v.set_global(var::SELBER, std::to_string(m.work_area));
  v.set_global(var::DATNR, m.data_number);
  rt.tables.select(8);
  rt.tables.use("PARAMET");
  rt.tables.go_to(1);
  v.set_global(var::LOESCH1, rt.tables.eof() ? 0.0 : rt.tables.get("NR1").number());
  v.set_global(var::FILE_END[m.file], rt.tables.eof() ? 0.0 : rt.tables.get("NR2").number());
  rt.tables.select(m.work_area);
  // Records marked deleted keep their keys, as in the program's index files:
  // their numbers stay taken.
  rt.tables.set_deleted(false);
  rt.tables.set_index(m.index_files());
  at_start_ = rt.tables.reccount();
  // The number a new address gets next: past the counter and every number
  // in the table; from then on one up for each stored address.
  next_ = next_record_number(rt);
}

Store::~Store() {
  try {
    rt_.tables.close_all();
  } catch (...) {
  }
}

int Store::field(std::string_view name) const {
  std::string u = text::upper(name);
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].info.name == u) return static_cast<int>(i);
  return -1;
}

std::string Store::key_of(std::string_view rec) const {
  std::string key;
  for (int fi : {name1_, name2_, strasse_, plz_, ort_}) {
    if (fi >= 0) {
      const dbf::Field& f = fields_[static_cast<std::size_t>(fi)];
      key += text::folded(
          text::trim(rec.substr(1 + f.offset, static_cast<std::size_t>(f.info.width))));
    }
    key += '\x1F';
  }
  return key;
}

Store::Added Store::add(const Incoming& in, std::string& reason) {
  std::string rec(reclen_, ' ');
  std::vector<bool> given(fields_.size(), false);
  std::vector<std::string> cut_names;
  for (const auto& [fi, value] : in.values) {
    if (fi < 0 || static_cast<std::size_t>(fi) >= fields_.size() || fi == idnr_) continue;
    const dbf::Field& f = fields_[static_cast<std::size_t>(fi)];
    Stored s = store_value(f.info, value, fi == gebdat_ ? DateKind::Birth : DateKind::General);
    if (!s.error.empty()) {
      reason = f.info.name + ": " + s.error + " (\"" + listed_value(value) + "\")";
      return Added::Refused;
    }
    if (s.cut) cut_names.push_back(f.info.name);
    rec.replace(1 + f.offset, s.bytes.size(), s.bytes);
    given[static_cast<std::size_t>(fi)] = true;
  }
  cut_names.insert(cut_names.end(), in.cut.begin(), in.cut.end());
  auto field_text = [&](int fi) {
    if (fi < 0) return std::string();
    const dbf::Field& f = fields_[static_cast<std::size_t>(fi)];
    return text::trim(
        std::string_view(rec).substr(1 + f.offset, static_cast<std::size_t>(f.info.width)));
  };
  auto put = [&](int fi, std::string_view cp437) {
    if (fi < 0) return;
    const dbf::Field& f = fields_[static_cast<std::size_t>(fi)];
    rec.replace(1 + f.offset, static_cast<std::size_t>(f.info.width),
                text::pad(cp437, static_cast<std::size_t>(f.info.width)));
  };
  // The salutation key: as the file gives it (blank too), else from the
  // sex (female, male, firm).
  std::string key = field_text(anrflag_);
  if (anrflag_ >= 0 && !given[static_cast<std::size_t>(anrflag_)]) {
    const std::string sex = field_text(geschl_);
    key = sex == "1" ? "1" : sex == "2" ? "0" : sex == "3" ? "4" : "";
    put(anrflag_, key);
  }
  if (field_text(name1_).empty() && field_text(name2_).empty()) {
    reason = "kein Name (weder Nachname noch Vorname noch Firma)";
    return Added::Refused;
  }
  {
    std::string key = key_of(rec);
    if (!keys_.insert(std::move(key)).second) {
      ++present_;
      return Added::Present;
    }
  }
  bool texts_given = false;
  for (int i = 0; i < 3; ++i)
    if (anrede_[i] >= 0 && !field_text(anrede_[i]).empty()) texts_given = true;
  if (!texts_given) {
    if (auto s = standard_salutation(key, field_text(name1_))) {
      put(anrede_[0], s->anrede1);
      put(anrede_[1], s->anrede2);
      put(anrede_[2], s->anrede3);
    }
  }
  if (cp_)
    for (const auto& f : fields_)
      if (f.info.type == 'C')
        for (std::size_t i = 0; i < static_cast<std::size_t>(f.info.width); ++i) {
          char& c = rec[1 + f.offset + i];
          c = static_cast<char>(cp_->from437[static_cast<unsigned char>(c)]);
        }
  if (!cut_names.empty()) ++cut_;
  if (!cut_names.empty() || !in.not_taken.empty())
    notes_.push_back({in.line, cut_list(cut_names), cut_list(in.not_taken)});
  pending_ += rec;
  pending_lines_.push_back(in.line);
  if (pending_lines_.size() >= kBatch) flush();
  return Added::Stored;
}

void Store::flush() {
  if (pending_lines_.empty()) return;
  const std::size_t n = pending_lines_.size();
  rt_.tables.select(1);
  const int64_t first = next_;
  std::size_t fits =
      first == 0 ? 0 : std::min<std::size_t>(n, static_cast<std::size_t>(999999 - first + 1));
  const dbf::Field& key = fields_[static_cast<std::size_t>(idnr_)];
  for (std::size_t i = 0; i < fits; ++i) {
    std::string num = std::to_string(first + static_cast<int64_t>(i));
    num = std::string(num.size() < 6 ? 6 - num.size() : 0, '0') + num;
    pending_.replace(i * reclen_ + 1 + key.offset, static_cast<std::size_t>(key.info.width),
                     text::pad(num, static_cast<std::size_t>(key.info.width)));
  }
  no_number_ += static_cast<int64_t>(n - fits);
  std::string batch;
  batch.swap(pending_);
  pending_lines_.clear();
  if (fits == 0) {
    numbers_.insert(numbers_.end(), n, 0);
    return;
  }
  batch.resize(fits * reclen_);
  // A large import beside the table: the index files are built at the end.
  if (indexed_ && stored_ + static_cast<int64_t>(fits) >
                      std::max<int64_t>(static_cast<int64_t>(kBatch), at_start_ / 4)) {
    rt_.tables.close_indexes();
    indexed_ = false;
  }
  // The batch's numbers reserved before its records carry them, as IDREPL
  // does for a new address: an import ended at any moment, or a batch that
  // fails, wastes numbers and never gives one out twice.
  rt_.vars.set(var::FILE_END[address::description().file],
               static_cast<double>(first + static_cast<int64_t>(fits) - 1));
  rt_.call("PARAMET");
  rt_.tables.select(1);
  const uint32_t before = rt_.tables.reccount();
  try {
    rt_.tables.append_raw(batch);
  } catch (const TableError&) {
    // The records may be in the table while an index file could not follow
    // (a full disk): they count as stored.
    rt_.tables.select(1);
    const uint32_t in_table = rt_.tables.reccount() - before;
    if (in_table > 0) given_out(first, in_table);
    throw;
  }
  given_out(first, fits);
  numbers_.insert(numbers_.end(), n - fits, 0);
  rt_.tables.select(address::description().work_area);
}

void Store::given_out(int64_t first, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) numbers_.push_back(first + static_cast<int64_t>(i));
  stored_ += static_cast<int64_t>(n);
  const int64_t last = first + static_cast<int64_t>(n) - 1;
  next_ = last >= 999999 ? 0 : last + 1;
}

void Store::finish() {
  flush();
  rt_.tables.select(address::description().work_area);
  if (!indexed_) {
    rt_.tables.set_index(address::description().index_files());  // out of date: built anew
    rt_.tables.take_rebuilt();
    indexed_ = true;
  }
}

std::vector<int64_t> Store::take_numbers() {
  std::vector<int64_t> out;
  out.swap(numbers_);
  return out;
}

std::vector<Store::Note> Store::take_notes() {
  std::vector<Note> out;
  out.swap(notes_);
  return out;
}

}  // namespace kw::exchange
