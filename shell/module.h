// Helpers the shell's procedures share: calling a module procedure by its
// built name, the remembered key and the key wait.
#pragma once

#include <string>
#include <string_view>

#include "names/names.h"
#include "runtime/runtime.h"

namespace kw::shell {

// MODULE := MOD + mask + suffix; selects the work area SELBER; calls it.
void call_module(Runtime& rt, std::string_view mask, std::string_view suffix);
// The same for the current mask (MASKSTR).
inline void call_current(Runtime& rt, std::string_view suffix) {
  call_module(rt, rt.vars.text(var::MASKSTR), suffix);
}

// Name of the remembered-key variable: "PARAM" + PARAM.
VarName remembered_name(const Runtime& rt);
void set_remembered(Runtime& rt, const Value& v);
// True when no key is remembered (a first character blank, or none at all).
bool nothing_remembered(const Runtime& rt);

// The bottom help lines for HELP, when KONSTH is "1".
void help_lines(Runtime& rt);

// The value of the first field of the current record, as text.
std::string first_field(Runtime& rt);

}  // namespace kw::shell
