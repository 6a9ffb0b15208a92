#include "runtime/form/form.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runtime/clock.h"
#include "runtime/screen/format.h"
#include "runtime/screen/picture.h"
#include "runtime/terminal/terminal.h"
#include "runtime/text/text.h"

namespace kw {

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The edit state of the field that has the cursor.
struct Form::Edit {
  char kind = 'C';
  Picture pic;
  int width = 0;
  int decimals = 0;
  int point = -1;           // position of a number's decimal point
  std::vector<Slot> slots;  // per position
  std::string lit;          // the literal shown at Slot::Literal positions
  std::string buf;          // what the field shows, CP437
  std::string rest;         // of a text, what lies beyond the template
  bool upper = false;
  bool fresh = true;  // not typed into yet: the first character may clear it
  bool changed = false;
  int pos = 0;

  // A picture's slots and literals; for numbers, the point too.
  void set_template(const std::string& t, bool number) {
    Picture p;
    p.tmpl = t;
    width = static_cast<int>(t.size());
    lit = t;
    slots.clear();
    for (std::size_t i = 0; i < t.size(); ++i) slots.push_back(p.slot(i, number));
  }

  bool editable(int p) const { return slots[static_cast<std::size_t>(p)] != Slot::Literal; }
  int next(int p) const {
    for (++p; p < width; ++p)
      if (editable(p)) return p;
    return width;
  }
  int prev(int p) const {
    for (--p; p >= 0; --p)
      if (editable(p)) return p;
    return -1;
  }
  int first() const { return next(-1); }
  int last() const { return prev(width); }
  // The run of editable positions around p, [begin, end).
  std::pair<int, int> segment(int p) const {
    int b = p, e = p;
    while (b > 0 && editable(b - 1)) --b;
    while (e < width && editable(e)) ++e;
    return {b, e};
  }

  // The character c as it goes into position p, or 0 if it may not.
  unsigned char accept(unsigned char c, int p) const {
    return kw::accept(slots[static_cast<std::size_t>(p)], c, upper, kind == 'N');
  }

  void clear_editable() {
    for (int p = 0; p < width; ++p)
      buf[static_cast<std::size_t>(p)] = editable(p) ? ' ' : lit[static_cast<std::size_t>(p)];
  }

  // A number's point and a date's dots stand once the field is edited,
  // also where a blank zero or empty date (@Z) was shown.
  void settle() {
    if (kind != 'N' && kind != 'D') return;
    for (int p = 0; p < width; ++p)
      if (!editable(p) && lit[static_cast<std::size_t>(p)] == '.')
        buf[static_cast<std::size_t>(p)] = '.';
  }

  void put(int p, unsigned char c, bool insert) {
    if (insert) {
      auto [b, e] = segment(p);
      (void)b;
      for (int q = e - 1; q > p; --q)
        buf[static_cast<std::size_t>(q)] = buf[static_cast<std::size_t>(q - 1)];
    }
    buf[static_cast<std::size_t>(p)] = static_cast<char>(c);
    settle();
    changed = true;
  }

  // Deletes at p: a date's position is blanked, elsewhere the rest of the
  // run moves left.
  void erase(int p) {
    if (kind == 'D') {
      buf[static_cast<std::size_t>(p)] = ' ';
    } else {
      auto [b, e] = segment(p);
      (void)b;
      for (int q = p; q < e - 1; ++q)
        buf[static_cast<std::size_t>(q)] = buf[static_cast<std::size_t>(q + 1)];
      buf[static_cast<std::size_t>(e - 1)] = ' ';
    }
    settle();
    changed = true;
  }

  // "." in a number: what stands before the point is right-aligned in
  // front of it over the digit positions (a picture's separators stay
  // where they are), and the cursor goes to the first decimal.
  void jump_to_decimals() {
    std::vector<int> digits;  // the digit positions before the point
    std::string whole;
    for (int p = 0; p < point; ++p)
      if (editable(p)) {
        digits.push_back(p);
        whole += buf[static_cast<std::size_t>(p)];
      }
    whole = text::trim(whole);
    if (whole.size() > digits.size()) whole.erase(0, whole.size() - digits.size());
    std::string aligned = std::string(digits.size() - whole.size(), ' ') + whole;
    for (std::size_t k = 0; k < digits.size(); ++k)
      buf[static_cast<std::size_t>(digits[k])] = aligned[k];
    settle();
    pos = next(point);
    changed = true;
  }
};

namespace {

// A number as typed: blanks ignored, an optional sign, digits with at
// most one point. Nothing at all (the point alone) is 0.
bool parse_number(std::string_view s, double& out) {
  std::string t;
  for (char c : s)
    if (c != ' ') t += c;
  if (t.empty() || t == ".") {
    out = 0;
    return true;
  }
  std::size_t i = 0;
  if (t[i] == '-' || t[i] == '+') ++i;
  int digits = 0, points = 0;
  for (std::size_t k = i; k < t.size(); ++k) {
    if (is_digit(static_cast<unsigned char>(t[k])))
      ++digits;
    else if (t[k] == '.' && ++points == 1)
      continue;
    else
      return false;
  }
  if (digits == 0) return false;
  out = std::strtod(t.c_str(), nullptr);
  return std::isfinite(out);
}

}  // namespace

Form::Form(Screen& screen, Keyboard& keyboard) : screen_(screen), keyboard_(keyboard) {}

Form::Edit Form::layout(const Field& f) const {
  Edit e;
  FieldShape shape = f.binding->shape();
  Value v = f.binding->get();
  e.pic = parse_picture(f.picture);
  const Picture& pic = e.pic;
  e.kind = shape.type;
  e.upper = pic.upper && e.kind == 'C';

  switch (e.kind) {
    case 'N': {
      int w = shape.width > 0 ? shape.width : 10;
      int d = std::clamp(shape.decimals, 0, std::max(0, w - 2));
      if (!pic.tmpl.empty()) {
        e.set_template(pic.tmpl, true);
        NumberShape ns = number_shape(pic, w, d);
        e.point = ns.point;
        e.decimals = ns.decimals;
      } else {
        std::string t(static_cast<std::size_t>(w), '#');
        if (d > 0) t[static_cast<std::size_t>(w - d - 1)] = '.';
        e.set_template(t, true);
        e.decimals = d;
        e.point = d > 0 ? w - d - 1 : -1;
      }
      e.buf = v.is_number() ? lay_number(v.number(), pic, w, d) : std::string();
      e.buf = text::pad(e.buf, static_cast<std::size_t>(e.width));
      if (!v.is_number()) e.settle();
      break;
    }
    case 'D':
      e.set_template("99.99.99", false);
      e.buf = v.is_date() ? format_picture(v, f.picture) : "  .  .  ";
      break;
    case 'L':
      e.set_template("L", false);
      e.buf = v.is_logical() ? (v.logical() ? "T" : "F") : " ";
      break;
    default: {
      e.kind = 'C';
      std::string s = v.is_text() ? v.text() : std::string();
      int w = std::max(0, shape.width);
      e.set_template(pic.tmpl.empty() ? std::string(static_cast<std::size_t>(w), 'X') : pic.tmpl,
                     false);
      if (pic.tmpl.empty()) e.lit.assign(e.lit.size(), ' ');
      e.buf = lay_text(s, pic, w);
      e.rest = std::string(text_beyond(s, pic));
      break;
    }
  }
  e.pos = e.first();
  return e;
}

void Form::show(const Field& f, const Edit& e) {
  screen_.put_cells(f.row, f.col + (switches.delimiters ? 1 : 0), e.buf, f.attr);
}

void Form::bell() {
  if (switches.bell) keyboard_.terminal().bell();
}

void Form::show_insert() {
  if (switches.scoreboard)
    screen_.say(0, 60, insert_ ? std::string_view("Ins") : std::string_view("   "));
}

void Form::get(int row, int col, std::unique_ptr<Binding> binding, std::string picture,
               DateKind kind) {
  Field f{row, col, std::move(binding), std::move(picture), kind};
  f.attr = switches.intensity ? screen_.colors().enhanced : screen_.colors().standard;
  Edit e = layout(f);
  if (switches.delimiters) {
    screen_.say(row, col, std::string_view(":"));
    screen_.say(row, col + 1 + e.width, std::string_view(":"));
  }
  show(f, e);
  fields_.push_back(std::move(f));
}

void Form::clear() { fields_.clear(); }

int Form::read() {
  // Taken out of the pending list, so that an F1 procedure starts afresh.
  std::vector<Field> fields = std::move(fields_);
  fields_.clear();
  if (fields.empty()) return keyboard_.last_key();

  std::size_t i = 0;
  while (i < fields.size()) {
    Field& f = fields[i];
    Edit e = layout(f);
    show(f, e);
    Leave leave = Leave::Stay;
    while (leave == Leave::Stay) {
      int col = f.col + (switches.delimiters ? 1 : 0);
      screen_.set_cursor(f.row, col + std::clamp(e.pos, 0, std::max(0, e.width - 1)));
      leave = on_key(f, e, keyboard_.next(), i > 0);
      // Leaving an edited field: store it, or refuse and stay.
      if (leave != Leave::Stay && leave != Leave::Abandon && e.changed && !store(f, e))
        leave = Leave::Stay;
    }
    show(f, layout(f));  // the value as it now stands, numbers right-aligned
    switch (leave) {
      case Leave::Back:
        --i;
        break;
      case Leave::Forward:
        ++i;
        break;
      default:
        i = fields.size();
        break;
    }
  }
  return keyboard_.last_key();
}

Form::Leave Form::on_key(const Field& f, Edit& e, Key k, bool can_go_back) {
  // Only the very first key may clear the field; moving first keeps it.
  bool was_fresh = e.fresh;
  if (k.code != key::kIns) e.fresh = false;
  switch (k.code) {
    case key::kEnter:
    case key::kDown:
    case key::kTab:
      return Leave::Forward;
    case key::kUp:
      return can_go_back ? Leave::Back : Leave::Stay;
    case key::kPgUp:
    case key::kPgDn:
    case key::kCtrlW:
      return Leave::End;
    case key::kEsc:
      return switches.escape ? Leave::Abandon : Leave::Stay;
    case key::kIns:
      insert_ = !insert_;
      show_insert();
      return Leave::Stay;
    case key::kLeft:
      if (int p = e.prev(e.pos); p >= 0) e.pos = p;
      return Leave::Stay;
    case key::kRight:
      if (int p = e.next(e.pos); p < e.width) e.pos = p;
      return Leave::Stay;
    case key::kHome:
      e.pos = e.first();
      return Leave::Stay;
    case key::kEnd: {
      int p = e.last();
      while (p >= 0 && e.buf[static_cast<std::size_t>(p)] == ' ') p = e.prev(p);
      int after = p < 0 ? e.first() : e.next(p);
      e.pos = after < e.width ? after : std::max(e.last(), 0);
      return Leave::Stay;
    }
    case key::kBackspace:
      if (int p = e.prev(e.pos); p >= 0) {
        e.erase(p);
        e.pos = p;
        show(f, e);
      }
      return Leave::Stay;
    case key::kDel:
      if (e.pos < e.width) {
        e.erase(e.pos);
        show(f, e);
      }
      return Leave::Stay;
    default:
      break;
  }
  if (k.code < 32 || k.code > 255) return Leave::Stay;  // other keys mean nothing here
  auto c = static_cast<unsigned char>(k.code);
  bool number_char = is_digit(c) || c == '-' || c == '+' || c == '.' || c == ' ';
  if (was_fresh && (e.kind == 'N' ? number_char : e.pic.clear_first)) {
    e.clear_editable();
    e.pos = e.first();
    e.changed = true;
  }
  if (e.kind == 'N' && c == '.' && e.point >= 0) {
    e.jump_to_decimals();
    show(f, e);
    return Leave::Stay;
  }
  if (e.pos >= e.width) {
    if (!switches.confirm) return Leave::Forward;
    bell();
    return Leave::Stay;
  }
  unsigned char in = e.accept(c, e.pos);
  if (!in) {
    bell();
    return Leave::Stay;
  }
  e.put(e.pos, in, insert_);
  e.pos = e.next(e.pos);
  show(f, e);
  return e.pos >= e.width && !switches.confirm ? Leave::Forward : Leave::Stay;
}

bool Form::store(Field& f, Edit& e) {
  Value v;
  bool ok = true;
  switch (e.kind) {
    case 'N': {
      // A picture's separators are shown, not part of the number.
      std::string typed;
      for (int p = 0; p < e.width; ++p)
        if (e.editable(p) || p == e.point) typed += e.buf[static_cast<std::size_t>(p)];
      double n = 0;
      ok = parse_number(typed, n);
      if (ok) v = Value::number(n, e.width, e.decimals);
      break;
    }
    case 'D': {
      const Value was = f.binding->get();
      const CenturyRule rule{f.date_kind, today ? today() : clock::today(),
                             was.is_date() ? was.date() : Date()};
      const Date d = Date::from_dmy(e.buf, rule, &ok);
      if (ok) v = Value(d);
      break;
    }
    case 'L': {
      unsigned char c = static_cast<unsigned char>(e.buf[0]);
      v = Value(c == 'T' || c == 'J' || c == 'Y');
      break;
    }
    default:
      v = Value(text_from_layout(e.buf, e.pic, e.rest));
      break;
  }
  if (!ok) {
    bell();
    if (e.kind == 'D') {
      if (on_bad_date) {
        on_bad_date(e.buf);
        show(f, e);
      }
      e.pos = e.first();  // to type it anew
    } else if (e.pos >= e.width) {
      e.pos = std::max(e.last(), 0);
    }
    return false;
  }
  f.binding->set(v);
  return true;
}

}  // namespace kw
