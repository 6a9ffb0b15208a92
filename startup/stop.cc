// The ends of a run other than "Programmende".
#include "startup/stop.h"

#include <exception>
#include <vector>

#include "frame/notice.h"
#include "names/names.h"
#include "runtime/text/text.h"
#include "startup/startup.h"

namespace kw {

namespace {

// Error texts come as CP437 or as UTF-8; the screen wants CP437. Bytes that
// are not UTF-8 are kept as they are.
std::string screen_text(const std::string& s) { return text::from_utf8(s); }

}  // namespace

bool counters_loaded(const Runtime& rt) {
  return rt.vars.exists(var::PARAMOK) && rt.vars.get(var::PARAMOK).is_logical() &&
         rt.vars.logical(var::PARAMOK);
}

void show_fatal(Runtime& rt, const std::string& head, const std::string& reason) {
  rt.keyboard.set_f1(nullptr);  // no help window over a failing run
  rt.out.set_device(Output::Device::Screen);
  rt.out.set_console(true);
  rt.screen.set_color("15/4");
  std::vector<std::string> lines = {""};
  for (auto& l : text::wrap(screen_text(head), kNoticeText)) lines.push_back(l);
  if (!reason.empty())
    for (auto& l : text::wrap(screen_text(reason), kNoticeText)) lines.push_back(l);
  lines.push_back("");
  lines.push_back("Das Programm wird beendet. Weiter mit beliebiger Taste.");
  lines.push_back("");
  if (lines.size() > 20) lines.resize(20);
  centred_box(rt, lines);
  rt.keyboard.wait();
}

std::string close_run(Runtime& rt) {
  std::string error;
  if (counters_loaded(rt)) {
    try {
      rt.vars.set(var::SELBER, "1");  // where PARAMET goes back to; nothing follows
      PARAMET(rt);
    } catch (const std::exception& e) {
      error = e.what();  // the counters stay as last saved
    } catch (...) {
    }
  }
  try {
    rt.tables.close_all();  // every file left valid
  } catch (const std::exception& e) {
    if (error.empty()) error = e.what();
  } catch (...) {
  }
  return error;
}

}  // namespace kw
