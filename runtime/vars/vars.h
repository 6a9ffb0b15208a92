// Named variables: case-insensitive, globals that live for the run and one
// private frame per running procedure. A variable first assigned inside a
// procedure lives until that procedure returns and is seen by every
// procedure it calls.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace kw {

// Reading a variable that does not exist; what() names it.
class VarError : public std::runtime_error {
 public:
  explicit VarError(const std::string& msg) : std::runtime_error(msg) {}
};

class Vars {
 public:
  // Assign: the innermost variable of that name (private of a running
  // procedure, else global) gets the value; if there is none, it is created
  // in the innermost frame (a global when no procedure runs).
  void set(std::string_view name, Value v);
  // Create (or reset) a global, whatever frames are open.
  void set_global(std::string_view name, Value v);
  // Create a variable in the innermost frame that hides any outer one of
  // that name, starting false (or v).
  void declare_private(std::string_view name, Value v = Value());

  bool exists(std::string_view name) const;
  const Value& get(std::string_view name) const;  // VarError if unknown

  // Typed reads; a wrong type is a VarError naming the variable.
  const std::string& text(std::string_view name) const;
  double number(std::string_view name) const;
  bool logical(std::string_view name) const;
  Date date(std::string_view name) const;

  // "&NAME" inside a text is replaced by the text of that variable (or the
  // number formatted without leading blanks). A name ends at the first
  // character that is not a letter, digit or "_"; a "." right after the
  // name ends it and is dropped.
  std::string expand(std::string_view text) const;

  // Procedure frames. Use Frame instead of calling these by hand.
  void push_frame();
  void pop_frame();
  std::size_t depth() const { return frames_.size(); }

  // Drops everything (a new run).
  void clear();

 private:
  using Scope = std::map<std::string, Value, std::less<>>;
  Value* find(const std::string& key);
  const Value* find(const std::string& key) const;
  Scope globals_;
  std::vector<Scope> frames_;
};

// The private frame of one running procedure: opened at the top of the
// procedure body, closed when it returns (or throws).
class Frame {
 public:
  explicit Frame(Vars& vars) : vars_(vars) { vars_.push_frame(); }
  ~Frame() { vars_.pop_frame(); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

 private:
  Vars& vars_;
};

}  // namespace kw
