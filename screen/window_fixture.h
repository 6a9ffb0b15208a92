// Set-up shared by the tests of the message window, the help window and
// the index sets: a runtime over a temporary directory and a headless
// terminal that lets a test look at the screen while a key is awaited.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/terminal/terminal.h"

namespace kw::testing {

// A headless terminal that runs on_read before each key is handed out,
// i.e. while the program waits with its window on the screen.
class ProbeTerminal : public HeadlessTerminal {
 public:
  Key read_key() override {
    if (on_read && pending() > 0) on_read();
    return HeadlessTerminal::read_key();
  }
  std::function<void()> on_read;
};

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("kw_win_" + std::to_string(rd()) + "_" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A table file with the given fields and records (values as text for C
// fields, numbers parsed for N fields), written through a spare work area.
inline void make_table(Runtime& rt, const std::string& name, const std::vector<FieldInfo>& fields,
                       const std::vector<std::vector<std::string>>& records) {
  Tables::create(rt.tables.dir() / (name + ".DBF"), fields);
  const int was = rt.tables.current();
  rt.tables.select(250);
  rt.tables.use(name);
  for (const auto& rec : records) {
    rt.tables.append_blank();
    for (std::size_t i = 0; i < rec.size() && i < fields.size(); ++i) {
      if (fields[i].type == 'N')
        rt.tables.replace(fields[i].name, Value(std::stod(rec[i])));
      else
        rt.tables.replace(fields[i].name, Value(rec[i]));
    }
  }
  rt.tables.close();
  rt.tables.select(was);
}

// n text fields FELD1..FELDn of the given width.
inline std::vector<FieldInfo> text_fields(int n, int width) {
  std::vector<FieldInfo> f;
  for (int i = 1; i <= n; ++i) f.push_back({"FELD" + std::to_string(i), 'C', width, 0});
  return f;
}

// Every byte of page 0 set to a pattern that no window draws: characters
// and attributes differ from cell to cell.
inline void fill_pattern(Screen& screen) {
  Page& p = screen.page(0);
  for (int i = 0; i < kPageBytes; ++i)
    p[i] = static_cast<uint8_t>(i % 2 == 0 ? 'A' + (i / 2) % 58 : 0x10 + (i / 2) % 0xE0);
  screen.touch();
}

struct Harness {
  TempDir dir;
  ProbeTerminal term;
  std::unique_ptr<Runtime> rt = std::make_unique<Runtime>(dir.path(), term);
};

}  // namespace kw::testing
