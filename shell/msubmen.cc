// The maintenance submenu: one record on its masks, driven by single keys.
#include <string>

#include "frame/frame.h"
#include "names/names.h"
#include "screen/windows.h"
#include "shell/index.h"
#include "shell/module.h"
#include "shell/shell.h"

namespace kw {

namespace {

// Help number by (DELSPERR, BLATTSPERR, UPDSPERR); 0 for a combination not
// in the table, which leaves HELP as it was.
int help_for(const std::string& del, const std::string& blatt, const std::string& upd) {
  struct Row {
    const char *del, *blatt, *upd;
    int help;
  };
  static constexpr Row kTable[] = {
      {"0", "0", "0", 2},  {"1", "1", "1", 10}, {"1", "0", "0", 7}, {"1", "1", "0", 12},
      {"1", "0", "1", 11}, {"0", "1", "1", 13}, {"0", "1", "0", 9}, {"0", "0", "1", 8},
  };
  for (const Row& r : kTable)
    if (del == r.del && blatt == r.blatt && upd == r.upd) return r.help;
  return 0;
}

enum class Action {
  None,
  Edit,
  Delete,
  Search,
  Leave,
  MaskUp,
  MaskDown,
  MaskTop,
  MaskBottom,
  Next,
  Previous,
  Special
};

// The key table, tested in its order: the action of an accepted key, None
// for a refused key or one not in the table.
Action accept(Runtime& rt, int last) {
  const std::string& wahl = rt.vars.text(var::WAHL);
  auto fkey = [&](const VarName& f) { return !wahl.empty() && wahl == rt.vars.text(f); };
  auto code = [&](const VarName& k) { return last == rt.vars.whole(k); };
  const bool reserved = shell::first_field(rt) == "000000";
  if (fkey(var::F4))
    return rt.vars.text(var::UPDSPERR) != "1" && !reserved ? Action::Edit : Action::None;
  if (fkey(var::F5))
    return rt.vars.text(var::DELSPERR) != "1" && !reserved ? Action::Delete : Action::None;
  if (fkey(var::F6)) return Action::Search;
  if (fkey(var::F8)) return Action::Leave;
  if (code(var::RAUF)) return Action::MaskUp;
  if (code(var::RUNTER)) return Action::MaskDown;
  if (code(var::SEITETOP)) return Action::MaskTop;
  if (code(var::SEITEDOWN)) return Action::MaskBottom;
  const bool paging = rt.vars.text(var::BLATTSPERR) != "1";
  if (code(var::RECHTS)) return paging ? Action::Next : Action::None;
  if (code(var::LINKS)) return paging ? Action::Previous : Action::None;
  if (code(var::RET)) return rt.vars.text(var::MASKTYP) == "S" ? Action::Special : Action::None;
  return Action::None;
}

// After an edit the base picture in the screen slot shows the record as it
// now stands: the edit of a later mask may have changed a field that mask 1
// shows, and mask 1 stays visible beside the later masks. The screen shown
// stays as it is.
void keep_base_picture(Runtime& rt) {
  if (rt.vars.whole(var::MASK) == 1) {
    rt.screen.save_slot();
    return;
  }
  // mask 1's corner, which its MSK sets, is the current mask's again afterwards
  const Value x = rt.vars.get(var::X), y = rt.vars.get(var::Y);
  rt.screen.in_slot([&rt] {
    rt.screen.set_color(rt.vars.text(var::FARBE5));  // the colour the masks are drawn in
    shell::call_module(rt, "01", "MSK");
    shell::call_module(rt, "01", "SAY");
  });
  rt.vars.set(var::X, x);
  rt.vars.set(var::Y, y);
}

// F4: the current mask's fields edited in the record itself, with every
// index file open so that each follows the change.
void edit(Runtime& rt) {
  rt.vars.set(var::HELP, 3);
  shell::help_lines(rt);
  shell::set_remembered(rt, Value(shell::first_field(rt)));
  rt.screen.set_color(rt.vars.text(var::FARBE6));
  rt.keyboard.set_function_key(6, std::string(1, '\x17'));  // Ctrl-W ends the edit
  rt.vars.set(var::SPARAM3, "0");
  INDSET(rt);
  rt.tables.go_to(static_cast<uint32_t>(rt.vars.whole(var::MEN1)));
  shell::call_current(rt, "GET");
  keep_base_picture(rt);
  rt.screen.set_color(rt.vars.text(var::FARBE5));
  rt.keyboard.set_function_key(6, rt.vars.text(var::F6));
}

// F5: true when the record was deleted (the submenu is left).
bool remove(Runtime& rt) {
  rt.vars.set(var::HELPNR, 2);
  KOMMUN(rt);
  if (rt.vars.text(var::WAHL) != rt.vars.text(var::F10)) return false;
  shell::call_current(rt, "DEL");
  rt.call("PARAMET");
  // the table again, which closes its index files
  rt.tables.select(rt.vars.text(var::SELBER));
  rt.tables.use(rt.vars.text(var::FILE));
  rt.tables.go_to(static_cast<uint32_t>(rt.vars.whole(var::MEN1)));
  MASKOUT(rt);
  rt.screen.save_slot();  // every mask empty again, as at module start
  rt.vars.set(var::SPARAM1, "N");
  return true;
}

// F6: back to the search mode on mask FERTMASK.
void search(Runtime& rt) {
  shell::set_remembered(rt, Value(" "));
  rt.screen.restore_slot();
  const std::string fert = rt.vars.text(var::FERTMASK);
  shell::call_module(rt, fert, "MSK");
  rt.vars.set(var::MASK, rt.vars.whole(var::FERTMASK));
  MASKSTR(rt);
  shell::call_current(rt, "INT");
  rt.vars.set(var::SPARAM1, "N");
}

// F8: the module is left; the record's key is remembered for the next visit.
void leave(Runtime& rt) {
  rt.tables.select(rt.vars.text(var::SELBER));
  rt.tables.use(rt.vars.text(var::FILE));
  rt.tables.go_to(static_cast<uint32_t>(rt.vars.whole(var::MEN1)));
  shell::set_remembered(rt, Value(shell::first_field(rt)));
  rt.vars.set(var::SPARAM1, "A");
  rt.vars.set(var::SPARAM2, "F");
}

void change_mask(Runtime& rt, Action a) {
  const int mask = rt.vars.whole(var::MASK);
  const int count = rt.vars.whole(var::MASKZAHL);
  int to = mask;
  switch (a) {
    case Action::MaskUp:
      to = mask == count ? 1 : mask + 1;
      break;
    case Action::MaskDown:
      to = mask == 1 ? count : mask - 1;
      break;
    case Action::MaskTop:
      to = rt.vars.whole(var::NACHMASK);
      break;
    case Action::MaskBottom:
      to = rt.vars.whole(var::VORMASK);
      break;
    default:
      break;
  }
  rt.vars.set(var::MASK, to);
  MASKSTR(rt);
  rt.screen.restore_slot();
  rt.screen.save_slot();
  shell::call_current(rt, "MSK");
  shell::call_current(rt, "INT");
  shell::call_current(rt, "SAY");
}

// Right and Left: the next or previous record in the order of the open
// controlling index; at either end message 1 and the record stays.
void browse(Runtime& rt, int step) {
  rt.tables.skip(step);
  const bool beyond = step > 0 ? rt.tables.eof() : rt.tables.bof();
  if (beyond) {
    rt.tables.skip(-step);
    rt.vars.set(var::HELPNR, 1);
    KOMMUN(rt);
    return;
  }
  rt.vars.set(var::MEN1, rt.tables.recno());
  shell::call_current(rt, "SAY");
  if (rt.vars.whole(var::MASK) == 1) rt.screen.save_slot();
}

void special(Runtime& rt) {
  shell::call_current(rt, "STR");
  rt.screen.restore_slot();
  rt.screen.save_slot();
  shell::call_current(rt, "MSK");
}

}  // namespace

void MSUBMEN(Runtime& rt) {
  Frame frame(rt.vars);
  rt.vars.declare_private(var::WEITER, "1");
  while (rt.vars.text(var::WEITER) == "1") {
    rt.tables.select(rt.vars.text(var::SELBER));
    rt.tables.go_to(static_cast<uint32_t>(rt.vars.whole(var::MEN1)));
    rt.screen.set_color(rt.vars.text(var::FARBE5));
    // until a key is accepted, with the help lines of the mask's locks
    Action action = Action::None;
    while (action == Action::None) {
      if (rt.vars.text(var::MASKTYP) == "S") {
        rt.vars.set(var::HELP, 15);
      } else if (int h = help_for(rt.vars.text(var::DELSPERR), rt.vars.text(var::BLATTSPERR),
                                  rt.vars.text(var::UPDSPERR))) {
        rt.vars.set(var::HELP, h);
      }
      shell::help_lines(rt);
      const int last = wait_key(rt, true);
      action = accept(rt, last);
    }
    switch (action) {
      case Action::Edit:
        edit(rt);
        break;
      case Action::Delete:
        if (remove(rt)) rt.vars.set(var::WEITER, "0");
        break;
      case Action::Search:
        search(rt);
        rt.vars.set(var::WEITER, "0");
        break;
      case Action::Leave:
        leave(rt);
        rt.vars.set(var::WEITER, "0");
        break;
      case Action::MaskUp:
      case Action::MaskDown:
      case Action::MaskTop:
      case Action::MaskBottom:
        change_mask(rt, action);
        break;
      case Action::Next:
        browse(rt, 1);
        break;
      case Action::Previous:
        browse(rt, -1);
        break;
      case Action::Special:
        special(rt);
        break;
      case Action::None:
        break;
    }
  }
}

}  // namespace kw
