/*
 * Carries a printout from the first question to the way back to the screen. ask_to_print opens the
 * selection table and closes it again unless the answer is yes, so after a yes the caller has to
 * end with close_selection. The margins window leaves its values in private variables and hands
 * them on as Margins for the printing loop. PrinterOnly then moves output between printer and
 * screen, with on_printer_ telling finish and the destructor whether there is still something to
 * switch back.
 */
#include "selection/printing.h"

#include <algorithm>
#include <vector>

#include "frame/system_notice.h"
#include "names/names.h"
#include "runtime/text/text.h"
#include "screen/windows.h"
#include "shell/description.h"

namespace kw::printing {

void close_selection(Runtime& rt) {
  rt.tables.select(1);
  rt.tables.close();
}

bool ask_to_print(Runtime& rt) {
  rt.tables.select(1);
  rt.tables.use(shell::module().selection);
  // An empty table stands at its beginning after going to the last record.
  rt.tables.go_bottom();
  rt.vars.declare_private(var::AUS_END, rt.tables.bof() ? Value(0) : Value(rt.tables.count()));
  if (rt.vars.number(var::AUS_END) == 0) {
    help_lines(rt, 23);
    message(rt, 9);
    close_selection(rt);
    return false;
  }
  help_lines(rt, 24);
  // SPECIAL is true for message 10 only and is lowered before the answer is acted on, so both ways
  // out leave it false.
  rt.vars.set(var::SPECIAL, true);
  const bool yes = message(rt, 10);
  rt.vars.set(var::SPECIAL, false);
  if (!yes) close_selection(rt);
  return yes;
}

namespace {

// A margin or a number of lines as typed: its whole number, from 0 to 999
// (a larger one, however large, as 999).
int lines_or_columns(Runtime& rt, const VarName& var) {
  // Tested before whole(), which yields an int: the field takes 9999999999, far above the largest
  // 32-bit int.
  if (rt.vars.number(var) >= 999) return 999;
  return std::max(rt.vars.whole(var), 0);
}

std::string field(Runtime& rt, std::string_view name) { return rt.tables.get(name).text(); }

}  // namespace

Margins margins_window(Runtime& rt, int kopf, int rand_z, const Var& gap_var, int gap,
                       std::string_view gap_label, int help) {
  auto& v = rt.vars;
  v.declare_private(var::RAND_Z, Value::number(rand_z, 10, 0));
  v.declare_private(var::KOPF, Value::number(kopf, 10, 0));
  v.declare_private(gap_var, Value::number(gap, 10, 0));
  v.declare_private(var::MASKBEZ, "S Y S T E M M E L D U N G");
  v.declare_private(var::KX, 2);
  v.declare_private(var::KY, 19);
  v.declare_private(var::EX, v.get(var::KX));
  v.declare_private(var::EY, v.get(var::KY));
  EFFEKT1(rt);
  rt.screen.set_color(v.text(var::FARBE1));
  rt.out.say(3, 21, v.text(var::MASKBEZ));
  rt.screen.set_color(v.text(var::FARBE5));
  rt.out.say(5, 20, "Oberer Rand: ");
  rt.out.say(7, 20, "Linker Rand: ");
  rt.out.say(9, 20, gap_label);
  help_lines(rt, help);
  rt.get_var(5, 36, var::KOPF, {}, 10, 0);
  rt.get_var(7, 36, var::RAND_Z, {}, 10, 0);
  rt.get_var(9, 36, gap_var, {}, 10, 0);
  rt.form.read();
  rt.form.clear();

  // Built only after the form has been read, since it comes from the typed RAND_Z: 7 gives seven
  // blanks.
  v.declare_private(var::RAND,
                    std::string(static_cast<size_t>(lines_or_columns(rt, var::RAND_Z)), ' '));
  return Margins{lines_or_columns(rt, var::KOPF), v.text(var::RAND), lines_or_columns(rt, gap_var)};
}

void address_block(Runtime& rt, const std::string& rand) {
  rt.out.line(rand + field(rt, "ANREDE1"));
  rt.out.line(rand + text::trim_right(field(rt, "NAME1")) + ", " + field(rt, "NAME2"));
  rt.out.line(rand + field(rt, "STRASSE"));
  rt.out.line("");
  rt.out.line(rand + field(rt, "LKZ") + " - " + field(rt, "PLZ") + " " + field(rt, "ORT"));
}

void empty_lines(Runtime& rt, int n) {
  for (int i = 0; i < n; ++i) rt.out.line("");
}

PrinterOnly::PrinterOnly(Runtime& rt, JobKind kind) : rt_(rt) {
  rt_.printer.set_error_hook(nullptr);
  rt_.printer.set_job_kind(kind);
  to_printer();
}

PrinterOnly::~PrinterOnly() {
  // Skipped when to_screen has already run, as on_printer_ is false then; the job kind and the
  // error display are put back either way.
  if (on_printer_) {
    rt_.out.set_print(false);
    rt_.out.set_device(Output::Device::Screen);
    rt_.out.set_console(true);
  }
  rt_.printer.set_job_kind(JobKind::Text);
  rt_.out.show_printer_errors();
}

void PrinterOnly::to_printer() {
  rt_.out.set_console(false);
  rt_.out.set_device(Output::Device::Printer);
  rt_.out.set_print(true);
  on_printer_ = true;
}

bool PrinterOnly::to_screen() {
  rt_.out.set_print(false);
  rt_.out.set_device(Output::Device::Screen);  // ends the job
  rt_.out.set_console(true);
  on_printer_ = false;
  // The error is asked for after the device switch because a command's exit status is known only
  // once the job has ended.
  if (!failed()) return true;
  printer_failed(rt_, rt_.printer.job_error());
  return false;
}

bool PrinterOnly::pause() {
  // A failed job ends the pause before message 12, so nobody is asked to go on after a sheet that
  // did not arrive.
  if (!to_screen()) return false;
  help_lines(rt_, 27);
  const bool go_on = message(rt_, 12);
  // Runs for both answers; after a no, on_printer_ is true again and finish does the switching
  // back.
  to_printer();
  return go_on;
}

void PrinterOnly::finish() {
  // After a failed pause on_printer_ is already false, which keeps the notice from being shown a
  // second time.
  if (on_printer_) to_screen();
}

bool placement_refused(Runtime& rt, JobKind kind) {
  const std::string why = rt.printer.setting_error(kind);
  if (why.empty()) return false;
  std::vector<std::string> lines{""};
  for (const std::string& l : wrap_words(why, 42)) lines.push_back(" " + l);
  // Fills up or cuts to seven lines, so that the key prompt is the eighth.
  lines.resize(7);
  lines.push_back(" Weiter mit beliebiger Taste ...");
  system_notice(rt, lines);
  return true;
}

void labels_cut(Runtime& rt, int lines) {
  const bool one = lines == 1;
  // The sentence with the umlaut is converted from UTF-8; the other lines are plain ASCII.
  system_notice(rt, {"",
                     text::from_utf8(one ? " 1 Zeile war zu lang für ihr Etikett"
                                         : " " + std::to_string(lines) +
                                               " Zeilen waren zu lang für ihr Etikett"),
                     one ? " und ist am Rand abgeschnitten." : " und sind am Rand abgeschnitten.",
                     "", "", "", "", " Weiter mit beliebiger Taste ..."});
}

void printer_failed(Runtime& rt, std::string_view why) {
  // The help lines of the printout would speak of printing on.
  rt.screen.set_color(rt.vars.text(var::FARBE3));
  rt.out.say(23, 1, text::pad(" Der Drucker ist nicht erreichbar, der Druck ist abgebrochen.", 78));
  rt.out.say(24, 1, text::pad(" Weiter mit beliebiger Taste ...", 78));
  // The reason on lines 2 to 5 of the window.
  std::vector<std::string> lines{""};
  for (const std::string& l : wrap_words(why, 42)) lines.push_back(" " + l);
  lines.resize(6);
  lines.push_back(" Der Druck ist abgebrochen.");
  lines.push_back(" Weiter mit beliebiger Taste ...");
  system_notice(rt, lines);
  rt.screen.set_color(rt.vars.text(var::FARBE5));
}

}  // namespace kw::printing
