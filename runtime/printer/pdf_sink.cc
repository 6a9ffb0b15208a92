// The printer as a PDF file: the printed text laid out on A4 pages in a
// monospaced font at 10 characters and 6 lines to the inch, as on the
// continuous-form printers the printouts were made for. A form feed starts
// a new page; a page longer than A4 takes is broken at the last point the
// printout marked between two labels or entries, and, where it marked none,
// scaled to fit like a line too wide for the sheet. The file is written
// anew (beside it, then renamed over it) at the end of every print job and
// holds every job since the program started.
#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/os_reason.h"
#include "runtime/printer/pdf.h"
#include "runtime/text/text.h"

namespace kw {
namespace {

constexpr double kPoint = 72.0;                      // per inch
constexpr double kPageW = 595.276, kPageH = 841.89;  // A4
constexpr double kCell = kPoint / 10, kLine = kPoint / 6;
// The text block in the middle of the sheet.
constexpr double kLeft = (kPageW - kPdfColumns * kCell) / 2;
constexpr double kTop = (kPageH - kPdfLines * kLine) / 2;

// One printed line: its characters, each as UTF-8.
using Line = std::vector<std::string>;

class PdfSink : public PrintSink {
 public:
  PdfSink(std::filesystem::path path, std::string name, std::shared_ptr<FileSystem> fs)
      : path_(std::move(path)), fs_(std::move(fs)), name_(std::move(name)) {}
  ~PdfSink() override { end_job(); }

  // The jobs are kept as text: the file is written anew at the end of each
  // job with every job of the run, so that a printout sent sheet by sheet
  // (a job a sheet) ends up whole in one file.
  bool write(std::string_view utf8) override {
    if (!in_job_) {
      in_job_ = true;
      failure_.clear();
      jobs_.emplace_back();
    }
    jobs_.back().text += utf8;
    return true;
  }

  void break_point() override {
    if (in_job_) jobs_.back().breaks.push_back(jobs_.back().text.size());
  }

  void end_job() override {
    if (!in_job_) {
      failure_.clear();
      return;
    }
    in_job_ = false;
    if (!start()) return;
    for (const Job& j : jobs_) {
      std::size_t at = 0;
      for (std::size_t b : j.breaks) {
        feed(std::string_view(j.text).substr(at, b - at));
        mark();
        at = b;
      }
      feed(std::string_view(j.text).substr(at));
      if (has_text()) emit_rest();
      breaks_.clear();
    }
    if (pages_ == 0) emit_page(0);  // a job without text: one empty sheet
    const bool drawn = ok();
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    bool good = drawn && ok() && write_errno_ == 0;
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    if (good && !out_->sync()) write_errno_ = errno, good = false;
    out_.reset();
    if (good && !fs_->rename(tmp_, path_)) write_errno_ = errno, good = false;
    if (!good) {
      if (write_errno_ != 0)
        failure_ =
            text::from_utf8(name_ + ": nicht zu schreiben (" + os_reason(write_errno_) + ")");
      fs_->remove(tmp_);
    }
  }

  std::string failure() const override { return failure_; }

 private:
  struct Job {
    std::string text;                 // as the printer sent it
    std::vector<std::size_t> breaks;  // where the printout marked a possible new sheet
  };

  void feed(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
      auto c = static_cast<unsigned char>(utf8[i]);
      std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
      std::string_view ch = utf8.substr(i, len);
      i += len;
      if (c == '\r') {
        col_ = 0;
      } else if (c == '\n') {
        ++row_;
        col_ = 0;
        if (row_ >= static_cast<int>(kPdfLines) * 10)
          emit_page(kPdfLines);  // no mark for far too long
        else if (row_ >= static_cast<int>(kPdfLines) && !breaks_.empty())
          break_page();
      } else if (c == '\f') {
        emit_rest();
      } else {
        put(ch);
      }
    }
  }

  void mark() {
    int next = row_ + 1;  // the line after the current one may start a page
    if (breaks_.empty() || breaks_.back() < next) breaks_.push_back(next);
  }

  bool start() {
    failure_.clear();
    tmp_ = path_;
    tmp_ += ".tmp" + std::to_string(::getpid());
    out_ = fs_->open(tmp_, FileSystem::Mode::Create);
    written_ = 0;
    write_errno_ = 0;
    if (!out_) {
      failure_ = text::from_utf8(name_ + ": nicht anzulegen");
      return false;
    }
    fs_->copy_mode(path_, tmp_);
    surface_ = cairo_pdf_surface_create_for_stream(&PdfSink::put, this, kPageW, kPageH);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
      failure_ = text::from_utf8(name_ + ": nicht anzulegen");
      cairo_surface_destroy(surface_);
      surface_ = nullptr;
      out_.reset();
      fs_->remove(tmp_);
      return false;
    }
    cr_ = cairo_create(surface_);
    cairo_select_font_face(cr_, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, 1.0);
    cairo_text_extents_t ext;
    cairo_text_extents(cr_, "M", &ext);
    font_size_ = ext.x_advance > 0 ? kCell / ext.x_advance : 12.0;
    lines_.clear();
    breaks_.clear();
    row_ = col_ = 0;
    pages_ = 0;
    return true;
  }

  bool ok() {
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS ||
        (cr_ && cairo_status(cr_) != CAIRO_STATUS_SUCCESS)) {
      if (failure_.empty()) failure_ = text::from_utf8(name_ + ": Schreibfehler");
      return false;
    }
    return true;
  }

  void put(std::string_view ch) {
    if (static_cast<int>(lines_.size()) <= row_) lines_.resize(static_cast<std::size_t>(row_) + 1);
    Line& l = lines_[static_cast<std::size_t>(row_)];
    if (static_cast<int>(l.size()) <= col_) l.resize(static_cast<std::size_t>(col_) + 1, " ");
    l[static_cast<std::size_t>(col_)] = std::string(ch);
    ++col_;
  }

  bool has_text() const { return !lines_.empty() || row_ > 0; }

  // A page from the lines up to the last marked break that fits.
  void break_page() {
    int at = 0;
    for (int b : breaks_)
      if (b <= static_cast<int>(kPdfLines) && b > 0) at = b;
    if (at == 0) at = static_cast<int>(kPdfLines);
    emit_page(static_cast<std::size_t>(at));
  }

  // The rest of the current page (a form feed or the end of the job).
  void emit_rest() {
    while (row_ > static_cast<int>(kPdfLines) && !breaks_.empty() &&
           breaks_.front() <= static_cast<int>(kPdfLines))
      break_page();
    emit_page(static_cast<std::size_t>(
        std::max(row_ + (col_ > 0 ? 1 : 0), static_cast<int>(lines_.size()))));
    row_ = col_ = 0;
  }

  // Lines 0..n-1 as one sheet; the rest moves up.
  void emit_page(std::size_t n) {
    std::size_t longest = 0;
    for (std::size_t i = 0; i < n && i < lines_.size(); ++i) {
      std::size_t end = lines_[i].size();
      while (end > 0 && lines_[i][end - 1] == " ") --end;  // trailing blanks print nothing
      longest = std::max(longest, end);
    }
    double scale = 1.0;
    if (n > kPdfLines)
      scale = std::min(scale, static_cast<double>(kPdfLines) / static_cast<double>(n));
    if (longest > kPdfColumns)
      scale = std::min(scale, static_cast<double>(kPdfColumns) / static_cast<double>(longest));
    cairo_save(cr_);
    cairo_translate(cr_, kLeft, kTop);
    cairo_scale(cr_, scale, scale);
    cairo_set_font_size(cr_, font_size_);
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    for (std::size_t i = 0; i < n && i < lines_.size(); ++i) {
      const Line& l = lines_[i];
      std::size_t end = l.size();
      while (end > 0 && l[end - 1] == " ") --end;
      // The whole line with its blanks: the font's advance is one cell, so
      // the columns stay exact and text readers see the blanks.
      std::string joined;
      for (std::size_t c = 0; c < end; ++c) joined += l[c];
      if (joined.empty()) continue;
      cairo_move_to(cr_, 0, static_cast<double>(i) * kLine + fe.ascent);
      cairo_show_text(cr_, joined.c_str());
    }
    cairo_restore(cr_);
    cairo_show_page(cr_);
    ++pages_;
    // what is left starts the next sheet
    const std::size_t moved = std::min(n, lines_.size());
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(moved));
    row_ = std::max(0, row_ - static_cast<int>(n));
    std::vector<int> left;
    for (int b : breaks_)
      if (b > static_cast<int>(n)) left.push_back(b - static_cast<int>(n));
    breaks_.swap(left);
  }

  // The PDF bytes cairo hands over, written on into the file beside.
  static cairo_status_t put(void* self, const unsigned char* data, unsigned int n) {
    auto* s = static_cast<PdfSink*>(self);
    if (s->write_errno_ != 0) return CAIRO_STATUS_WRITE_ERROR;
    if (!s->out_->write_at(s->written_, reinterpret_cast<const char*>(data), n)) {
      s->write_errno_ = errno != 0 ? errno : EIO;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    s->written_ += n;
    return CAIRO_STATUS_SUCCESS;
  }

  std::filesystem::path path_, tmp_;
  std::shared_ptr<FileSystem> fs_;
  std::unique_ptr<File> out_;
  uint64_t written_ = 0;
  int write_errno_ = 0;  // why the file beside could not be written
  std::string name_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  double font_size_ = 12.0;
  std::vector<Line> lines_;
  std::vector<int> breaks_;  // lines that may start a new sheet
  int row_ = 0, col_ = 0;
  int pages_ = 0;
  std::string failure_;
  std::vector<Job> jobs_;
  bool in_job_ = false;
};

}  // namespace

std::unique_ptr<PrintSink> make_pdf_sink(const std::filesystem::path& path, std::string name,
                                         std::shared_ptr<FileSystem> fs) {
  return std::make_unique<PdfSink>(path, std::move(name), std::move(fs));
}

}  // namespace kw
