#include "runtime/procs/procs.h"

#include <cctype>

namespace kw {

std::string Procs::key_of(std::string_view name) {
  std::string k;
  for (char c : name)
    if (c != ' ') k += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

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

// call_external reads variables through the Runtime: it is defined with
// the Runtime, in runtime.cc.

}  // namespace kw
