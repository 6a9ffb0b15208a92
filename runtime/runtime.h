// One run of the program: screen, keyboard, forms, printer, work areas,
// variables and procedures. Passed by reference to every procedure; a test
// builds its own over a temporary directory and a headless terminal.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/form/form.h"
#include "runtime/keyboard/keyboard.h"
#include "runtime/printer/printer.h"
#include "runtime/procs/procs.h"
#include "runtime/screen/screen.h"
#include "runtime/table/tables.h"
#include "runtime/terminal/display.h"
#include "runtime/terminal/terminal.h"
#include "runtime/vars/vars.h"

namespace kw {

struct Runtime {
  // dir: where the tables are and DRUCKER.TXT goes. sink: the printer
  // (nullptr: from KONTAKTWART_DRUCKER, else DRUCKER.TXT in dir). fs: the
  // files of the tables (nullptr: the real ones; tests hand in failing ones).
  Runtime(std::filesystem::path dir, Terminal& terminal, std::unique_ptr<PrintSink> sink = nullptr,
          std::shared_ptr<FileSystem> fs = nullptr);

  Terminal& terminal;
  Screen screen;
  Display display;
  Keyboard keyboard;
  Form form;
  Printer printer;
  Output out;
  Tables tables;
  Vars vars;
  Procs procs;
  // While above 0, the program's notice of rebuilt index files waits, so
  // that a procedure opening index files in steps tells about them once.
  int rebuilt_notice_holds = 0;

  // Input field on a variable. A number variable is edited in width and
  // decimals (-1: its remembered shape); a text one in its length; a date
  // as dd.mm.yy.
  void get_var(int row, int col, const VarName& name, std::string picture = {}, int width = -1,
               int decimals = -1);
  // Input field on a field of the current record of the current work area
  // (the record current when the field is stored).
  void get_field(int row, int col, std::string_view field, std::string picture = {});
  // The same for a date variable or field holding a date of kind.
  void get_var(int row, int col, const VarName& name, DateKind kind, std::string picture = {});
  void get_field(int row, int col, std::string_view field, DateKind kind, std::string picture = {});

  // A name as an expression: a field of the current table wins over a
  // variable of the same name.
  Value value(std::string_view name) const;

  void call(std::string_view procedure) { procs.call(*this, procedure); }
};

}  // namespace kw
