/*
 * Routes a program's output to screen or printer. Positioned say() goes to the one selected
 * device, while line() and text() follow two independent switches and may reach both or neither.
 */
#include "runtime/printer/printer.h"
#include "runtime/screen/format.h"
#include "runtime/text/text.h"

namespace kw {

Output::Output(Screen& screen, Printer& printer) : screen_(screen), printer_(printer) {
  show_printer_errors();
}

void Output::show_printer_errors() {
  // The hook keeps this object's address, so the object must stay in place while the printer can
  // report errors. Padding to the full width wipes a longer earlier message.
  printer_.set_error_hook([this](const std::string& message) {
    screen_.say(kRows - 1, 0, std::string_view(text::pad(message, kCols)));
  });
}

void Output::set_device(Device d) {
  if (device_ == Device::Printer && d == Device::Screen) printer_.end_job();
  device_ = d;
}

void Output::set_print(bool on) {
  // With the printer still selected as device, the job stays open for say().
  if (print_ && !on && device_ == Device::Screen) printer_.end_job();
  print_ = on;
}

void Output::say(int row, int col, std::string_view cp437) {
  if (device_ == Device::Printer)
    printer_.say(row, col, cp437);
  else
    screen_.say(row, col, cp437);
}

void Output::say(int row, int col, const Value& v) {
  if (device_ == Device::Printer)
    printer_.say(row, col, format_value(v));
  else
    screen_.say(row, col, v);
}

void Output::say(int row, int col, const Value& v, std::string_view picture) {
  if (device_ == Device::Printer)
    printer_.say(row, col, format_picture(v, picture));
  else
    screen_.say(row, col, v, picture);
}

void Output::line(std::string_view cp437) {
  if (console_) screen_.line(cp437);
  if (print_) printer_.line(cp437);
}

void Output::text(std::string_view cp437) {
  if (console_) screen_.text(cp437);
  if (print_) printer_.text(cp437);
}

void Output::eject() { printer_.eject(); }

}  // namespace kw
