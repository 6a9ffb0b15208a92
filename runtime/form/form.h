// Input fields and the form edit. A field binds a value through a small
// interface (a named variable, or a field of the current record), a
// position and an optional picture.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/keyboard/keyboard.h"
#include "runtime/screen/screen.h"
#include "runtime/value.h"

namespace kw {

// What an input field edits. type 'C', 'N', 'D' or 'L'; width and decimals
// of a number field without picture; width of a text field.
struct FieldShape {
  char type = 'C';
  int width = 0;
  int decimals = 0;
};

class Binding {
 public:
  virtual ~Binding() = default;
  virtual Value get() const = 0;
  virtual void set(const Value& v) = 0;  // when the field is left
  virtual FieldShape shape() const = 0;
};

struct FormSwitches {
  bool bell = true;
  bool confirm = false;     // off: typing past a field's end moves on
  bool delimiters = false;
  bool intensity = true;    // off: fields in the standard colour
  bool scoreboard = true;
  bool escape = true;       // off: Esc is ignored
};

class Form {
 public:
  Form(Screen& screen, Keyboard& keyboard);

  // Add a pending field and show its value at (row, col).
  void get(int row, int col, std::unique_ptr<Binding> binding, std::string picture = {});
  // Edit all pending fields in order, then discard them. Ends when the
  // last field is left forward, on PgUp, PgDn, Ctrl-W, and on Esc while
  // the escape switch is on. Returns the last-key code that ended it.
  int read();
  void clear();  // discard pending fields
  std::size_t pending() const { return fields_.size(); }

  FormSwitches switches;

 private:
  struct Field {
    int row, col;
    std::unique_ptr<Binding> binding;
    std::string picture;
  };
  Screen& screen_;
  Keyboard& keyboard_;
  std::vector<Field> fields_;
  bool insert_ = false;
};

}  // namespace kw
