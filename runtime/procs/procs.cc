#include "runtime/procs/procs.h"

#include <cctype>

#include "runtime/runtime.h"

namespace kw {
namespace {
std::string key_of(std::string_view name) {
  std::string k;
  for (char c : name)
    if (c != ' ') k += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}
}  // namespace

void Procs::add(std::string_view name, Procedure p) { procs_[key_of(name)] = std::move(p); }

bool Procs::has(std::string_view name) const { return procs_.count(key_of(name)) != 0; }

void Procs::call(Runtime& rt, std::string_view name) const {
  auto it = procs_.find(key_of(name));
  if (it == procs_.end()) throw ProcError("Prozedur nicht vorhanden: " + key_of(name));
  it->second(rt);
}

void Procs::add_external(std::string_view name, External e) {
  externals_[key_of(name)] = std::move(e);
}

void Procs::call_external(Runtime& rt, std::string_view name,
                          const std::vector<std::string_view>& var_names) const {
  auto it = externals_.find(key_of(name));
  if (it == externals_.end()) throw ProcError("Externe Routine nicht vorhanden: " + key_of(name));
  std::vector<std::string*> args;
  for (auto n : var_names) {
    const Value& v = rt.vars.get(n);
    if (!v.is_text()) throw VarError("Text erwartet in Variable " + std::string(n));
    args.push_back(const_cast<std::string*>(&v.text()));
  }
  it->second(rt, args);
}

}  // namespace kw
