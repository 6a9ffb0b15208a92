// Shared set-up of the program tests: a temporary directory with small
// tables of known contents, a headless terminal, a Runtime over both with
// every procedure registered, and helpers to push keys and read the screen.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "address/description.h"
#include "address/help.h"
#include "address/layout.h"
#include "address/m01.h"
#include "frame/frame.h"
#include "runtime/file.h"
#include "runtime/runtime.h"
#include "runtime/text/text.h"
#include "screen/windows.h"
#include "selection/selection.h"
#include "shell/index.h"
#include "startup/program.h"
#include "startup/startup.h"
#include "tests/support/files.h"
#include "tests/support/screen_expect.h"
#include "tests/support/temp_dir.h"

namespace kw::testing {

// Texts of the fixture's tables: record n says which record it is.
inline std::string help_line_upper(int n) { return "Hilfe " + std::to_string(n) + " oben"; }
inline std::string help_line_lower(int n) { return "Hilfe " + std::to_string(n) + " unten"; }
inline std::string message_line(int n, int line) {
  return "Meldung " + std::to_string(n) + " Zeile " + std::to_string(line);
}

// The notice box the program shows at the top left from its start on.
inline std::vector<std::string> notice_box() {
  return {
      "╔════════════════════════════════════════════╗",
      "║      (c) KONTAKTWART Datentechnik          ║",
      "║            K O N T A K T W A R T           ║",
      "║            Version 1.0                     ║",
      "║                                            ║",
      "║          Dieses Programm ist ein           ║",
      "║         lizenziertes Erzeugnis der         ║",
      "║         KONTAKTWART Datentechnik,          ║",
      "║                Musterstadt.                ║",
      "║          Alle Rechte vorbehalten.          ║",
      "╚════════════════════════════════════════════╝",
  };
}

// The frame a branch draws first: the notice box and the status box with
// the active and the previous branch (19 characters each), the rest blank.
inline std::vector<std::string> frame_screen(const std::string& active,
                                             const std::string& previous = " KEINER            ") {
  std::vector<std::string> rows = notice_box();
  rows.resize(kRows);
  return overlay(rows, 0, 57,
                 {
                     "╔═════════════════════╗",
                     "║ *** S T A T U S *** ║",
                     "║  AKTIVER ZWEIG   :  ║",
                     "║ " + active + " ║",
                     "║  VORIGER ZWEIG   :  ║",
                     "║ " + previous + " ║",
                     "╚═════════════════════╝",
                 });
}

// A headless terminal that runs on_read before each key is handed out, so a
// test can look at the screen while the program waits with a window open.
class ProbeTerminal : public HeadlessTerminal {
 public:
  Key read_key() override {
    if (on_read && pending() > 0) on_read();
    return HeadlessTerminal::read_key();
  }
  std::function<void()> on_read;
};

// Every byte of page 0 set to a pattern no window draws: characters and
// attributes differ from cell to cell, the 96 bytes behind the screen too.
inline void fill_pattern(Screen& screen) {
  Page& p = screen.page(0);
  for (int i = 0; i < kPageBytes; ++i)
    p[static_cast<size_t>(i)] =
        static_cast<uint8_t>(i % 2 == 0 ? 'A' + (i / 2) % 58 : 0x10 + (i / 2) % 0xE0);
  screen.touch();
}

// Writes records into a table file with a Tables of its own.
class TableWriter {
 public:
  // The address table is written with its seven index files open, so that
  // they stay current as the program finds them.
  TableWriter(const std::filesystem::path& dir, std::string_view file) : t_(dir) {
    t_.use(file);
    if (text::upper(std::string(file)) == "M01") {
      address::declare_m01_indexes(t_);
      t_.set_index(address::m01_index_files());
    }
  }
  ~TableWriter() { t_.close_all(); }
  TableWriter& append() {
    t_.append_blank();
    return *this;
  }
  TableWriter& set(std::string_view field, const Value& v) {
    t_.replace(field, v);
    return *this;
  }
  TableWriter& mark_deleted() {
    t_.delete_record();
    return *this;
  }
  Tables& tables() { return t_; }

 private:
  Tables t_;
};

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() { make_tables(); }
  ~ProgramTest() override { rt_.reset(); }  // the tables closed before the directory goes

  const std::filesystem::path& dir() const { return dir_; }

  // The Runtime, built on first use (so a test can change the tables before).
  Runtime& rt() {
    if (!rt_) {
      rt_ = std::make_unique<Runtime>(dir_, term_,
                                      sink_ ? std::move(sink_) : std::make_unique<NullSink>(), fs_);
      register_program(*rt_);
    }
    return *rt_;
  }
  // The printer of the Runtime, given before its first use (by default one
  // that swallows every byte), e.g. make_print_sink(dir(), "") for
  // DRUCKER.TXT in the temporary directory.
  void use_printer(std::unique_ptr<PrintSink> sink) { sink_ = std::move(sink); }
  // The files of the Runtime's tables, given before its first use (by
  // default the real ones), e.g. a testing::FaultFs.
  void use_file_system(std::shared_ptr<FileSystem> fs) { fs_ = std::move(fs); }
  HeadlessTerminal& term() { return term_; }
  ProbeTerminal& probe() { return term_; }

  // Steps 1 to 5 of the program run: notice box, reserved record, globals,
  // counters and start-up tables.
  void boot() {
    Runtime& r = rt();
    r.screen.clear();
    r.form.clear();
    COPYRI(r);
    SOFTREC(r);
    INIT(r);
    DATINIT(r);
  }

  // Runs a procedure that waits for keys; true when it returned by itself,
  // false when it was still waiting after the last pushed key.
  bool run(void (*proc)(Runtime&)) {
    try {
      proc(rt());
      return true;
    } catch (const KeysExhausted&) {
      return false;
    }
  }

  void keys(std::initializer_list<int> codes) {
    for (int c : codes) term_.push(c);
  }
  void keys(int code, int times) {
    for (int i = 0; i < times; ++i) term_.push(code);
  }

  std::string row(int r) { return rt().screen.row_utf8(r); }
  std::string text_at(int r, int c, int len) {
    return text::to_utf8(
        rt().screen.row_text(r).substr(static_cast<size_t>(c), static_cast<size_t>(len)));
  }
  // The row of column col that holds the selector mark, or -1.
  int mark_row(int col) {
    int found = -1;
    for (int r = 0; r < kRows; ++r)
      if (rt().screen.char_at(r, col) == 0x10) {
        if (found != -1) return -2;  // two marks
        found = r;
      }
    return found;
  }

  // a variable by its name as the test writes it
  double num(std::string_view var) { return rt().vars.number(Var(var)); }
  std::string str(std::string_view var) { return rt().vars.text(Var(var)); }

  // Table contents read with a Tables of the test's own (the program's
  // tables must be closed, or opened by this same Runtime no more).
  uint32_t reccount(std::string_view file) {
    Tables t(dir_);
    t.use(file);
    return t.reccount();
  }

  // The tables as the build delivers them (build/data) in place of the
  // fixture's own; false when they are not there.
  bool use_delivered_tables() {
    const std::filesystem::path from = std::filesystem::path(KW_BINARY_DIR) / "data";
    if (!std::filesystem::exists(from / "M01.DBF")) return false;
    for (const auto& e : std::filesystem::directory_iterator(from)) {
      const std::string ext = text::upper(e.path().extension().string());
      if (ext == ".DBF" || ext == ".NTX") {
        // with its time of last change, which the index files check
        std::filesystem::copy_file(e.path(), dir_ / e.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::last_write_time(dir_ / e.path().filename(),
                                         std::filesystem::last_write_time(e.path()));
      }
    }
    return true;
  }

  // The fixture's tables: as delivered in shape, with known texts.
  void make_tables() {
    Tables::create(dir_ / "M01.DBF", address::m01_fields());
    {
      Tables t(dir_);
      t.use("M01");
      for (const auto& k : address::description().indexes) t.index_on(k.field, k.file);
    }
    Tables::create(dir_ / "AUSWERT.DBF", address::auswert_fields());
    Tables::create(dir_ / "PARAMET.DBF", {{"NR1", 'N', 6, 0}, {"NR2", 'N', 6, 0}});
    TableWriter(dir_, "PARAMET").append().set("NR1", Value(0)).set("NR2", Value(0));

    Tables::create(dir_ / "HFENSTER.DBF", {{"NR1", 'C', 78, 0}, {"NR2", 'C', 78, 0}});
    {
      TableWriter w(dir_, "HFENSTER");
      for (int n = 1; n <= 29; ++n)
        w.append().set("NR1", Value(help_line_upper(n))).set("NR2", Value(help_line_lower(n)));
    }
    std::vector<FieldInfo> kommun;
    for (int i = 1; i <= 8; ++i) kommun.push_back({"FELD" + std::to_string(i), 'C', 44, 0});
    Tables::create(dir_ / "KOMMUN.DBF", kommun);
    {
      TableWriter w(dir_, "KOMMUN");
      for (int n = 1; n <= 14; ++n) {
        w.append();
        for (int i = 1; i <= 8; ++i) w.set("FELD" + std::to_string(i), Value(message_line(n, i)));
      }
    }
    std::vector<FieldInfo> help;
    for (int i = 1; i <= 12; ++i) help.push_back({"FELD" + std::to_string(i), 'C', 60, 0});
    Tables::create(dir_ / "HELP.DBF", help);
    {
      TableWriter w(dir_, "HELP");
      for (int n = 1; n <= 29; ++n)
        w.append().set("FELD1", Value("Hilfetext " + std::to_string(n)));
    }
  }

 private:
  class NullSink : public PrintSink {
   public:
    bool write(std::string_view) override { return true; }
    void end_job() override {}
  };
  TempDir tmp_{"kw-prog"};
  const std::filesystem::path dir_ = tmp_.path();
  ProbeTerminal term_;
  std::unique_ptr<PrintSink> sink_;
  std::shared_ptr<FileSystem> fs_;  // nullptr: the real files
  std::unique_ptr<Runtime> rt_;
};

}  // namespace kw::testing
