// What the three printouts of the selection share: the count and the
// question before printing, the margins window of letters and labels, the
// switching between screen and printer, and the notice when the printer
// could not be reached.
#pragma once

#include <string>
#include <string_view>

#include "runtime/runtime.h"

namespace kw::printing {

// Bottom help lines of record n (HELP := n, HFENSTER).
void help_lines(Runtime& rt, int n);
// System message n (HELPNR := n, KOMMUN); true when F10 answered it.
bool message(Runtime& rt, int n);

// Opens AUSWERT in work area 1 and counts its records into the private
// AUS_END; shows message 9 when there are none, else message 10 with the
// count. True when the user asked for the printout with F10; otherwise
// the table is closed again.
bool ask_to_print(Runtime& rt);

// The margins window of letters and labels: the growing frame with its
// title, the labels "Oberer Rand: ", "Linker Rand: " and third_label, the
// help lines of record help, and the form edit of KOPF, RAND_Z and
// third_var. The window stays on the screen.
void margins_window(Runtime& rt, std::string_view third_label, std::string_view third_var,
                    int help);

// A margin or a number of lines as typed: below 0 counts as 0, and more
// than a sheet can take is cut to 999 (the field holds ten digits).
int lines_or_columns(Runtime& rt, std::string_view var);

// While it lives, line output goes to the printer only and the printout
// reports printer failures itself; at its end (also on an error) output is
// back on the screen and the printer's own error line is restored.
class PrinterOnly {
 public:
  explicit PrinterOnly(Runtime& rt);
  ~PrinterOnly();
  PrinterOnly(const PrinterOnly&) = delete;
  PrinterOnly& operator=(const PrinterOnly&) = delete;

  // Ends the print job and gives the screen back (console and device); the
  // job error, if any, is then known. False when the job did not reach the
  // printer: the notice has been shown and a key read.
  bool to_screen();
  void to_printer();
  // The job so far could not be written (known at once for a file that
  // cannot be opened; a command's exit only when the job ends).
  bool failed() const { return !rt_.printer.job_error().empty(); }

 private:
  Runtime& rt_;
  bool on_printer_ = false;
};

// The printer could not be reached: why (as the printer tells it) in the
// program's notice window, until a key is pressed.
void printer_failed(Runtime& rt, std::string_view why);

// Closes the table of work area 1.
void close_selection(Runtime& rt);

}  // namespace kw::printing
