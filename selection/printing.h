// What the three printouts of the selection share: the count and the
// question before printing, the margins window and the address block of
// letters and labels, the switching between screen and printer with the
// pause, and the notice when the printer could not be reached.
#pragma once

#include <string>
#include <string_view>

#include "runtime/runtime.h"
#include "selection/branch.h"

namespace kw::printing {

using branch::help_lines;
using branch::message;

// Opens AUSWERT in work area 1 and counts its records into the private
// AUS_END; shows message 9 when there are none, else message 10 with the
// count. True when the user asked for the printout with F10; otherwise
// the table is closed again.
bool ask_to_print(Runtime& rt);

// The margins of letters and labels as typed; below 0 counts as 0, and
// more than a sheet can take is cut to 999 (the fields hold ten digits).
struct Margins {
  int kopf;          // empty lines above the address block
  std::string rand;  // RAND: RAND_Z blanks before every printed text
  int gap;           // empty lines after the town line
};

// The margins window of letters and labels: KOPF, RAND_Z and the third
// variable (gap_var) with their start values, the growing frame with its
// title, the labels "Oberer Rand: ", "Linker Rand: " and gap_label, the
// help lines of record help, and the form edit of the three. The window
// stays on the screen.
Margins margins_window(Runtime& rt, int kopf, int rand_z, const Var& gap_var, int gap,
                       std::string_view gap_label, int help);

// The address block of letters and labels, each line after a line end:
// ANREDE1, the name, the street, an empty line, the town line.
void address_block(Runtime& rt, const std::string& rand);
// n line ends.
void empty_lines(Runtime& rt, int n);

// While it lives, line output goes to the printer only and the printout
// reports printer failures itself; at its end (also on an error) output is
// back on the screen and the printer's own error line is restored.
class PrinterOnly {
 public:
  // kind: what the printout's jobs hold, for a printer that places them on
  // today's paper (letters in a window, labels on a sheet).
  explicit PrinterOnly(Runtime& rt, JobKind kind = JobKind::Text);
  ~PrinterOnly();
  PrinterOnly(const PrinterOnly&) = delete;
  PrinterOnly& operator=(const PrinterOnly&) = delete;

  // Ends the print job and gives the screen back (console and device); the
  // job error, if any, is then known. False when the job did not reach the
  // printer: the notice has been shown and a key read.
  bool to_screen();
  void to_printer();
  // The pause after a sheet or a page: the job so far reaches the printer,
  // then message 12 over the help lines of record 27; true when F10 goes
  // on (output is on the printer again), false when printing ends.
  bool pause();
  // Gives the screen back at the end of the printout if a pause has not.
  void finish();
  // The job so far could not be written (known at once for a file that
  // cannot be opened; a command's exit only when the job ends).
  bool failed() const { return !rt_.printer.job_error().empty(); }

 private:
  Runtime& rt_;
  bool on_printer_ = false;
};

// A printer setting that rules out printing jobs of this kind: why, in the
// program's notice window until a key is pressed; true when there was one.
bool placement_refused(Runtime& rt, JobKind kind);

// After labels printed on a sheet: how many lines were cut at a label's
// edge, in the program's notice window until a key is pressed.
void labels_cut(Runtime& rt, int lines);

// The printer could not be reached: why (as the printer tells it) in the
// program's notice window, until a key is pressed.
void printer_failed(Runtime& rt, std::string_view why);

// Closes the table of work area 1.
void close_selection(Runtime& rt);

}  // namespace kw::printing
