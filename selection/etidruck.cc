// Label printing: one label under the other for every address of the
// selection, on continuous label stock, without form feed or pause.
#include <string>

#include "frame/frame.h"
#include "runtime/text/text.h"
#include "selection/printing.h"
#include "selection/selection.h"

namespace kw {

using namespace kw::literals;
using namespace kw::printing;

namespace {

std::string field(Runtime& rt, std::string_view name) { return rt.tables.get(name).text(); }

}  // namespace

void ETIDRUCK(Runtime& rt) {
  Frame frame(rt.vars);
  auto& v = rt.vars;
  rt.screen.clear();
  rt.form.clear();
  // Labels show the branch name of letter printing.
  v.set("PZWEIG", " DRUCK BRIEFBÖGEN  "_cp);
  MASK0(rt);
  v.set("SELBER", "1");

  if (!ask_to_print(rt)) return;

  v.declare_private("RAND_Z", Value::number(2, 10, 0));
  v.declare_private("KOPF", Value::number(2, 10, 0));
  v.declare_private("ETI_ABST", Value::number(2, 10, 0));
  margins_window(rt, "Abstand: ", "ETI_ABST", 29);

  const int kopf = lines_or_columns(rt, "KOPF");
  const int eti_abst = lines_or_columns(rt, "ETI_ABST");
  v.declare_private("RAND", std::string(static_cast<size_t>(lines_or_columns(rt, "RAND_Z")), ' '));
  const std::string rand = v.text("RAND");

  {
    PrinterOnly printer(rt);
    rt.tables.select(1);
    rt.tables.go_top();
    while (!rt.tables.eof() && !printer.failed()) {
      for (int i = 0; i < kopf; ++i) rt.out.line("");
      rt.out.line(rand + field(rt, "ANREDE1"));
      rt.out.line(rand + text::trim_right(field(rt, "NAME1")) + ", " + field(rt, "NAME2"));
      rt.out.line(rand + field(rt, "STRASSE"));
      rt.out.line("");
      rt.out.line(rand + field(rt, "LKZ") + " - " + field(rt, "PLZ") + " " + field(rt, "ORT"));
      for (int i = 0; i < eti_abst; ++i) rt.out.line("");
      rt.printer.break_point();  // a PDF sheet ends between whole labels
      rt.tables.skip();
    }
    printer.to_screen();
  }
  close_selection(rt);
}

}  // namespace kw
