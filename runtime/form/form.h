// Input fields and the form edit. A field binds a value through a small
// interface (a named variable, or a field of the current record), a
// position and an optional picture.
#pragma once

#include <cstdint>
#include <functional>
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
  bool confirm = false;  // off: typing past a field's end moves on
  bool delimiters = false;
  bool intensity = true;  // off: fields in the standard colour
  bool scoreboard = true;
  bool escape = true;  // off: Esc is ignored
};

// Field kinds by Binding::shape(): text of its width; numbers of width
// and decimals, typed as text (the first character typed clears the field,
// "." jumps to the decimals, blanks are ignored; a number that cannot be
// read is refused like an impossible date); dates "dd.mm.yy" with the dots
// fixed, "  .  .  " the empty date, the century of the year by the field's
// kind of date as Date::from_short_year says (the stored date's century
// kept when its two year digits stay); logicals T/F/J/N/Y.
// Pictures are read as runtime/screen/picture.h says, the same way as for
// showing a value: a field shows exactly what Screen::say shows for its
// value and picture. Template positions take what their character allows,
// literals are skipped by the cursor; a text's literals are stored with it
// (not with @R), a number's are not. Characters of a text beyond its
// template are kept.
// A field's value is stored (Binding::set) when the field is left, and only
// if it was edited. A date or number that cannot be stored keeps the cursor
// in the field (bell) and leaves the other fields and their values as they
// are; a date is then told to on_bad_date and the cursor goes to its start.
class Form {
 public:
  Form(Screen& screen, Keyboard& keyboard);

  // Add a pending field and show its value at (row, col): in the enhanced
  // colour while the intensity switch is on, else in the standard colour;
  // with delimiters on, ":" stands at col and after the field, which then
  // begins at col + 1. kind: what a date field holds.
  void get(int row, int col, std::unique_ptr<Binding> binding, std::string picture = {},
           DateKind kind = DateKind::General);
  // Edit all pending fields in order, then discard them. Ends when the
  // last field is left forward, on PgUp, PgDn, Ctrl-W, and on Esc while
  // the escape switch is on (the current field's change is then dropped).
  // Returns the last-key code that ended it (with nothing pending at once,
  // without reading a key). Re-entrant: an F1 procedure may run a form edit
  // of its own. Exceptions of the keyboard or a binding pass through; the
  // fields are then discarded, values already stored stay.
  int read();
  void clear();  // discard pending fields
  std::size_t pending() const { return fields_.size(); }

  FormSwitches switches;
  // Today for the century of a typed year (unset: the runtime's clock).
  std::function<Date()> today;
  // Told the field's text ("31.02.99", CP437) of a date that cannot be
  // stored; the field is shown again afterwards, the rest of the screen is
  // the hook's to keep.
  std::function<void(const std::string&)> on_bad_date;

 private:
  struct Field {
    int row, col;
    std::unique_ptr<Binding> binding;
    std::string picture;
    DateKind date_kind = DateKind::General;
    uint8_t attr = 0;  // the colour it was shown in
  };
  struct Edit;
  enum class Leave { Stay, Back, Forward, End, Abandon };
  // The field's edit state from its binding and picture.
  Edit layout(const Field& f) const;
  // The field's cells as the edit state holds them; the cursor stays.
  void show(const Field& f, const Edit& e);
  // One key on the field with the cursor: the edit state changed and
  // shown; whether and where the field is left.
  Leave on_key(const Field& f, Edit& e, Key k, bool can_go_back);
  // The edited value into the binding; false (bell, cursor kept in the
  // field) when it cannot be stored.
  bool store(Field& f, Edit& e);
  void bell();
  void show_insert();
  Screen& screen_;
  Keyboard& keyboard_;
  std::vector<Field> fields_;
  bool insert_ = false;
};

}  // namespace kw
