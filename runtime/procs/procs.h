// Procedures registered and called by name, case-insensitive, so that a
// name built at run time ("m01" + "03" + "GET") reaches M0103GET.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kw {

struct Runtime;
using Procedure = std::function<void(Runtime&)>;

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

 private:
  std::map<std::string, Procedure, std::less<>> procs_;
};

}  // namespace kw
