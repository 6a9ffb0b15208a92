// Letter printing: the head of a letter for every address of the selection,
// one sheet each.
#include "names/names.h"
#include "runtime/text/text.h"
#include "selection/printing.h"
#include "selection/selection.h"

namespace kw {

using namespace kw::literals;
using namespace kw::printing;

void BOGDRUCK(Runtime& rt) {
  Frame frame(rt.vars);
  auto& v = rt.vars;
  branch::open(rt, " DRUCK BRIEFBÖGEN  "_cp);
  if (!ask_to_print(rt)) return;
  if (placement_refused(rt, JobKind::Letter)) return close_selection(rt);

  // F10: continuous paper, no pause between the sheets.
  help_lines(rt, 25);
  v.declare_private(var::E_BLATT, message(rt, 11));

  const Margins m = margins_window(rt, 9, 7, var::UEB_ABST, 5, "Abstand Anrede: ", 26);
  {
    PrinterOnly printer(rt, JobKind::Letter);
    rt.tables.select(1);
    rt.tables.go_top();
    while (!rt.tables.eof()) {
      empty_lines(rt, m.kopf);
      address_block(rt, m.rand);
      empty_lines(rt, m.gap);
      rt.out.line(m.rand + rt.tables.get("ANREDE2").text());
      rt.out.line(m.rand + rt.tables.get("ANREDE3").text());
      rt.out.eject();
      if (printer.failed()) break;
      // Single sheets: a pause after each, the last one included.
      if (!v.logical(var::E_BLATT) && !printer.pause()) break;
      rt.tables.skip();
    }
    printer.finish();
  }
  close_selection(rt);
}

}  // namespace kw
