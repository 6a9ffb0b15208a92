/*
 * Fills the screen with a "not yet available" message for a menu branch and leaves the key that
 * ended it in WAHL for the caller.
 */
#include "frame/placeholder.h"

#include <string>

#include "runtime/text/text.h"
#include "frame/frame.h"

namespace kw {

using namespace kw::literals;

void branch_placeholder(Runtime& rt, std::string_view pzweig, std::string_view what) {
  rt.screen.clear();
  rt.form.clear();
  rt.vars.set("PZWEIG", pzweig);
  MASK0(rt);
  rt.screen.set_color(rt.vars.text("FARBE3"));
  rt.out.say(
      23, 1,
      std::string_view(text::pad(std::string(what).append(" ist noch nicht verfügbar."_cp), 78)));
  rt.out.say(24, 1, std::string_view(text::pad("Weiter mit beliebiger Taste.", 78)));
  rt.screen.set_color(rt.vars.text("FARBE5"));
  rt.out.set_console(false);
  rt.vars.set("WAHL", rt.keyboard.wait());
  // Switched on whatever it was before, unlike notice_box, which restores the earlier state.
  rt.out.set_console(true);
}

}  // namespace kw
