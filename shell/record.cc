// From a search text to the submenu: the look-up, and a new record with its
// number and the masks it is filled in on.
#include <string>

#include "frame/frame.h"
#include "frame/system_notice.h"
#include "names/names.h"
#include "runtime/text/text.h"
#include "screen/windows.h"
#include "shell/index.h"
#include "shell/module.h"
#include "shell/shell.h"

namespace kw {

namespace {

constexpr int64_t kLastNumber = 999999;  // six digits

VarName counter_name(const Runtime& rt) { return var::FILE_END[rt.vars.text(var::FILE)]; }

// A number as IDREPL writes it: six digits.
bool six_digits(std::string_view s) {
  if (s.size() != 6) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// The highest number in the first field, read from the last keys of the
// controlling index; keys that are not six digits (the search text of a
// record appended but never numbered, "9" sorting after "120005") are
// passed over from the top.
int64_t highest_in_use(Runtime& rt, uint32_t skip_recno) {
  const uint32_t was = rt.tables.recno();
  const bool deleted = rt.tables.deleted_switch();
  rt.tables.set_deleted(false);  // a number marked deleted stays taken
  int64_t highest = 0;
  const std::string field = rt.tables.field_info(1).name;
  for (rt.tables.go_bottom(); !rt.tables.eof() && !rt.tables.bof(); rt.tables.skip(-1)) {
    if (rt.tables.recno() == skip_recno) continue;
    const Value v = rt.tables.get(field);
    const std::string key = v.is_text() ? text::trim(v.text()) : std::string();
    if (six_digits(key)) {
      highest = std::stoll(key);
      break;
    }
    // anything above the numbers sorts as text after them: go on down
  }
  rt.tables.set_deleted(deleted);
  rt.tables.go_to(was);
  return highest;
}

int64_t next_record_number(Runtime& rt, uint32_t skip_recno) {
  rt.tables.select(rt.vars.text(var::SELBER));
  const double counter = rt.vars.number(counter_name(rt));
  int64_t last = counter > 0 && counter < 1e12 ? static_cast<int64_t>(counter) : 0;
  const int64_t highest = highest_in_use(rt, skip_recno);
  if (highest > last) last = highest;
  return last + 1 > kLastNumber ? 0 : last + 1;
}

void IDREPL(Runtime& rt) {
  Frame frame(rt.vars);
  // past the counter and every number already in the table
  const int64_t next = next_record_number(rt);
  if (next == 0) return;  // MNEU checked before
  rt.vars.set(counter_name(rt), Value(static_cast<double>(next)));
  std::string last = std::to_string(next);
  last = std::string(6 - last.size(), '0') + last;
  rt.vars.set(var::LAST, last);
  // Saved before any record carries the number: a run ended after this
  // wastes the number, and never gives it out twice.
  rt.call("PARAMET");
  rt.tables.select(rt.vars.text(var::SELBER));
}

void MUSSCARD(Runtime& rt) {
  Frame frame(rt.vars);
  rt.keyboard.set_function_key(6, std::string(1, '\x17'));  // F6 ends an edit, keeping it
  // two-digit entries each followed by ";"
  const std::string hierneu = rt.vars.text(var::HIERNEU);
  const std::size_t entries = hierneu.size() / 3;
  for (std::size_t i = 0; i < entries; ++i) {
    rt.vars.set(var::MASK, whole_text(hierneu.substr(3 * i, 2)));
    MASKSTR(rt);
    shell::call_current(rt, "INT");
    rt.screen.restore_slot();
    rt.screen.save_slot();
    rt.vars.set(var::HELP, 3);
    shell::help_lines(rt);
    shell::call_current(rt, "MSK");
    shell::call_current(rt, "GET");
    if (rt.vars.whole(var::MASK) == 1) rt.screen.save_slot();
  }
  rt.screen.restore_slot();
  rt.keyboard.set_function_key(6, rt.vars.text(var::F6));
}

void MNEU(Runtime& rt) {
  Frame frame(rt.vars);
  // every index file follows the new record
  rt.vars.set(var::SPARAM3, "0");
  INDSET(rt);
  // No number left: nothing is appended, back to the search.
  if (next_record_number(rt) == 0) {
    system_notice(
        rt, {"", " Es ist keine Nummer mehr frei:", " die Nummern bis 999999 sind vergeben.",
             " Es wurde keine neue Adresse angelegt.", "", "", " Weiter mit beliebiger Taste ..."});
    rt.vars.set(var::SPARAM1, "N");
    return;
  }
  // The number first, then the record whole with it and with the search
  // text where it was searched, in one append: a run ended at any moment
  // leaves no record without its number, and no number given twice.
  IDREPL(rt);
  const std::string n = std::to_string(rt.vars.whole(var::DURCHL));
  const int pos = rt.vars.whole(var::SUCHIDn[n]);
  const std::string searched = rt.tables.field_info(pos).name;
  const std::string key = rt.tables.field_info(1).name;  // the key field: the number wins
  rt.tables.append_records(
      {searched, key}, {{rt.vars.get(shell::remembered_name(rt)), Value(rt.vars.text(var::LAST))}});
  rt.vars.set(var::MEN1, rt.tables.recno());
  // one more live record, then its masks filled in and mask 1 shown
  const VarName ende = var::ENDEn[rt.vars.text(var::DATNR)];
  rt.vars.set(ende, rt.vars.number(ende) + 1);
  shell::call_current(rt, "INT");
  MUSSCARD(rt);
  rt.vars.set(var::MASK, 1);
  MASKSTR(rt);
  shell::call_current(rt, "INT");
  shell::call_current(rt, "MSK");
  rt.tables.go_to(static_cast<uint32_t>(rt.vars.whole(var::MEN1)));
  shell::call_current(rt, "SAY");
  // The record shown on mask 1 is the base picture now: the later masks may
  // have filled fields that mask 1 shows.
  rt.screen.save_slot();
  rt.vars.set(var::SPARAM1, "M");
}

void MALT(Runtime& rt) {
  Frame frame(rt.vars);
  rt.vars.set(var::SPARAM3, std::to_string(rt.vars.whole(var::DURCHL)));
  INDSET(rt);
  // the first key that begins with the remembered text
  const Value key = rt.vars.get(shell::remembered_name(rt));
  rt.tables.seek(key.is_text() ? key.text() : std::string());
  if (!rt.tables.eof()) {
    rt.vars.set(var::MEN1, rt.tables.recno());
    shell::call_current(rt, "SAY");
    if (rt.vars.whole(var::MASK) == 1) {
      rt.vars.set(var::HELP, 15);
      shell::help_lines(rt);
      rt.screen.save_slot();
    }
    rt.vars.set(var::SPARAM1, "M");
    return;
  }
  // not found: only F10 in message 3 makes a new record
  rt.vars.set(var::HELPNR, 3);
  KOMMUN(rt);
  if (rt.vars.text(var::WAHL) != rt.vars.text(var::F10)) {
    rt.vars.set(var::SPARAM1, "N");
    return;
  }
  rt.vars.set(var::HELP, 3);
  shell::help_lines(rt);
  if (rt.vars.text(var::EIGNEU) == "0") {
    MNEU(rt);  // "N" when no number was left
    return;
  }
  shell::call_current(rt, "NEU");
  rt.vars.set(var::SPARAM1, "M");
}

}  // namespace kw
