/*
 * Turns positioned CP437 text into UTF-8 for a sink while tracking the print head. Text and head
 * movements pass through emit, which opens a job at its first byte and drops the rest after a
 * failure. end_job closes the job and clears that state for the next.
 */
#include "runtime/printer/printer.h"

#include "runtime/text/text.h"

namespace kw {

std::string printer_utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 4);
  for (unsigned char c : cp437) {
    if ((c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\f')
      out += static_cast<char>(c);
    else
      text::append_utf8(out, text::kGlyph[c]);
  }
  return out;
}

Printer::Printer(std::unique_ptr<PrintSink> sink) : sink_(std::move(sink)) {}

void Printer::report(std::string message) {
  failed_ = true;
  job_error_ = message;
  if (error_) error_(message);
}

// After a failure the rest of the job is dropped; the head is still tracked
// so that positions stay right when the next job gets through.
void Printer::emit(std::string_view cp437) {
  if (failed_ || cp437.empty()) return;
  if (!in_job_) {
    in_job_ = true;
    // Cleared before the write, so an error from the first byte stays.
    job_error_.clear();
  }
  if (!sink_->write(printer_utf8(cp437))) {
    std::string why = sink_->failure();
    report("Drucker nicht erreichbar: " +
           (why.empty() ? std::string("Schreiben fehlgeschlagen") : why));
  }
}

void Printer::say(int row, int col, std::string_view cp437) {
  std::string out;
  // From row 3 to row 1: FF CR, then one CR LF.
  if (row < row_) {
    out += "\f\r";
    row_ = col_ = 0;
  }
  while (row > row_) {
    out += "\r\n";
    ++row_;
    col_ = 0;
  }
  if (col < col_) {
    out += '\r';
    col_ = 0;
  }
  if (col > col_) {
    out.append(static_cast<std::size_t>(col - col_), ' ');
    col_ = col;
  }
  out += cp437;
  // One CP437 byte is one column, though its UTF-8 glyph may take several bytes.
  col_ += static_cast<int>(cp437.size());
  emit(out);
}

void Printer::line(std::string_view cp437) {
  std::string out = "\r\n";
  out += cp437;
  ++row_;
  col_ = static_cast<int>(cp437.size());
  emit(out);
}

void Printer::text(std::string_view cp437) {
  col_ += static_cast<int>(cp437.size());
  emit(cp437);
}

void Printer::eject() {
  emit("\f\r");
  row_ = col_ = 0;
}

void Printer::break_point() {
  if (!failed_ && in_job_) sink_->break_point();
}

void Printer::cell_begins() {
  // Unlike break_point, passed on even before the job's first byte.
  if (!failed_) sink_->cell_begins();
}

void Printer::end_job() {
  // Remembered so a failure emit has reported is not told twice.
  bool was_failed = failed_;
  sink_->end_job();
  if (!was_failed) {
    std::string why = sink_->failure();
    if (!why.empty()) report("Drucker nicht erreichbar: " + why);
  }
  // Must follow report, which sets it.
  failed_ = false;
  in_job_ = false;
}

}  // namespace kw
