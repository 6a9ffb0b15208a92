#include "runtime/form/form.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runtime/screen/format.h"
#include "runtime/terminal/terminal.h"
#include "runtime/text/text.h"

namespace kw {

namespace {

constexpr char kLiteral = 0;  // a template position the cursor skips

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// ASCII letters and the CP437 letters with diacritics (and ß).
bool is_letter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return (c >= 0x80 && c <= 0x9A) || (c >= 0xA0 && c <= 0xA5) || c == 0xE1;
}

unsigned char upper_char(unsigned char c) {
  return static_cast<unsigned char>(text::upper(std::string(1, static_cast<char>(c)))[0]);
}

struct Picture {
  bool upper = false;
  std::string tmpl;  // empty: none
};

Picture parse_picture(std::string_view p) {
  Picture pic;
  if (!p.empty() && p[0] == '@') {
    std::size_t end = p.find(' ');
    std::string_view fn =
        p.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    pic.upper = fn.find('!') != std::string_view::npos;
    if (end == std::string_view::npos) return pic;
    p = p.substr(end + 1);
  }
  pic.tmpl = std::string(p);
  return pic;
}

bool template_char(char t) {
  return t == '9' || t == '#' || t == 'X' || t == '!' || t == 'A' || t == 'N' || t == 'L' ||
         t == 'Y';
}

}  // namespace

// The edit state of the field that has the cursor.
struct Form::Edit {
  char kind = 'C';
  int width = 0;
  int decimals = 0;
  int point = -1;    // position of a number's decimal point
  std::string tmpl;  // per position a template character, or kLiteral
  std::string lit;   // the literal shown at kLiteral positions
  std::string buf;   // what the field shows, CP437
  bool upper = false;
  bool fresh = true;  // a number not typed into yet: the first character clears it
  bool changed = false;
  int pos = 0;

  bool editable(int p) const { return tmpl[static_cast<std::size_t>(p)] != kLiteral; }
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
    char t = tmpl[static_cast<std::size_t>(p)];
    bool ok = false;
    switch (t) {
      case '9':
        ok = is_digit(c) || (kind == 'N' && (c == '-' || c == ' '));
        break;
      case '#':
        ok = is_digit(c) || c == ' ' || c == '-' || c == '+';
        break;
      case 'A':
        ok = is_letter(c);
        break;
      case 'N':
        ok = is_letter(c) || is_digit(c);
        break;
      case 'L':
      case 'Y': {
        unsigned char u = upper_char(c);
        ok = u == 'T' || u == 'F' || u == 'J' || u == 'N' || u == 'Y';
        c = u;
        break;
      }
      case '!':
        ok = c >= 32;
        c = upper_char(c);
        break;
      default:
        ok = c >= 32;
        break;
    }
    if (!ok) return 0;
    return upper ? upper_char(c) : c;
  }

  void clear_editable() {
    for (int p = 0; p < width; ++p)
      buf[static_cast<std::size_t>(p)] = editable(p) ? ' ' : lit[static_cast<std::size_t>(p)];
  }

  void put(int p, unsigned char c, bool insert) {
    if (insert) {
      auto [b, e] = segment(p);
      (void)b;
      for (int q = e - 1; q > p; --q)
        buf[static_cast<std::size_t>(q)] = buf[static_cast<std::size_t>(q - 1)];
    }
    buf[static_cast<std::size_t>(p)] = static_cast<char>(c);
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
    changed = true;
  }

  // "." in a number: what stands before the point is right-aligned in
  // front of it, and the cursor goes to the first decimal.
  void jump_to_decimals() {
    std::string whole;
    for (int p = 0; p < point; ++p) whole += buf[static_cast<std::size_t>(p)];
    whole = text::trim(whole);
    if (static_cast<int>(whole.size()) > point)
      whole.erase(0, whole.size() - static_cast<std::size_t>(point));
    std::string aligned = std::string(static_cast<std::size_t>(point) - whole.size(), ' ') + whole;
    for (int p = 0; p < point; ++p)
      buf[static_cast<std::size_t>(p)] = aligned[static_cast<std::size_t>(p)];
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

// "dd.mm.yy" with each part possibly short ("1 .3 .85"): the date, or
// false if it cannot be one. All blank is the empty date. The year is
// 19yy, except that a date edited without changing its two year digits
// stays in the century of was.
bool parse_date(std::string_view s, Date& out, Date was) {
  if (s.find_first_not_of(" .") == std::string_view::npos) {
    out = Date();
    return true;
  }
  std::string norm;
  for (int part = 0; part < 3; ++part) {
    std::string p = text::trim(s.substr(static_cast<std::size_t>(part) * 3, 2));
    if (p.empty() || !std::all_of(p.begin(), p.end(),
                                  [](char c) { return is_digit(static_cast<unsigned char>(c)); }))
      return false;
    if (p.size() == 1) p = "0" + p;
    norm += p;
    if (part < 2) norm += '.';
  }
  bool ok = false;
  out = Date::from_dmy(norm, &ok);
  if (!was.empty()) {
    int yy = std::atoi(norm.c_str() + 6);
    if (was.year() % 100 == yy) {
      out = Date::from_ymd(was.year(), std::atoi(norm.c_str() + 3), std::atoi(norm.c_str()));
      ok = !out.empty();
    }
  }
  return ok;
}

}  // namespace

Form::Form(Screen& screen, Keyboard& keyboard) : screen_(screen), keyboard_(keyboard) {}

Form::Edit Form::layout(const Field& f) const {
  Edit e;
  FieldShape shape = f.binding->shape();
  Value v = f.binding->get();
  Picture pic = parse_picture(f.picture);
  e.kind = shape.type;
  e.upper = pic.upper && e.kind == 'C';

  auto set_template = [&](const std::string& t) {
    e.width = static_cast<int>(t.size());
    e.tmpl.assign(t.size(), kLiteral);
    e.lit = t;
    for (std::size_t i = 0; i < t.size(); ++i)
      if (template_char(t[i])) e.tmpl[i] = t[i];
  };

  switch (e.kind) {
    case 'N': {
      if (!pic.tmpl.empty()) {
        set_template(pic.tmpl);
        std::size_t dot = pic.tmpl.find('.');
        e.point = dot == std::string::npos ? -1 : static_cast<int>(dot);
        e.decimals = e.point < 0 ? 0 : e.width - e.point - 1;
      } else {
        int w = shape.width > 0 ? shape.width : 10;
        int d = std::clamp(shape.decimals, 0, std::max(0, w - 2));
        std::string t(static_cast<std::size_t>(w), '#');
        if (d > 0) t[static_cast<std::size_t>(w - d - 1)] = '.';
        set_template(t);
        e.decimals = d;
        e.point = d > 0 ? w - d - 1 : -1;
      }
      if (!v.is_number())
        e.buf.assign(static_cast<std::size_t>(e.width), ' ');
      else if (!pic.tmpl.empty())
        e.buf = format_picture(v, f.picture);  // with the picture's separators
      else
        e.buf = text::format_number(v.number(), e.width, e.decimals);
      if (static_cast<int>(e.buf.size()) != e.width)
        e.buf = text::pad(e.buf, static_cast<std::size_t>(e.width));
      if (e.point >= 0 && e.buf[static_cast<std::size_t>(e.point)] == ' ')
        e.buf[static_cast<std::size_t>(e.point)] = '.';
      break;
    }
    case 'D':
      set_template("99.99.99");
      e.buf = v.is_date() ? v.date().dmy() : "  .  .  ";
      break;
    case 'L':
      set_template("L");
      e.buf = v.is_logical() ? (v.logical() ? "T" : "F") : " ";
      break;
    default: {
      e.kind = 'C';
      std::string s = v.is_text() ? v.text() : std::string();
      if (!pic.tmpl.empty())
        set_template(pic.tmpl);
      else
        set_template(std::string(static_cast<std::size_t>(std::max(0, shape.width)), 'X'));
      e.buf.assign(static_cast<std::size_t>(e.width), ' ');
      for (int p = 0; p < e.width; ++p) {
        auto i = static_cast<std::size_t>(p);
        if (!e.editable(p))
          e.buf[i] = e.lit[i];
        else if (i < s.size()) {
          unsigned char c = static_cast<unsigned char>(s[i]);
          if (e.upper || e.tmpl[i] == '!') c = upper_char(c);
          e.buf[i] = static_cast<char>(c);
        }
      }
      break;
    }
  }
  e.pos = e.first();
  return e;
}

void Form::show(const Field& f, const Edit& e) {
  int col = f.col + (switches.delimiters ? 1 : 0);
  if (f.row < 0 || f.row >= kRows) return;
  Page& page = screen_.page(0);
  for (int p = 0; p < e.width; ++p) {
    int c = col + p;
    if (c < 0 || c >= kCols) continue;
    std::size_t at = static_cast<std::size_t>(f.row * kCols * 2 + c * 2);
    page[at] = static_cast<uint8_t>(e.buf[static_cast<std::size_t>(p)]);
    page[at + 1] = f.attr;
  }
  screen_.touch();
}

void Form::bell() {
  if (switches.bell) keyboard_.terminal().bell();
}

void Form::show_insert() {
  if (switches.scoreboard)
    screen_.say(0, 60, insert_ ? std::string_view("Ins") : std::string_view("   "));
}

void Form::get(int row, int col, std::unique_ptr<Binding> binding, std::string picture) {
  Field f{row, col, std::move(binding), std::move(picture)};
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

  enum class Leave { Stay, Back, Forward, End, Abandon };
  std::size_t i = 0;
  while (i < fields.size()) {
    Field& f = fields[i];
    Edit e = layout(f);
    show(f, e);
    Leave leave = Leave::Stay;
    while (leave == Leave::Stay) {
      int col = f.col + (switches.delimiters ? 1 : 0);
      screen_.set_cursor(f.row, col + std::clamp(e.pos, 0, std::max(0, e.width - 1)));
      Key k = keyboard_.next();
      // Only a number's very first key may clear it; moving first keeps it.
      bool was_fresh = e.fresh;
      if (k.code != key::kIns) e.fresh = false;
      switch (k.code) {
        case key::kEnter:
        case key::kDown:
        case key::kTab:
          leave = Leave::Forward;
          break;
        case key::kUp:
          if (i > 0) leave = Leave::Back;
          break;
        case key::kPgUp:
        case key::kPgDn:
        case key::kCtrlW:
          leave = Leave::End;
          break;
        case key::kEsc:
          if (switches.escape) leave = Leave::Abandon;
          break;
        case key::kIns:
          insert_ = !insert_;
          show_insert();
          break;
        case key::kLeft:
          if (int p = e.prev(e.pos); p >= 0) e.pos = p;
          break;
        case key::kRight:
          if (int p = e.next(e.pos); p < e.width) e.pos = p;
          break;
        case key::kHome:
          e.pos = e.first();
          break;
        case key::kEnd: {
          int p = e.last();
          while (p >= 0 && e.buf[static_cast<std::size_t>(p)] == ' ') p = e.prev(p);
          int after = p < 0 ? e.first() : e.next(p);
          e.pos = after < e.width ? after : std::max(e.last(), 0);
          break;
        }
        case key::kBackspace:
          if (int p = e.prev(e.pos); p >= 0) {
            e.erase(p);
            e.pos = p;
            show(f, e);
          }
          break;
        case key::kDel:
          if (e.pos < e.width) {
            e.erase(e.pos);
            show(f, e);
          }
          break;
        default: {
          if (k.code < 32 || k.code > 255) break;  // other keys mean nothing here
          auto c = static_cast<unsigned char>(k.code);
          if (e.kind == 'N' && was_fresh &&
              (is_digit(c) || c == '-' || c == '+' || c == '.' || c == ' ')) {
            e.clear_editable();
            e.pos = e.first();
          }
          if (e.kind == 'N' && c == '.' && e.point >= 0) {
            e.jump_to_decimals();
            show(f, e);
            break;
          }
          if (e.pos >= e.width) {
            if (switches.confirm)
              bell();
            else
              leave = Leave::Forward;
            break;
          }
          unsigned char in = e.accept(c, e.pos);
          if (!in) {
            bell();
            break;
          }
          e.put(e.pos, in, insert_);
          e.pos = e.next(e.pos);
          show(f, e);
          if (e.pos >= e.width && !switches.confirm) leave = Leave::Forward;
          break;
        }
      }
      if (leave == Leave::Stay || leave == Leave::Abandon || !e.changed) continue;
      // Leaving an edited field: store it, or refuse and stay.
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
          Date d;
          Value was = f.binding->get();
          ok = parse_date(e.buf, d, was.is_date() ? was.date() : Date());
          if (ok) v = Value(d);
          break;
        }
        case 'L': {
          unsigned char c = static_cast<unsigned char>(e.buf[0]);
          v = Value(c == 'T' || c == 'J' || c == 'Y');
          break;
        }
        default:
          v = Value(e.buf);
          break;
      }
      if (!ok) {
        bell();
        if (e.pos >= e.width) e.pos = std::max(e.last(), 0);
        leave = Leave::Stay;
        continue;
      }
      f.binding->set(v);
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

}  // namespace kw
