// The options page's action: the current address into the selection table,
// or the message about the word processor.
#include "address/options.h"

#include <optional>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/transfer.h"
#include "runtime/text/text.h"
#include "screen/windows.h"

namespace kw {
using namespace kw::literals;

namespace {

constexpr int kLineWidth = 44;  // inside the message window

// Text cut at blanks into lines of at most width characters.
void wrap_into(std::vector<std::string>& lines, const std::string& s, size_t width) {
  std::string rest = text::trim(s);
  while (rest.size() > width) {
    size_t cut = rest.rfind(' ', width);
    if (cut == std::string::npos || cut == 0) cut = width;
    lines.push_back(rest.substr(0, cut));
    rest = text::trim(rest.substr(cut));
  }
  lines.push_back(rest);
}

// A notice in the place and look of the system message window, with the
// program's own text (at most eight lines); waits for one key and puts the
// screen back.
void notice(Runtime& rt, std::vector<std::string> lines) {
  Frame frame(rt.vars);
  SAVESCR2(rt);
  rt.vars.set("EX", 2);
  rt.vars.set("EY", 19);
  EFFEKT1(rt);
  rt.screen.set_color(rt.vars.text("FARBE1"));
  rt.out.say(3, 21, "S Y S T E M M E L D U N G");
  rt.screen.set_color("13");
  lines.resize(8);
  for (size_t i = 0; i < lines.size(); ++i)
    rt.out.say(4 + static_cast<int>(i), 20, std::string_view(text::pad(lines[i], kLineWidth)));
  rt.out.set_console(false);
  rt.vars.set("CONSW", "1");
  rt.vars.set("WAHL", rt.keyboard.wait());
  rt.out.set_console(true);
  rt.vars.set("CONSW", "0");
  RESTSCR2(rt);
}

// The German notice for a transfer that failed.
void tell_failed(Runtime& rt, const TableError& e) {
  std::vector<std::string> lines;
  lines.push_back("Die Adresse konnte nicht in die");
  lines.push_back(std::string("Auswertung übernommen werden."_cp));
  lines.push_back("");
  wrap_into(lines, "Datei: " + text::from_utf8(e.file()), kLineWidth);
  wrap_into(lines, "Grund: " + text::from_utf8(e.reason()), kLineWidth);
  if (lines.size() > 7) lines.resize(7);
  lines.push_back("Weiter mit beliebiger Taste.");
  notice(rt, std::move(lines));
}

// Steps 1 to 5 of the transfer; false (after the notice) when it failed.
bool transfer(Runtime& rt) {
  std::optional<TableError> failed;
  try {
    // 1. 2. 3.
    rt.tables.select(2);
    rt.tables.use("AUSWERT");
    copy_to_selection(rt, "M01");
  } catch (const TableError& e) {
    failed = e;
  }
  // 4. 5.
  rt.tables.select(2);
  rt.tables.close();
  rt.tables.select(rt.vars.text("SELBER"));
  if (failed) tell_failed(rt, *failed);
  return !failed;
}

}  // namespace

void M0105STR(Runtime& rt) {
  Frame frame(rt.vars);
  auto& v = rt.vars;
  // 1. one column of two entries, on the option lines
  v.set("ZEILE1", v.number("X") + 3);
  v.set("SPALTE1", v.number("Y") + 3);
  v.set("ZEILE2", 0);
  v.set("SPALTE2", 0);
  v.set("HALFT", "1");
  v.set("ANZAHL1", 2);
  v.set("ANZAHL2", 0);
  v.set("MWAHL", 1);
  v.set("POSIT", 1);
  // 2.
  AUSWAHL(rt);
  const double choice = v.number("MWAHL");
  if (choice == 1) {
    // 4. the address into the selection table
    if (!transfer(rt)) return;
    v.set("HELP", 18);
    HFENSTER(rt);
    rt.out.set_console(false);
    v.set("WAHL", rt.keyboard.wait());
    rt.out.set_console(true);
  } else if (choice == 2) {
    // 5. a message only
    v.set("HELPNR", 6);
    KOMMUN(rt);
  }
  // 3. F8: nothing
}

}  // namespace kw
