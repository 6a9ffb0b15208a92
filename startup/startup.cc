// The program run: start-up, the global variables, the persistent counters
// and the end of the program.
#include "startup/startup.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "address/description.h"
#include "address/help.h"
#include "frame/frame.h"
#include "frame/maker.h"
#include "frame/notice.h"
#include "frame/system_notice.h"
#include "names/names.h"
#include "runtime/text/text.h"
#include "shell/index.h"
#include "shell/shell.h"
#include "startup/recreate.h"

namespace kw {

using namespace kw::literals;

static_assert(maker::kNotice.size() == 37);
static_assert(maker::kFirm.size() <= 30 && maker::kStreet.size() <= 30 && maker::kOrt.size() <= 30);

namespace {
// Text at (row, col) on the output device.
void say(Runtime& rt, int row, int col, std::string_view s) { rt.out.say(row, col, s); }

// A counter of the current record as stored: blank reads as 0; anything
// but a number (sign, digits, one decimal point) cannot be read.
std::optional<double> counter_value(Runtime& rt, std::string_view field) {
  const std::string raw = text::trim(rt.tables.stored(field));
  if (raw.empty()) return 0.0;
  std::size_t i = raw[0] == '-' ? 1 : 0;
  bool digit = false, point = false;
  for (; i < raw.size(); ++i) {
    if (raw[i] >= '0' && raw[i] <= '9') {
      digit = true;
    } else if (raw[i] == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  return rt.tables.get(field).number();
}

// The user learns which counter could not be read, what it held and the
// value found in the address table instead.
void tell_counter(Runtime& rt, std::string_view field, const std::string& raw, int64_t value,
                  std::string_view what) {
  using namespace kw::literals;
  notice_box(rt,
             {std::string("Der Zähler "_cp) + std::string(field) + " in PARAMET.DBF ist unlesbar:",
              "\"" + text::trim(raw) + "\"", "", "Er wurde aus der Adresstabelle neu",
              "bestimmt: " + std::to_string(value), "(" + std::string(what) + ")."});
}
}  // namespace

void MAIN(Runtime& rt) {
  Frame frame(rt.vars);
  rt.screen.clear();
  rt.form.clear();
  COPYRI(rt);
  SOFTREC(rt);
  INIT(rt);
  DATINIT(rt);
  MAINMEN(rt);  // returns on "Programmende"
  rt.screen.clear();
  rt.form.clear();
  MASK1(rt);
  ZEITLOOP(rt);
  PARAMET(rt);
  rt.tables.close_all();
}

void SOFTREC(Runtime& rt) {
  Frame frame(rt.vars);
  // What INDSET reads, for this procedure only: the globals do not exist yet.
  const ModuleDescription& m = address::description();
  rt.vars.declare_private(var::MOD, m.prefix);
  rt.vars.declare_private(var::FILE, m.file);
  rt.vars.declare_private(var::SELBER, std::to_string(m.work_area));
  rt.vars.declare_private(var::INDANZ, static_cast<int>(m.indexes.size()));
  rt.vars.declare_private(var::SPARAM3, "");

  rt.tables.select(m.work_area);
  rt.tables.use(m.table());
  // Index files rebuilt in the two steps below are told about once.
  auto hold = std::make_unique<RebuiltNoticeHold>(rt);
  // Every index file that is missing or stale, repaired in one pass over
  // the table before the number index alone is needed.
  rt.tables.set_index(m.index_files());
  rt.vars.set(var::SPARAM3, "1");  // the IDNR index alone
  INDSET(rt);
  rt.tables.seek("000000");
  // The deleted switch is still off here, so a reserved record marked
  // deleted is found as well.
  const bool missing = rt.tables.eof();
  uint32_t recno = rt.tables.recno();

  rt.vars.set(var::SPARAM3, "0");  // all seven, so the writes reach every index
  INDSET(rt);
  hold.reset();
  tell_rebuilt(rt);
  // A missing record is appended only now, with every index file open: the
  // six others would otherwise miss it and be rebuilt as out of date.
  if (missing)
    rt.tables.append_blank();
  else
    rt.tables.go_to(recno);

  auto& t = rt.tables;  // replace does nothing at end-of-table
  t.replace("IDNR", Value("000000"));
  t.replace("NAME1", Value(maker::kFirm));
  t.replace("ANRFLAG", Value("4"));
  t.replace("ANREDE1", Value("Firma"));
  t.replace("ANREDE2", Value("Sehr geehrte Damen und Herren,"));
  t.replace("STRASSE", Value(maker::kStreet));
  t.replace("GESCHL", Value("3"));
  t.replace("LKZ", Value("D"));
  t.replace("PLZ", Value(maker::kPlz));
  t.replace("ORT", Value(maker::kOrt));
  t.replace("TEL1", Value(maker::kTel));
  for (int i = 0; i < 7; ++i)
    t.replace("NOTIZ" + std::to_string(i + 1), Value(maker::kNotes[static_cast<size_t>(i)]));

  rt.tables.close_all();
}

void INIT(Runtime& rt) {
  Frame frame(rt.vars);
  // Option switches.
  rt.form.switches.delimiters = false;
  rt.form.switches.intensity = false;
  rt.form.switches.scoreboard = false;
  rt.form.switches.bell = false;
  rt.form.switches.escape = false;
  rt.tables.set_deleted(true);  // records marked deleted are skipped from now on

  // The globals, in the order of the table of globals, with their first
  // values; families with every member.
  for (const var::Global& g : var::kGlobals) {
    if (g.var) {
      rt.vars.set_global(*g.var, g.var->first());
      continue;
    }
    for (int i = g.family->first(); i <= g.family->last(); ++i)
      rt.vars.set_global((*g.family)[i], g.family->like().first());
  }
  // F2 delivers chr(254), down to F10 with chr(246): the characters in F2 .. F10.
  const Var* fkeys[] = {&var::F2, &var::F3, &var::F4, &var::F5, &var::F6,
                        &var::F7, &var::F8, &var::F9, &var::F10};
  for (int n = 2; n <= 10; ++n) rt.keyboard.set_function_key(n, rt.vars.text(*fkeys[n - 2]));

  // F1 opens the help window in every key wait and form edit; bound only
  // now because the help window reads MODULE.
  rt.keyboard.set_f1([&rt] { HELP(rt); });
  // A date the calendar does not have is told, not only rung.
  rt.form.on_bad_date = [&rt](const std::string& typed) { tell_bad_date(rt, typed); };
}

void DATINIT(Runtime& rt) {
  Frame frame(rt.vars);
  // A missing table without addresses is made anew, and the user told.
  create_missing_tables(rt);
  // The counters from record 1 (0 when there is none).
  rt.tables.use("PARAMET");
  rt.tables.go_to(1);
  const std::optional<double> nr1 = counter_value(rt, "NR1");
  const std::optional<double> nr2 = counter_value(rt, "NR2");
  const std::string raw1 = rt.tables.stored("NR1"), raw2 = rt.tables.stored("NR2");
  rt.vars.set(var::LOESCH1, nr1.value_or(0));
  rt.vars.set(var::M01END, nr2.value_or(0));
  // From here on the counters are worth keeping, also when the run fails.
  rt.vars.set_global(var::PARAMOK, true);

  // The records marked deleted are counted in the table: a run killed
  // between packing and saving NR1 (or after a deletion) left NR1 wrong,
  // and the live count would be off by as much. An unreadable NR1 is told.
  // ENDE1, all records less the ones marked deleted, is the live count.
  const ModuleDescription& m = address::description();
  rt.tables.use(m.table());
  rt.tables.set_deleted(true);
  const uint32_t live = rt.tables.count();
  rt.tables.set_deleted(false);
  const int64_t marked = static_cast<int64_t>(rt.tables.reccount()) - live;
  rt.vars.set(var::LOESCH1, static_cast<double>(marked));
  rt.vars.set(var::ENDE1, static_cast<double>(live));
  if (!nr1) tell_counter(rt, "NR1", raw1, marked, "Zahl der als gelöscht markierten Adressen"_cp);
  // An unreadable NR2 is found again as the highest number in use, never
  // taken as 0: numbers would be issued twice. A counter behind the
  // highest number in use (a table beside another PARAMET.DBF, or one saved
  // before its counter) is brought up to it: the numbers above it would be
  // given out again.
  rt.tables.set_index({std::string(m.indexes.front().file)});
  const int64_t highest = highest_in_use(rt);
  rt.tables.close_indexes();
  if (!nr2) {
    rt.vars.set(var::M01END, static_cast<double>(highest));
    tell_counter(rt, "NR2", raw2, highest, "die höchste vergebene Nummer"_cp);
  } else if (static_cast<double>(highest) > *nr2) {
    rt.vars.set(var::M01END, static_cast<double>(highest));
  }

  // The help lines stay open in work area 10 for the whole run.
  rt.tables.select(10);
  rt.tables.use("HFENSTER");
  rt.tables.select(1);
  rt.tables.set_deleted(true);
}

void PARAMET(Runtime& rt) {
  Frame frame(rt.vars);
  rt.tables.select(8);
  rt.tables.use("PARAMET");
  rt.tables.go_to(1);
  // A table that lost its record 1 gets it back: without it the counters
  // would be lost at every end and numbers issued twice.
  if (rt.tables.eof()) rt.tables.append_blank();
  rt.tables.replace("NR1", Value(rt.vars.number(var::LOESCH1)));
  rt.tables.replace("NR2", Value(rt.vars.number(var::M01END)));
  rt.tables.select(rt.vars.text(var::SELBER));
}

void ZEITLOOP(Runtime& rt) {
  Frame frame(rt.vars);
  // The closing box stays up for 150 writes of one blank. On a fast machine
  // those take no time at all, so each write also waits a little: about a
  // second in all, with the box on the terminal first.
  rt.display.flush();
  int x = static_cast<int>(rt.vars.number(var::X));
  int y = static_cast<int>(rt.vars.number(var::Y));
  int counter = 0;
  while (counter < 150) {
    ++counter;
    say(rt, x + 8, y + 36, " ");
    std::this_thread::sleep_for(std::chrono::microseconds(6667));
  }
  rt.display.flush();
}

}  // namespace kw
