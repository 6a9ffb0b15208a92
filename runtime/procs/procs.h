// Procedures registered and called by name, case-insensitive, so that a
// name built at run time ("m01" + "03" + "GET") reaches M0103GET.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

class VarName;  // runtime/vars/vars.h

struct Runtime;
using Procedure = std::function<void(Runtime&)>;
// An external routine: each argument reaches it as a reference to a
// variable's text, first argument first.
using External = std::function<void(Runtime&, std::vector<std::string*>& args)>;

// Calling a procedure that does not exist; what() names it.
class ProcError : public std::runtime_error {
 public:
  explicit ProcError(const std::string& msg) : std::runtime_error(msg) {}
};

class Procs {
 public:
  void add(std::string_view name, Procedure p);  // replaces one of that name
  bool has(std::string_view name) const;
  // Runs the procedure; ProcError if there is none of that name. The
  // procedure opens its own private frame (kw::Frame).
  void call(Runtime& rt, std::string_view name) const;

  void add_external(std::string_view name, External e);
  // Calls the external routine with references to the texts of the named
  // variables (ProcError for an unknown routine, VarError for an unknown or
  // non-text variable).
  void call_external(Runtime& rt, std::string_view name,
                     const std::vector<VarName>& var_names) const;

 private:
  static std::string key_of(std::string_view name);  // capitals, blanks left out
  std::map<std::string, Procedure, std::less<>> procs_;
  std::map<std::string, External, std::less<>> externals_;
};

}  // namespace kw
