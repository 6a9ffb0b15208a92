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

// A variable's name as the program declares it, once, with the type of
// value it holds and, for a global, its first value. Every read and write
// of a variable names it by such a declaration, so that a misspelt name
// does not compile. A declaration's name is used as it stands.
class Var {
 public:
  // A variable without a first value of its own (a private of a procedure,
  // or a global given its value by whoever creates it).
  constexpr Var(std::string_view name, Value::Type type) : name_(name), type_(type) {}
  // A global and its first value.
  constexpr Var(std::string_view name, const char* first)
      : name_(name), type_(Value::Type::Text), text_(first), has_first_(true) {}
  constexpr Var(std::string_view name, int first)
      : name_(name), type_(Value::Type::Number), number_(first), has_first_(true) {}
  constexpr Var(std::string_view name, bool first)
      : name_(name), type_(Value::Type::Logical), logical_(first), has_first_(true) {}
  // A name the program does not declare: one read at run time (an
  // expression), or a test's of the variables themselves.
  constexpr explicit Var(std::string_view name) : name_(name), type_(Value::Type::Logical) {}

  constexpr std::string_view name() const { return name_; }
  constexpr Value::Type type() const { return type_; }
  constexpr bool has_first() const { return has_first_; }
  Value first() const;  // the first value (false when it has none)

 private:
  std::string_view name_;
  Value::Type type_;
  std::string_view text_;
  double number_ = 0;
  bool logical_ = false;
  bool has_first_ = false;
};

class VarFamily;

// The name a call reaches: a declared one, or one built from a declared
// family and a suffix ("SUCHID" + "3"). Holds its own text.
class VarName {
 public:
  VarName(const Var& v) : name_(v.name()) {}  // NOLINT: a declaration names a variable
  const std::string& str() const { return name_; }

 private:
  friend class VarFamily;
  explicit VarName(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

// A family of variables reached by built names: stem + suffix ("ENDE" +
// DATNR, "SUCHID" + a digit) or, for a family named by its end, prefix +
// stem (FILE + "END"). The members the program creates are first..last
// (numbers), each with the family's type and first value.
class VarFamily {
 public:
  enum class Place { Suffix, Prefix };  // where the varying piece goes
  constexpr VarFamily(std::string_view stem, Var member_like, int first = 1, int last = 9,
                      Place place = Place::Suffix)
      : stem_(stem), like_(member_like), first_(first), last_(last), place_(place) {}

  VarName operator[](std::string_view piece) const;
  VarName operator[](int n) const;

  constexpr std::string_view stem() const { return stem_; }
  constexpr const Var& like() const { return like_; }  // type and first value of each member
  constexpr int first() const { return first_; }
  constexpr int last() const { return last_; }

 private:
  std::string_view stem_;
  Var like_;
  int first_, last_;
  Place place_;
};

class Vars {
 public:
  // Assign: the innermost variable of that name (private of a running
  // procedure, else global) gets the value; if there is none, it is created
  // in the innermost frame (a global when no procedure runs).
  void set(const VarName& name, Value v);
  // Create (or reset) a global, whatever frames are open.
  void set_global(const VarName& name, Value v);
  // Create a variable in the innermost frame that hides any outer one of
  // that name, starting false (or v).
  void declare_private(const VarName& name, Value v = Value());

  bool exists(const VarName& name) const;
  const Value& get(const VarName& name) const;  // VarError if unknown

  // Typed reads; a wrong type is a VarError naming the variable.
  const std::string& text(const VarName& name) const;
  double number(const VarName& name) const;
  bool logical(const VarName& name) const;
  Date date(const VarName& name) const;
  // A variable as a whole number: a number cut toward zero (0 when it is
  // not finite or a billion or more), a text by its digits ("01" is 1),
  // anything else 0. VarError if unknown.
  int whole(const VarName& name) const;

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
  const Value& get_key(const std::string& key) const;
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

// A text's digits as a whole number ("01" is 1; stops at the first other
// character after leading blanks).
int whole_text(std::string_view s);

}  // namespace kw
