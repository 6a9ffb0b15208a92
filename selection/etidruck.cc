// Label printing: one label under the other for every address of the
// selection, on continuous label stock, without form feed or pause.
#include "names/names.h"
#include "runtime/text/text.h"
#include "selection/printing.h"
#include "selection/selection.h"

namespace kw {

using namespace kw::literals;
using namespace kw::printing;

void ETIDRUCK(Runtime& rt) {
  Frame frame(rt.vars);
  // Labels show the branch name of letter printing.
  branch::open(rt, " DRUCK BRIEFBÖGEN  "_cp);
  if (!ask_to_print(rt)) return;
  if (placement_refused(rt, JobKind::Labels)) return close_selection(rt);

  const Margins m = margins_window(rt, 2, 2, var::ETI_ABST, 2, "Abstand: ", 29);
  {
    PrinterOnly printer(rt, JobKind::Labels);
    rt.tables.select(1);
    rt.tables.go_top();
    while (!rt.tables.eof() && !printer.failed()) {
      empty_lines(rt, m.kopf);
      rt.printer.cell_begins();  // on a sheet, the label's cell
      address_block(rt, m.rand);
      empty_lines(rt, m.gap);
      rt.printer.break_point();  // a PDF sheet ends between whole labels
      rt.tables.skip();
    }
    if (printer.to_screen() && rt.printer.cut_lines() > 0) labels_cut(rt, rt.printer.cut_lines());
  }
  close_selection(rt);
}

}  // namespace kw
