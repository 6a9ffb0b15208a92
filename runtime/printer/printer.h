// The printer and the output device. The printer is a sink: by default the
// file DRUCKER.TXT in the current directory, appended to; or what
// KONTAKTWART_DRUCKER names: a file path, or "|command" to pipe each print
// job to a command. Printed text goes out as UTF-8.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/screen/screen.h"
#include "runtime/value.h"

namespace kw {

class PrintSink {
 public:
  virtual ~PrintSink() = default;
  virtual bool write(std::string_view utf8) = 0;  // false: could not
  virtual void end_job() = 0;                     // flush; a pipe is closed
};

// The sink for a KONTAKTWART_DRUCKER value ("" means DRUCKER.TXT in dir).
std::unique_ptr<PrintSink> make_print_sink(const std::filesystem::path& dir, std::string_view setting);

class Printer {
 public:
  explicit Printer(std::unique_ptr<PrintSink> sink);
  // Move the head to (row, col) and print text there: a row above the
  // current one first causes a form feed, rows advance by CR LF, columns by
  // blanks (CR first when moving left).
  void say(int row, int col, std::string_view cp437);
  void line(std::string_view cp437);  // CR LF, then the text
  void text(std::string_view cp437);  // the text alone
  void eject();                       // FF CR; row and column 0
  void end_job();
  int row() const { return row_; }
  int col() const { return col_; }
  // Told (once per job) when the sink cannot be written.
  void set_error_hook(std::function<void(const std::string&)> hook) { error_ = std::move(hook); }

 private:
  void emit(std::string_view cp437);
  std::unique_ptr<PrintSink> sink_;
  std::function<void(const std::string&)> error_;
  int row_ = 0, col_ = 0;
  bool failed_ = false;
};

// Where @SAY-style writes and line output go: the output device (screen
// or printer), the console switch and the print switch.
class Output {
 public:
  enum class Device { Screen, Printer };
  Output(Screen& screen, Printer& printer);

  void set_device(Device d);  // back to the screen ends the print job
  Device device() const { return device_; }
  void set_console(bool on) { console_ = on; }
  bool console() const { return console_; }
  void set_print(bool on);
  bool print() const { return print_; }

  void say(int row, int col, std::string_view cp437);
  void say(int row, int col, const Value& v);
  void say(int row, int col, const Value& v, std::string_view picture);
  void line(std::string_view cp437);  // screen if console on, printer if print on
  void text(std::string_view cp437);
  void eject();

 private:
  Screen& screen_;
  Printer& printer_;
  Device device_ = Device::Screen;
  bool console_ = true;
  bool print_ = false;
};

}  // namespace kw
