/*
 * Builds the procedure and variable names that depend on the running module and mask, and reads or
 * sets the remembered key through them. MOD, SELBER, PARAM and KONSTH steer it, so they must hold
 * their values before a call.
 */
#include "shell/module.h"

#include <cctype>
#include <cmath>

#include "frame/frame.h"
#include "names/names.h"
#include "runtime/text/text.h"

namespace kw::shell {

void call_module(Runtime& rt, std::string_view mask, std::string_view suffix) {
  const std::string name = rt.vars.text(var::MOD) + std::string(mask) + std::string(suffix);
  rt.vars.set(var::MODULE, name);
  rt.tables.select(rt.vars.text(var::SELBER));
  rt.call(name);
}

VarName remembered_name(const Runtime& rt) { return var::PARAMn[rt.vars.text(var::PARAM)]; }

void set_remembered(Runtime& rt, const Value& v) { rt.vars.set(remembered_name(rt), v); }

bool nothing_remembered(const Runtime& rt) {
  const Value& v = rt.vars.get(remembered_name(rt));
  // A value that is not text, such as a number, counts as a remembered key.
  if (!v.is_text()) return false;
  return v.text().empty() || v.text()[0] == ' ';
}

void help_lines(Runtime& rt) {
  if (rt.vars.text(var::KONSTH) == "1") HFENSTER(rt);
}

std::string first_field(Runtime& rt) {
  const Value v = rt.tables.get(rt.tables.field_info(1).name);
  return v.is_text() ? v.text() : std::string();
}

}  // namespace kw::shell
