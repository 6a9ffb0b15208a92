// The printer and the output device. The printer is a sink: by default the
// file DRUCKER.TXT in the current directory, appended to; or what
// KONTAKTWART_DRUCKER names: a file path, or "|command" to pipe each print
// job to a command. Printed text goes out as UTF-8 (CR, LF and FF as they
// are). A sink that fails never throws: the printer tells its error hook
// once per job, drops the rest of that job, and the program goes on; a
// printout asks job_error() whether its job got through.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/file.h"
#include "runtime/screen/screen.h"
#include "runtime/value.h"

namespace kw {

// While a print command keeps the program waiting (it does not end, or
// takes no more bytes): asked about every 100 ms once the wait has lasted
// a moment, with done false; true stops the command. Asked once more with
// done true when such a wait is over, to take down what it showed.
using PrintWaitHook = std::function<bool(bool done)>;

// What a print job holds, for a sink that places its pages on paper:
// letters go into the window of an envelope, labels onto a sheet of labels.
enum class JobKind { Text, Letter, Labels };

class PrintSink {
 public:
  virtual ~PrintSink() = default;
  // Only a sink that runs a command waits.
  virtual void set_wait_hook(PrintWaitHook) {}
  virtual bool write(std::string_view utf8) = 0;  // false: could not
  virtual void end_job() = 0;                     // flush; a pipe is closed
  // The printout may go on on a new sheet here (between two labels or
  // entries); only a sink that makes its own pages uses it.
  virtual void break_point() {}
  // The jobs from now on are of this kind (until told another).
  virtual void job_kind(JobKind) {}
  // A label begins with the next line: a sink with a sheet of labels puts
  // what follows, up to the next break point, into the next cell.
  virtual void cell_begins() {}
  // Lines of the job just ended that did not fit their cell and were cut.
  virtual int cut_lines() const { return 0; }
  // Why jobs of this kind cannot be placed as the settings ask (German,
  // naming the setting); empty when they can.
  virtual std::string setting_error(JobKind) const { return {}; }
  // Why the last write or end_job of this job failed, in German and naming
  // the sink ("DRUCKER.TXT: Datenträger voll"); empty when nothing failed.
  virtual std::string failure() const { return {}; }
};

// The sink for a KONTAKTWART_DRUCKER value: "" is DRUCKER.TXT in dir, a
// path is a file (relative to dir), appended to; "|command" runs
// /bin/sh -c command in dir for each job with the job on its standard input
// (its own output discarded, so the screen stays intact; a non-zero exit
// status counts as a failure), in a process group of its own: a command
// stopped through the wait hook gets SIGTERM, its whole group SIGKILL 2 s
// later, and the job counts as failed (not confirmed); a path ending in ".pdf" is a PDF file of
// A4 pages, replaced by each job. Files and pipes open at a job's first byte.
// The PDF file is written through fs.
std::unique_ptr<PrintSink> make_print_sink(const std::filesystem::path& dir,
                                           std::string_view setting,
                                           std::shared_ptr<FileSystem> fs = posix_file_system());

// Printer text from CP437 to UTF-8: CR, LF and FF stay control bytes, every
// other byte becomes its glyph.
std::string printer_utf8(std::string_view cp437);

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
  // The printout may continue on a new sheet after the current line: told
  // after each label or entry of a printout without form feeds.
  void break_point();
  // The kind of the jobs that follow (a sink that only writes text ignores it).
  void set_job_kind(JobKind kind) { sink_->job_kind(kind); }
  // A label begins with the next line (see PrintSink::cell_begins).
  void cell_begins();
  // Lines of the job just ended that were cut at a label's edge.
  int cut_lines() const { return sink_->cut_lines(); }
  std::string setting_error(JobKind kind) const { return sink_->setting_error(kind); }
  void end_job();  // a printer that failed during the job is tried again next job
  // Why the current job, or the one just ended, did not reach the sink;
  // empty while it did. Cleared when the next job sends its first byte.
  const std::string& job_error() const { return job_error_; }
  int row() const { return row_; }
  int col() const { return col_; }
  // Told (once per job) when the sink cannot be written.
  void set_error_hook(std::function<void(const std::string&)> hook) { error_ = std::move(hook); }
  // Asked while a print command keeps the program waiting (PrintWaitHook).
  void set_wait_hook(PrintWaitHook hook) { sink_->set_wait_hook(std::move(hook)); }

 private:
  void emit(std::string_view cp437);
  void report(std::string message);
  std::unique_ptr<PrintSink> sink_;
  std::function<void(const std::string&)> error_;
  int row_ = 0, col_ = 0;
  bool failed_ = false;
  bool in_job_ = false;
  std::string job_error_;
};

// Where @SAY-style writes and line output go: the output device (screen
// or printer), the console switch and the print switch.
class Output {
 public:
  enum class Device { Screen, Printer };
  // Installs an error hook on the printer that shows its message in the
  // bottom row of the screen (replace it with set_error_hook for more).
  Output(Screen& screen, Printer& printer);
  // That hook again, after a caller that reports printer errors itself
  // had set its own.
  void show_printer_errors();

  void set_device(Device d);  // back to the screen ends the print job
  Device device() const { return device_; }
  void set_console(bool on) { console_ = on; }
  bool console() const { return console_; }
  void set_print(bool on);  // off while the device is the screen ends the job
  bool print() const { return print_; }

  // To the printer while the device is the printer, else to the screen.
  void say(int row, int col, std::string_view cp437);
  // Plain texts would otherwise be as close to a Value as to a text.
  void say(int row, int col, const char* cp437) { say(row, col, std::string_view(cp437)); }
  void say(int row, int col, const std::string& cp437) { say(row, col, std::string_view(cp437)); }
  void say(int row, int col, const Value& v);
  void say(int row, int col, const Value& v, std::string_view picture);
  void line(std::string_view cp437);  // screen if console on, printer if print on
  void text(std::string_view cp437);
  void eject();  // always the printer

 private:
  Screen& screen_;
  Printer& printer_;
  Device device_ = Device::Screen;
  bool console_ = true;
  bool print_ = false;
};

}  // namespace kw
