// The selection: the criteria form, the scan of the address table and the
// copy of every hit into the selection table AUSWERT.DBF.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "frame/system_notice.h"
#include "frame/transfer.h"
#include "names/names.h"
#include "runtime/clock.h"
#include "runtime/table/scan.h"
#include "runtime/table/table_error.h"
#include "runtime/text/text.h"
#include "screen/windows.h"
#include "selection/branch.h"
#include "selection/criteria.h"
#include "selection/notice.h"
#include "selection/selection.h"
#include "shell/description.h"

namespace kw {

using namespace kw::literals;

namespace {

// Rows 6 to 22 of the criteria form.
constexpr std::array<std::string_view, 17> kForm = {
    "╔══════════════════════════════════════════════════════════════════════════════╗"_cp,
    "║ Folgende Felder sind bei der Suche 'Und-verknüpft'. Sie können sie explizit  ║"_cp,
    "║ oder als Teilstring angeben. (Eine 8 in Plz bewirkt das suchen aller Adres-  ║"_cp,
    "║ sen, die im Plz-Gebiet 8 liegen.                                             ║"_cp,
    "║ ---------------------------------------------------------------------------- ║"_cp,
    "║                                                                              ║"_cp,
    "║ Lkz [   ]     Plz [      ]             Geschlecht    [ ]                     ║"_cp,
    "║                                                                              ║"_cp,
    "║ Geburtsdatum  [ ] [  .  .  ]           Adressart     [   ]                   ║"_cp,
    "║                                                                              ║"_cp,
    "║ Alphakey1     [ ] [          ]         Alphakey2     [ ] [          ]        ║"_cp,
    "║                                                                              ║"_cp,
    "║ Numkey1       [ ] [          .  ]      Numkey2       [ ] [          .  ]     ║"_cp,
    "║                                                                              ║"_cp,
    "║ Datkey1       [ ] [  .  .  ]           Datkey2       [ ] [  .  .  ]          ║"_cp,
    "║                                                                              ║"_cp,
    "╚══════════════════════════════════════════════════════════════════════════════╝"_cp,
};
constexpr int kFormTop = 6;

// The criterion variables in the order of the form edit, where they are
// edited, and their start values.
struct Criterion {
  Var var;
  int row, col;
  enum Kind { Text, Number, Day } kind;
  int width;  // text: length; number: positions (2 decimals)
  DateKind date_kind = DateKind::General;
};
constexpr std::array<Criterion, 18> kCriteria = {{
    {var::V_LKZ, 12, 7, Criterion::Text, 3},
    {var::V_PLZ, 12, 21, Criterion::Text, 6},
    {var::V_GESCHL, 12, 56, Criterion::Text, 1},
    {var::V_GBDFL, 14, 17, Criterion::Text, 1},
    {var::V_GEBDAT, 14, 21, Criterion::Day, 8, DateKind::Birth},
    {var::V_ADRART, 14, 56, Criterion::Text, 3},
    {var::V_ALP1FL, 16, 17, Criterion::Text, 1},
    {var::V_ALPH1, 16, 21, Criterion::Text, 10},
    {var::V_ALP2FL, 16, 56, Criterion::Text, 1},
    {var::V_ALPH2, 16, 60, Criterion::Text, 10},
    {var::V_NUM1FL, 18, 17, Criterion::Text, 1},
    {var::V_NUM1, 18, 21, Criterion::Number, 13},
    {var::V_NUM2FL, 18, 56, Criterion::Text, 1},
    {var::V_NUM2, 18, 60, Criterion::Number, 13},
    {var::V_DAT1FL, 20, 17, Criterion::Text, 1},
    {var::V_DAT1, 20, 21, Criterion::Day, 8, DateKind::General},
    {var::V_DAT2FL, 20, 56, Criterion::Text, 1},
    {var::V_DAT2, 20, 60, Criterion::Day, 8, DateKind::General},
}};
constexpr int kDecimals = 2;

void start_values(Runtime& rt) {
  const Date today = clock::today();
  for (const Criterion& c : kCriteria) {
    switch (c.kind) {
      case Criterion::Text:
        rt.vars.declare_private(c.var, Value(std::string(static_cast<std::size_t>(c.width), ' ')));
        break;
      case Criterion::Number:
        rt.vars.declare_private(c.var, Value::number(0, c.width, kDecimals));
        break;
      case Criterion::Day:
        rt.vars.declare_private(c.var, Value(today));
        break;
    }
  }
}

void edit_criteria(Runtime& rt) {
  for (const Criterion& c : kCriteria) {
    if (c.kind == Criterion::Number)
      rt.get_var(c.row, c.col, c.var, {}, c.width, kDecimals);
    else if (c.kind == Criterion::Day)
      rt.get_var(c.row, c.col, c.var, c.date_kind);
    else
      rt.get_var(c.row, c.col, c.var);
  }
  rt.form.read();
  rt.form.clear();
}

// n right-aligned in width positions (asterisks when it does not fit),
// written into out without allocating: the progress line runs per record.
void right_aligned(uint64_t n, std::string& out) {
  std::size_t i = out.size();
  do {
    out[--i] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && i > 0);
  if (n > 0) {
    out.assign(out.size(), '*');
    return;
  }
  while (i > 0) out[--i] = ' ';
}

// The progress figures on row 23: the record number per record, the count
// per hit. They change far more often than the terminal is drawn, so they
// are kept back and written when the display draws (every few dozen
// records the throttle is asked), and by settle() before anything else
// uses the screen: every page drawn is what writing them at once would have
// left. Printed output (the device the printer) gets them per record. The
// colours are parsed once; both colour strings set only the standard
// colour, so switching between the two parsed sets is the same as setting
// the strings each time.
class Progress {
 public:
  explicit Progress(Runtime& rt)
      : rt_(rt),
        busy_(parse_colors(rt.vars.text(var::FARBE3), rt.screen.colors())),
        form_(parse_colors("13", busy_)),
        held_(rt.out.device() == Output::Device::Screen) {
    if (held_) rt_.display.set_catch_up([this] { write_owed(); });
  }
  ~Progress() {
    if (held_) rt_.display.set_catch_up(nullptr);
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void record(uint32_t recno) {
    recno_ = recno;
    last_hit_ = false;
    owed_ = true;
    if (!held_)
      write_owed();
    else if (--until_tick_ == 0) {
      until_tick_ = kTickEvery;
      rt_.display.tick();
    }
  }
  void hit(uint64_t count) {
    count_ = count;
    last_hit_ = true;
    owed_ = true;
    if (!held_) write_owed();
  }

  // The figures held back on the page, drawn as the throttle allows: before
  // the screen is used otherwise.
  void settle() {
    if (!held_ || !owed_) return;
    rt_.display.catch_up();
    rt_.display.tick();
  }

 private:
  static constexpr int kTickEvery = 64;

  // Writes the figures held back: the later of the two last, so that the
  // cursor stands where it would.
  void write_owed() {
    if (!owed_) return;
    owed_ = false;
    if (last_hit_) {
      show_record();
      show_count();
    } else {
      if (count_ > 0) show_count();
      show_record();
    }
  }

  void show_record() { show(35, " In Arbeit: ", 46, recno_, recno_digits_); }
  void show_count() { show(58, " Gefunden: ", 68, count_, count_digits_); }
  void show(int label_col, std::string_view label, int col, uint64_t n, std::string& digits) {
    right_aligned(n, digits);
    rt_.screen.set_colors(busy_);
    rt_.out.say(23, label_col, label);
    rt_.out.say(23, col, std::string_view(digits));
    rt_.screen.set_colors(form_);
  }

  Runtime& rt_;
  Colors busy_, form_;
  bool held_;
  bool owed_ = false;
  bool last_hit_ = false;
  int until_tick_ = kTickEvery;
  uint32_t recno_ = 0;
  uint64_t count_ = 0;
  std::string recno_digits_ = std::string(7, ' ');
  std::string count_digits_ = std::string(10, ' ');
};

// The notice of a search that ends before its time; head: what failed.
void tell_search_ended(Runtime& rt, const TableError& e, const std::vector<std::string>& head) {
  using lines = std::vector<std::string>;
  system_notice(
      rt, failure_lines(head, e.file(), e.reason(),
                        lines{"", std::string("Gezählt sind nur die übernommenen Adressen."_cp), "",
                              "Weiter mit beliebiger Taste."}));
}

void tell_failed_copy(Runtime& rt, const TableError& e) {
  tell_search_ended(rt, e,
                    {"Die Adresse konnte nicht in die Auswertung",
                     std::string("übernommen werden; die Suche ist beendet."_cp)});
}

// Whether a write of the copies succeeded; the user is told when not.
bool copied(Runtime& rt, const std::optional<TableError>& failed) {
  if (failed) tell_failed_copy(rt, *failed);
  return !failed;
}

// A search: every record of M01 tested in record order, every hit
// appended to AUSWERT. Leaves AUS_ANZ at the number copied.
void search(Runtime& rt) {
  auto& v = rt.vars;
  branch::help_lines(rt, 20);
  v.set(var::AUS_ANZ, 0);
  const ModuleDescription& m = shell::module();
  rt.tables.select(1);
  rt.tables.use(m.table());
  rt.tables.select(2);
  rt.tables.use(m.selection);
  rt.tables.select(1);
  rt.tables.go_top();

  // The table is read in large blocks beside the work area, and the hits'
  // fields are taken from the block. A table that cannot be read to its end
  // ends the search; the hits found before it are kept.
  std::optional<SelectionCopy> copy;
  uint64_t found = 0;
  bool exact = rt.tables.exact_switch();
  bool ok = true;
  Progress progress(rt);
  try {
    TableScan scan = rt.tables.scan(m.table());
    scan.set_skip_deleted(rt.tables.deleted_switch());
    const AddressTest test(Criteria::from_vars(v), scan);
    // The hits go to work area 2 a batch at a time, the progress line
    // brought up to date before each write.
    copy.emplace(rt, scan, m.selection, m.selection_fields, 2, 1, [&] { progress.settle(); });
    while (ok && scan.next()) {
      progress.record(scan.recno());
      if (!test.passes(scan, exact)) continue;
      progress.hit(++found);
      ok = copied(rt, copy->add(scan));
    }
  } catch (const TableError& e) {
    progress.settle();
    if (ok && copy) ok = copied(rt, copy->flush());
    if (ok)
      tell_search_ended(rt, e,
                        {"Die Adressen konnten nicht bis zum Ende",
                         std::string("durchsucht werden; die Suche ist beendet."_cp)});
    ok = false;
  }
  progress.settle();
  if (ok) copied(rt, copy->flush());
  // Hits that could not be copied (a full disk) are not counted on the
  // progress line either: it says what the result says.
  if (copy && copy->copied() != found) progress.hit(copy->copied());
  progress.settle();
  v.set(var::AUS_ANZ, static_cast<double>(copy ? copy->copied() : 0));
  // The switch as the last record examined left it.
  rt.tables.set_exact(exact);
  rt.tables.select(1);
  rt.tables.close();
}

void show_result(Runtime& rt) {
  auto& v = rt.vars;
  rt.screen.set_color(v.text(var::FARBE3));
  rt.out.say(23, 1,
             " Es wurden " + text::format_number(v.number(var::AUS_ANZ), 10, 0) +
                 std::string(" Einträge gefunden.                               "_cp));
  rt.out.say(24, 1, text::pad(" Weiter mit beliebiger Taste...", 77));
  wait_key(rt);
}

}  // namespace

void AUSWERT(Runtime& rt) {
  Frame frame(rt.vars);
  auto& v = rt.vars;
  branch::open(rt, " AUSWERTUNG        ");
  v.set(var::AUSWERT, true);
  while (v.logical(var::AUSWERT)) {
    // Every search starts from a blank form.
    rt.screen.set_color("13");
    start_values(rt);
    for (int i = 0; i < static_cast<int>(kForm.size()); ++i)
      rt.out.say(kFormTop + i, 0, kForm[static_cast<std::size_t>(i)]);
    // The prompt: F4 edits, F3 searches, F8 leaves.
    v.set(var::SCHLEIF, true);
    while (v.logical(var::SCHLEIF)) {
      branch::help_lines(rt, 19);
      wait_key(rt);
      const std::string wahl = v.text(var::WAHL);
      if (wahl.empty()) continue;  // a key without a character
      if (wahl == v.text(var::F4)) {
        branch::help_lines(rt, 21);
        edit_criteria(rt);
      } else if (wahl == v.text(var::F8)) {
        v.set(var::SCHLEIF, false);
        v.set(var::AUSWERT, false);
        rt.tables.select(1);
        rt.tables.close();
        rt.tables.select(2);
        rt.tables.close();
        rt.tables.set_exact(false);
        return;
      } else if (wahl == v.text(var::F3)) {
        v.set(var::SCHLEIF, false);
      }
    }
    search(rt);
    show_result(rt);
  }
}

}  // namespace kw
