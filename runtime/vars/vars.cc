/*
 * Keeps the program's variables by name, regardless of case, in a table of globals and a stack of
 * frames. Reads look from the innermost frame outward and then in the globals, so an inner
 * variable hides an outer one of the same name until its frame is popped. Typed reads and the
 * expansion of "&name" in text both go through get_key, which throws VarError for an unknown name.
 */
#include "runtime/vars/vars.h"

#include <cctype>
#include <cmath>

#include "runtime/text/text.h"

namespace kw {
namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// CP437 bytes can be in a signed char.
std::string key_of(std::string_view name) {
  std::string k(name);
  for (auto& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

Value Var::first() const {
  // Without a first value the variable starts as logical false, like any new Value.
  if (!has_first_) return Value();
  switch (type_) {
    case Value::Type::Text:
      return Value(text_);
    case Value::Type::Number:
      return Value(number_);
    default:
      return Value(logical_);
  }
}

VarName VarFamily::operator[](std::string_view piece) const {
  std::string name = place_ == Place::Suffix ? std::string(stem_) + std::string(piece)
                                             : std::string(piece) + std::string(stem_);
  return VarName(std::move(name));
}

VarName VarFamily::operator[](int n) const { return (*this)[std::to_string(n)]; }

Value* Vars::find(const std::string& key) {
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
    auto f = it->find(key);
    if (f != it->end()) return &f->second;
  }
  auto g = globals_.find(key);
  return g == globals_.end() ? nullptr : &g->second;
}

const Value* Vars::find(const std::string& key) const { return const_cast<Vars*>(this)->find(key); }

void Vars::set(const VarName& name, Value v) {
  auto key = key_of(name.str());
  // Overwrites the innermost variable of that name, even in an outer frame or the globals; only an
  // unknown name is created in the current frame.
  if (Value* p = find(key)) {
    *p = std::move(v);
    return;
  }
  (frames_.empty() ? globals_ : frames_.back())[key] = std::move(v);
}

// Skips the frames: a frame variable of the same name keeps hiding the new value.
void Vars::set_global(const VarName& name, Value v) { globals_[key_of(name.str())] = std::move(v); }

// Does not look for an existing name, so an outer variable is hidden, not changed. With no frame
// open it writes the global.
void Vars::declare_private(const VarName& name, Value v) {
  (frames_.empty() ? globals_ : frames_.back())[key_of(name.str())] = std::move(v);
}

bool Vars::exists(const VarName& name) const { return find(key_of(name.str())) != nullptr; }

const Value& Vars::get_key(const std::string& key) const {
  if (const Value* p = find(key)) return *p;
  throw VarError("Variable nicht vorhanden: " + key);
}

const Value& Vars::get(const VarName& name) const { return get_key(key_of(name.str())); }

// Throws the type error from Value again as VarError, with the variable's name added.
#define KW_TYPED(ret, fn)                                            \
  ret Vars::fn(const VarName& name) const {                          \
    const std::string key = key_of(name.str());                      \
    try {                                                            \
      return get_key(key).fn();                                      \
    } catch (const std::logic_error& e) {                            \
      throw VarError(std::string(e.what()) + " in Variable " + key); \
    }                                                                \
  }
// Returns a reference to the stored string, not a copy.
KW_TYPED(const std::string&, text)
KW_TYPED(double, number)
KW_TYPED(bool, logical)
KW_TYPED(Date, date)
#undef KW_TYPED

std::string Vars::expand(std::string_view s) const {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An "&" with no name character after it stays as text, as in "A & B".
    if (s[i] != '&' || i + 1 >= s.size() || !name_char(s[i + 1])) {
      out += s[i];
      continue;
    }
    std::size_t j = i + 1;
    while (j < s.size() && name_char(s[j])) ++j;
    const Value& v = get_key(key_of(s.substr(i + 1, j - i - 1)));
    if (v.is_text())
      out += v.text();
    else if (v.is_number())
      out += text::trim(text::format_number(
          v.number(), 20,
          v.number() == static_cast<double>(static_cast<long long>(v.number())) ? 0 : 2));
    else if (v.is_date())
      out += v.date().dmy();
    else
      out += v.logical() ? ".T." : ".F.";
    // One dot ends the name and is dropped: with X holding "AB", "&X.1" gives "AB1", while "&X1"
    // would look up X1.
    if (j < s.size() && s[j] == '.') ++j;
    // The loop's ++i then lands on j. Inserted text is not expanded again.
    i = j - 1;
  }
  return out;
}

void Vars::push_frame() { frames_.emplace_back(); }
void Vars::pop_frame() {
  if (!frames_.empty()) frames_.pop_back();
}
void Vars::clear() {
  globals_.clear();
  frames_.clear();
}

int Vars::whole(const VarName& name) const {
  const Value& v = get(name);
  if (v.is_number()) {
    const double n = v.number();
    // Cuts toward zero, 3.9 to 3 and -3.9 to -3; the limit keeps the cast within int.
    return std::isfinite(n) && std::fabs(n) < 1e9 ? static_cast<int>(n) : 0;
  }
  if (v.is_text()) return whole_text(v.text());
  return 0;
}

int whole_text(std::string_view s) {
  int n = 0;
  for (char c : text::trim(s)) {
    // Stops at the first non-digit, so "12a" gives 12 and "-5" gives 0. The limit ends the number
    // after nine digits: "1234567890" gives 123456789.
    if (!std::isdigit(static_cast<unsigned char>(c)) || n > 99999999) return n;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace kw
