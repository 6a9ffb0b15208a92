/*
 * Joins the parts of one run: the constructor hands screen, display, keyboard, form and printer to
 * one another and installs the hooks between them. Input fields reach their data through a
 * Binding: get_var and get_field first check that the name exists, then give the form a VarBinding
 * or FieldBinding, which looks the value up again by name on each access. External routines are
 * called from here too, with pointers into the variables of the same Runtime.
 */
#include "runtime/runtime.h"

#include <cstdlib>

#include "runtime/file.h"
#include "runtime/text/text.h"

namespace kw {
namespace {

class VarBinding : public Binding {
 public:
  VarBinding(Vars& vars, VarName name, int width, int decimals)
      : vars_(vars), name_(std::move(name)), width_(width), decimals_(decimals) {}
  Value get() const override {
    const Value& v = vars_.get(name_);
    if (v.is_number()) return Value::number(v.number(), shape().width, shape().decimals);
    return v;
  }
  void set(const Value& v) override {
    // shape() reads the value still stored, so the old number's width and decimals carry over to
    // the new one unless fixed ones were given.
    if (v.is_number())
      vars_.set(name_, Value::number(v.number(), shape().width, shape().decimals));
    else
      vars_.set(name_, v);
  }
  FieldShape shape() const override {
    const Value& v = vars_.get(name_);
    switch (v.type()) {
      case Value::Type::Text:
        return {'C', static_cast<int>(v.text().size()), 0};
      case Value::Type::Number:
        // Each negative setting falls back by itself: width_ 6 and decimals_ -1 over a number
        // remembered with width 8 and 2 decimals give width 6 and 2 decimals.
        return {'N', width_ >= 0 ? width_ : v.width(), decimals_ >= 0 ? decimals_ : v.decimals()};
      case Value::Type::Date:
        return {'D', 8, 0};
      case Value::Type::Logical:
        return {'L', 1, 0};
    }
    return {};
  }

 private:
  Vars& vars_;
  VarName name_;
  int width_, decimals_;
};

class FieldBinding : public Binding {
 public:
  // Keeps the work area current at this moment, so the field can be read or stored later while
  // another area is selected.
  FieldBinding(Tables& tables, std::string field)
      : tables_(tables), area_(tables.current()), field_(std::move(field)) {}
  template <class F>
  auto in_area(F f) const {
    int was = tables_.current();
    tables_.select(area_);
    // The destructor selects the former area again even when f throws; otherwise the caller would
    // go on in the wrong work area.
    struct Back {
      Tables& t;
      int a;
      ~Back() { t.select(a); }
    } back{tables_, was};
    return f();
  }
  Value get() const override {
    return in_area([&] { return tables_.get(field_); });
  }
  void set(const Value& v) override {
    in_area([&] {
      tables_.replace(field_, v);
      return 0;
    });
  }
  FieldShape shape() const override {
    return in_area([&] {
      // field_pos is dereferenced without a test: get_field has asked has_field in this same area
      // before making the binding.
      auto info = tables_.field_info(*tables_.field_pos(field_));
      return FieldShape{info.type, info.width, info.decimals};
    });
  }

 private:
  Tables& tables_;
  int area_;
  std::string field_;
};

std::unique_ptr<PrintSink> default_sink(const std::filesystem::path& dir,
                                        std::shared_ptr<FileSystem> fs) {
  const char* env = std::getenv("KONTAKTWART_DRUCKER");
  return make_print_sink(dir, env ? env : "", std::move(fs));
}

}  // namespace

// Members are built in the order the struct declares them: the printer takes a copy of fs before
// tables moves it away, so tables must stay declared after printer.
Runtime::Runtime(std::filesystem::path dir, Terminal& term, std::unique_ptr<PrintSink> sink,
                 std::shared_ptr<FileSystem> fs)
    : terminal(term),
      display(term, screen),
      keyboard(term, display),
      form(screen, keyboard),
      printer(sink ? std::move(sink) : default_sink(dir, fs ? fs : posix_file_system())),
      out(screen, printer),
      tables(dir, fs ? std::move(fs) : posix_file_system()) {
  screen.set_change_hook([this] { display.tick(); });
  // A print command that keeps the program waiting: a line at the bottom,
  // and F8 stops it.
  printer.set_wait_hook([this, kept = std::optional<Page>()](bool done) mutable {
    // End of a wait: the page saved before the notice comes back, and kept is emptied so that the
    // next wait saves a fresh one.
    if (done) {
      if (kept) {
        screen.page(0) = *kept;
        screen.touch();
        display.flush();
      }
      kept.reset();
      return false;
    }
    // Only the first call of a wait saves the page and writes the notice; later calls just poll,
    // or the notice itself would be saved as the page.
    if (!kept) {
      kept = screen.page(0);
      screen.say(
          kRows - 1, 0,
          std::string_view(text::pad("Warte auf den Druckbefehl ... F8 = abbrechen", kCols)));
      display.flush();
    }
    std::optional<Key> k = terminal.poll_key();
    return k && k->code == key::fn(8);
  });
}

void Runtime::get_var(int row, int col, const VarName& name, std::string picture, int width,
                      int decimals) {
  vars.get(name);  // an unknown variable is an error now, not at the edit
  form.get(row, col, std::make_unique<VarBinding>(vars, name, width, decimals), std::move(picture));
}

void Runtime::get_field(int row, int col, std::string_view field, std::string picture) {
  if (!tables.has_field(field))
    throw TableError(tables.alias(), "Feld nicht vorhanden: " + text::upper(field));
  form.get(row, col, std::make_unique<FieldBinding>(tables, std::string(field)),
           std::move(picture));
}

void Runtime::get_var(int row, int col, const VarName& name, DateKind kind, std::string picture) {
  vars.get(name);
  form.get(row, col, std::make_unique<VarBinding>(vars, name, -1, -1), std::move(picture), kind);
}

void Runtime::get_field(int row, int col, std::string_view field, DateKind kind,
                        std::string picture) {
  if (!tables.has_field(field))
    throw TableError(tables.alias(), "Feld nicht vorhanden: " + text::upper(field));
  form.get(row, col, std::make_unique<FieldBinding>(tables, std::string(field)), std::move(picture),
           kind);
}

Value Runtime::value(std::string_view name) const {
  // is_open is asked first, so without an open table the name goes straight to the variables.
  if (tables.is_open() && tables.has_field(name)) return tables.get(name);
  return vars.get(Var(name));
}

// A Procs member, here because it reads the variables of the Runtime.
void Procs::call_external(Runtime& rt, std::string_view name,
                          const std::vector<VarName>& var_names) const {
  auto it = externals_.find(key_of(name));
  if (it == externals_.end()) throw ProcError("Externe Routine nicht vorhanden: " + key_of(name));
  std::vector<std::string*> args;
  // Each variable is checked before the routine starts, so an error here means it has not run at
  // all. The pointers lead to the variables' own texts: what the routine writes changes the
  // variable.
  for (const VarName& n : var_names) {
    const Value& v = rt.vars.get(n);
    if (!v.is_text()) throw VarError("Text erwartet in Variable " + n.str());
    args.push_back(const_cast<std::string*>(&v.text()));
  }
  it->second(rt, args);
}

}  // namespace kw
