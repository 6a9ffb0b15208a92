// Which index files of the module's table are open (one search key's, or
// all of them), and the re-sort of the address table.
#include "shell/index.h"

#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/notice.h"
#include "names/names.h"
#include "runtime/text/text.h"
#include "screen/windows.h"
#include "shell/description.h"

namespace kw {
using namespace kw::literals;

namespace {

// INDANZ as the number of index files to open, or 0 when it is not a
// number, not whole, or not from 1 to 9.
int index_count(const Vars& vars) {
  const Value& v = vars.get(var::INDANZ);
  const int n = vars.whole(var::INDANZ);
  if (!v.is_number() || v.number() != n || n < 1 || n > 9) return 0;
  return n;
}

}  // namespace

void INDSET(Runtime& rt) {
  Frame frame(rt.vars);
  // An index found damaged later, by a move or seek, is told the same way.
  rt.tables.on_repair([&rt] { tell_rebuilt(rt); });
  rt.vars.declare_private(var::IND, "");
  for (int i = 1; i <= 9; ++i) rt.vars.declare_private(var::An[i]);
  rt.tables.select(rt.vars.text(var::SELBER));
  const std::string& file = rt.vars.text(var::FILE);
  if (rt.vars.text(var::SPARAM3) == "0") {
    // the full set, the number index first
    for (int i = 1; i <= 9; ++i) rt.vars.set(var::An[i], file + std::to_string(i));
    const int count = index_count(rt.vars);
    if (count == 0) return;
    std::vector<std::string> files;
    for (int i = 1; i <= count; ++i) files.push_back(rt.vars.text(var::An[i]));
    rt.tables.set_index(files);
  } else {
    // the single index of one search key
    rt.vars.set(var::IND, file + rt.vars.text(var::SPARAM3));
    rt.tables.set_index({rt.vars.text(var::IND)});
  }
  tell_rebuilt(rt);
}

void INDIZ(Runtime& rt) {
  Frame frame(rt.vars);
  // The address table packed and its seven index files built anew, the
  // counters of deleted and of all addresses set to match.
  rt.vars.set(var::PZWEIG, " ADRESSEN SORTIEREN");
  rt.screen.clear();
  rt.form.clear();
  MASK0(rt);
  const ModuleDescription& m = shell::module();
  rt.vars.set(var::SELBER, std::to_string(m.work_area));
  rt.tables.select(m.work_area);
  // message 8; whatever key closes it, re-sorting goes on
  rt.vars.set(var::HELPNR, 8);
  KOMMUN(rt);
  rt.vars.set(var::HELP, 14);
  HFENSTER(rt);
  rt.display.flush();  // the "please wait" lines stand while the table is packed
  // marked records visible, then removed for good
  rt.tables.set_deleted(false);
  rt.tables.select(m.work_area);
  rt.tables.use(m.table());
  // each index file on the key the module declared for it, written from the
  // pack's own pass over the table
  rt.tables.pack_and_index(m.index_files());
  // no record marked deleted any more. After a deletion the counters
  // were saved through work area 8, which still holds the table; a table is
  // open in one work area at a time, and area 8 is opened afresh whenever
  // the counters are saved again.
  rt.tables.select(8);
  if (rt.tables.alias() == "PARAMET") rt.tables.close();
  rt.tables.select(m.work_area);
  rt.tables.use("PARAMET");
  if (!rt.tables.eof()) rt.tables.replace("NR1", Value(0));
  rt.tables.close();
  rt.vars.set(var::LOESCHn[m.data_number], 0);
  // recount, deleted switch still off
  rt.tables.use(m.table());
  rt.vars.set(var::ENDEn[m.data_number], static_cast<int64_t>(rt.tables.count()));
  // deleted records hidden again, the branch's work areas closed
  rt.tables.set_deleted(true);
  DELBER(rt);
}

void register_index(Procs& procs) {
  procs.add("INDSET", INDSET);
  procs.add("INDIZ", INDIZ);
}

}  // namespace kw
