// Missing tables without addresses made anew from the delivered contents.
#include "startup/recreate.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "address/description.h"
#include "frame/notice.h"
#include "names/names.h"
#include "runtime/text/text.h"
#include "shell/shell.h"
#include "startup/delivered.h"

namespace kw {

using namespace kw::literals;

namespace {

namespace fs = std::filesystem;

// A file of that name in dir, whatever the case of its letters.
bool present(FileSystem& files, const fs::path& dir, const std::string& name) {
  for (const std::string& n : files.list(dir))
    if (text::upper(n) == name) return true;
  return false;
}

// Writes the bytes to a new file; false when it exists or cannot be made
// (nothing of it is left then).
bool write_new(FileSystem& files, const fs::path& file, std::string_view bytes) {
  auto f = files.open(file, FileSystem::Mode::CreateNew);  // never over an existing file
  if (!f) return false;
  const bool ok = f->write_at(0, bytes.data(), bytes.size()) && f->sync();
  f.reset();
  if (!ok) files.remove(file);
  return ok;
}

}  // namespace

M01Counters counters_from_m01(Runtime& rt) {
  M01Counters c;
  const bool deleted_on = rt.tables.deleted_switch();
  const ModuleDescription& m = address::description();
  rt.tables.use(m.table());
  rt.tables.set_deleted(true);
  c.deleted = static_cast<int64_t>(rt.tables.reccount()) - rt.tables.count();
  rt.tables.set_index({std::string(m.indexes.front().file)});
  tell_rebuilt(rt);
  {
    // The shell's own count of the next number, over this table alone: the
    // counter it starts from is 0 here, so it gives the highest in use + 1.
    Frame frame(rt.vars);
    rt.vars.declare_private(var::FILE, m.file);
    rt.vars.declare_private(var::SELBER, std::to_string(rt.tables.current()));
    rt.vars.declare_private(var::FILE_END[m.file], 0);
    const int64_t next = next_record_number(rt);
    c.highest = next == 0 ? 999999 : next - 1;  // 0: all six-digit numbers taken
  }
  rt.tables.close();
  rt.tables.set_deleted(deleted_on);
  return c;
}

void create_missing_tables(Runtime& rt) {
  const fs::path& dir = rt.tables.dir();
  std::vector<std::string> made;
  std::string counters;
  for (const char* name : {"PARAMET", "AUSWERT", "HELP", "HFENSTER", "KOMMUN"}) {
    const std::string file = std::string(name) + ".DBF";
    if (present(rt.tables.file_system(), dir, file)) continue;
    const auto bytes = delivered_table(name);
    if (!bytes) continue;
    // read before the file exists: M01.DBF missing is its own error
    M01Counters c;
    if (file == "PARAMET.DBF") c = counters_from_m01(rt);
    if (!write_new(rt.tables.file_system(), dir / file, *bytes))
      continue;  // left to the error of opening it
    made.push_back(file);
    if (file == "PARAMET.DBF") {
      rt.tables.use("PARAMET");
      rt.tables.go_to(1);
      rt.tables.replace("NR1", Value(static_cast<double>(c.deleted)));
      rt.tables.replace("NR2", Value(static_cast<double>(c.highest)));
      rt.tables.close();
      char nr[16];
      std::snprintf(nr, sizeof nr, "%06lld", static_cast<long long>(c.highest));
      counters =
          std::string("Die Zähler stammen aus der Adresstabelle: zuletzt vergebene Nummer "_cp) +
          nr + ", " + std::to_string(c.deleted) +
          std::string(" gelöschte, noch nicht entfernte Adressen."_cp);
    }
  }
  if (made.empty()) return;
  const bool one = made.size() == 1;
  std::vector<std::string> lines = {
      std::string(one ? "Die Tabelle " : "Die Tabellen ") + german_list(made) +
          (one ? " fehlte" : " fehlten") + " im Datenverzeichnis " + text::from_utf8(dir.string()) +
          ".",
      std::string(one ? "Sie wurde" : "Sie wurden") +
          " mit dem mitgelieferten Inhalt neu angelegt.",
  };
  if (!counters.empty()) lines.push_back(counters);
  notice_box(rt, lines);
}

}  // namespace kw
