// The options page's action: the current address into the selection table,
// or the message about the word processor.
#include "address/options.h"

#include <optional>
#include <string>
#include <vector>

#include "address/description.h"
#include "frame/frame.h"
#include "frame/system_notice.h"
#include "frame/transfer.h"
#include "names/names.h"
#include "runtime/text/text.h"
#include "screen/windows.h"

namespace kw {
using namespace kw::literals;

namespace {

constexpr size_t kLineWidth = 44;  // inside the message window

// The German notice for a transfer that failed: what, which file, why, and
// whether the selection table holds the address.
void tell_failed(Runtime& rt, const TableError& e, bool half_left) {
  std::vector<std::string> lines;
  lines.push_back("Die Adresse konnte nicht in die Auswertung");
  lines.push_back(std::string("übernommen werden."_cp));
  for (const std::string& l : wrap_words("Datei: " + text::from_utf8(e.file()), kLineWidth))
    lines.push_back(l);
  for (const std::string& l : wrap_words("Grund: " + text::from_utf8(e.reason()), kLineWidth))
    lines.push_back(l);
  if (lines.size() > 5) lines.resize(5);
  lines.push_back("");
  lines.push_back(half_left ? std::string("Sie steht dort unvollständig."_cp)
                            : std::string("Die Auswertung enthält sie nicht."_cp));
  lines.push_back("Weiter mit beliebiger Taste.");
  system_notice(rt, lines);
}

// Steps 1 to 5 of the transfer; false (after the notice) when it failed.
// A record appended but not completely written is marked deleted, so that
// the printouts, which pass over marked records, never show it half.
bool transfer(Runtime& rt) {
  std::optional<TableError> failed;
  bool half_left = false;
  uint32_t before = 0;
  try {
    rt.tables.select(2);
    const ModuleDescription& m = address::description();
    rt.tables.use(m.selection);
    before = rt.tables.reccount();
    SelectionCopy::copy_current(rt, m.table(), m.selection_fields);
  } catch (const TableError& e) {
    failed = e;
    if (rt.tables.is_open() && rt.tables.reccount() > before) {
      try {
        rt.tables.go_to(rt.tables.reccount());
        rt.tables.delete_record();
      } catch (const TableError&) {
        half_left = true;  // the file takes no writes at all any more
      }
    }
  }
  rt.tables.select(2);
  rt.tables.close();
  rt.tables.select(rt.vars.text(var::SELBER));
  if (failed) tell_failed(rt, *failed, half_left);
  return !failed;
}

}  // namespace

void M0105STR(Runtime& rt) {
  Frame frame(rt.vars);
  auto& v = rt.vars;
  // one column of two entries, on the option lines
  v.set(var::ZEILE1, v.number(var::X) + 3);
  v.set(var::SPALTE1, v.number(var::Y) + 3);
  v.set(var::ZEILE2, 0);
  v.set(var::SPALTE2, 0);
  v.set(var::HALFT, "1");
  v.set(var::ANZAHL1, 2);
  v.set(var::ANZAHL2, 0);
  v.set(var::MWAHL, 1);
  v.set(var::POSIT, 1);
  AUSWAHL(rt);
  const double choice = v.number(var::MWAHL);
  if (choice == 1) {
    // the address into the selection table
    if (!transfer(rt)) return;
    v.set(var::HELP, 18);
    HFENSTER(rt);
    wait_key(rt);
  } else if (choice == 2) {
    // a message only
    v.set(var::HELPNR, 6);
    KOMMUN(rt);
  }
  // F8: nothing
}

}  // namespace kw
