// The printer as a PDF file: the printed text laid out on A4 pages in a
// monospaced font at 10 characters and 6 lines to the inch, as on the
// continuous-form printers the printouts were made for. A form feed starts
// a new page; a page longer than A4 takes is broken at the last point the
// printout marked between two labels or entries, and, where it marked none,
// scaled to fit like a line too wide for the sheet. The file is written
// anew (into place: runtime/file_into_place.h) at the end of every print
// job and holds every job since the program started. Letters and labels may
// be placed for today's paper instead (window envelopes, sheets of labels).
#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/file_into_place.h"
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
// Inside a label's cell: the text's distance from the edges.
constexpr double kCellMarginX = 5 * kPointsPerMm, kCellMarginY = 3 * kPointsPerMm;
// Where the address block's first line stands with the start margins of a
// letter: line 11, column 8.
constexpr int kLetterLine = 10, kLetterColumn = 7;

// One printed line: its characters, each as UTF-8.
using Line = std::vector<std::string>;

class PdfSink : public PrintSink {
 public:
  PdfSink(std::filesystem::path path, std::string name, PagePlacement placement,
          std::shared_ptr<FileSystem> fs)
      : path_(std::move(path)),
        name_(std::move(name)),
        placement_(std::move(placement)),
        fs_(std::move(fs)) {}
  ~PdfSink() override { end_job(); }

  // The jobs are kept as text: the file is written anew at the end of each
  // job with every job of the run, so that a printout sent sheet by sheet
  // (a job a sheet) ends up whole in one file.
  bool write(std::string_view utf8) override {
    begin_job();
    jobs_.back().text += utf8;
    return true;
  }

  void job_kind(JobKind kind) override { kind_ = kind; }

  void cell_begins() override {
    begin_job();
    jobs_.back().cells.push_back(jobs_.back().text.size());
  }

  int cut_lines() const override { return cut_; }

  std::string setting_error(JobKind kind) const override {
    const std::string& why = kind == JobKind::Labels   ? placement_.sheet_error
                             : kind == JobKind::Letter ? placement_.letter_error
                                                       : std::string();
    return why.empty() ? why : text::from_utf8(why);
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
    if (std::string why = setting_error(jobs_.back().kind); !why.empty()) {
      failure_ = why;  // nothing of it is placed, the file stays as it was
      jobs_.pop_back();
      return;
    }
    if (!start()) return;
    cut_ = 0;
    for (const Job& j : jobs_) {
      if (j.kind == JobKind::Labels && placement_.sheet) {
        lay_labels(j, *placement_.sheet);
        continue;
      }
      kind_on_page_ = j.kind;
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
    const bool good = drawn && ok();
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    if (good && !file_->commit()) failure_ = text::from_utf8(file_->error());
    file_.reset();  // not committed: the file as it was
  }

  std::string failure() const override { return failure_; }

 private:
  struct Job {
    std::string text;                 // as the printer sent it
    std::vector<std::size_t> breaks;  // where the printout marked a possible new sheet
    std::vector<std::size_t> cells;   // where a label begins (with the next line)
    JobKind kind = JobKind::Text;
  };

  void begin_job() {
    if (in_job_) return;
    in_job_ = true;
    failure_.clear();
    jobs_.emplace_back();
    jobs_.back().kind = kind_;
  }

  // Text as lines of characters: CR to the line's start, LF to the next
  // line; a form feed has no place in a label and is left out.
  static std::vector<Line> lines_of(std::string_view utf8) {
    std::vector<Line> out(1);
    std::size_t col = 0;
    for (std::size_t i = 0; i < utf8.size();) {
      auto c = static_cast<unsigned char>(utf8[i]);
      std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
      std::string_view ch = utf8.substr(i, len);
      i += len;
      if (c == '\r') {
        col = 0;
      } else if (c == '\n') {
        out.emplace_back();
        col = 0;
      } else if (c != '\f') {
        Line& l = out.back();
        if (l.size() <= col) l.resize(col + 1, " ");
        l[col++] = std::string(ch);
      }
    }
    return out;
  }

  static std::size_t text_end(const Line& l) {
    std::size_t end = l.size();
    while (end > 0 && l[end - 1] == " ") --end;
    return end;
  }

  // Each label of the job into the next cell of the sheet, from the first
  // cell the settings name on the first sheet; what does not fit inside the
  // cell's margins is cut there and counted.
  void lay_labels(const Job& j, const LabelSheet& sheet) {
    cairo_set_font_size(cr_, font_size_);
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    const double usable_w = sheet.cell_w - 2 * kCellMarginX;
    const double usable_h = sheet.cell_h - 2 * kCellMarginY;
    const auto columns = static_cast<std::size_t>(std::max(0.0, usable_w / kCell + 1e-6));
    const auto rows = static_cast<std::size_t>(std::max(0.0, usable_h / kLine + 1e-6));
    std::size_t cell = placement_.first_cell < sheet.cells.size() ? placement_.first_cell : 0;
    bool page_open = false;
    for (std::size_t k = 0; k < j.cells.size(); ++k) {
      // The label runs to the break point after it (its gap and the next
      // label's top margin lie outside every cell).
      const std::size_t from = j.cells[k];
      std::size_t to = k + 1 < j.cells.size() ? j.cells[k + 1] : j.text.size();
      for (std::size_t b : j.breaks)
        if (b >= from && b < to) {
          to = b;
          break;
        }
      std::vector<Line> lines = lines_of(std::string_view(j.text).substr(from, to - from));
      lines.erase(lines.begin());  // the rest of the line the label began after
      while (!lines.empty() && text_end(lines.back()) == 0) lines.pop_back();
      if (cell == sheet.cells.size()) {
        cairo_show_page(cr_);
        ++pages_;
        cell = 0;
      }
      page_open = true;
      const double x = sheet.cells[cell].x + kCellMarginX + placement_.offset_x;
      const double y = sheet.cells[cell].y + kCellMarginY + placement_.offset_y;
      ++cell;
      cairo_set_source_rgb(cr_, 0, 0, 0);
      for (std::size_t r = 0; r < lines.size(); ++r) {
        std::size_t end = text_end(lines[r]);
        if (end == 0) continue;
        if (r >= rows || end > columns) ++cut_;
        if (r >= rows) continue;
        end = std::min(end, columns);
        std::string joined;
        for (std::size_t c = 0; c < end; ++c) joined += lines[r][c];
        cairo_move_to(cr_, x, y + static_cast<double>(r) * kLine + fe.ascent);
        cairo_show_text(cr_, joined.c_str());
      }
    }
    if (page_open || j.cells.empty()) {
      cairo_show_page(cr_);
      ++pages_;
    }
  }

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

  // Cairo's bytes into the file; a failed write stops the drawing.
  static cairo_status_t to_file(void* self, const unsigned char* data, unsigned int n) {
    FileIntoPlace& f = *static_cast<PdfSink*>(self)->file_;
    return f.write(std::string_view(reinterpret_cast<const char*>(data), n))
               ? CAIRO_STATUS_SUCCESS
               : CAIRO_STATUS_WRITE_ERROR;
  }

  bool start() {
    failure_.clear();
    file_ = std::make_unique<FileIntoPlace>(*fs_, path_, name_);
    if (!file_->open()) {
      failure_ = text::from_utf8(file_->error());
      file_.reset();
      return false;
    }
    surface_ = cairo_pdf_surface_create_for_stream(to_file, this, kPageW, kPageH);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
      failure_ = text::from_utf8(name_ + ": nicht anzulegen");
      file_.reset();
      cairo_surface_destroy(surface_);
      surface_ = nullptr;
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
      if (failure_.empty())
        failure_ =
            text::from_utf8(!file_->error().empty() ? file_->error() : name_ + ": Schreibfehler");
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
    cairo_set_font_size(cr_, font_size_);
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    double page_left = kLeft, page_top = kTop;
    if (kind_on_page_ == JobKind::Letter && scale == 1.0) {
      // The address block's first line onto the window's first line, if
      // the page's text then stays on the sheet.
      const LetterWindow w = letter_window(placement_.letter_form);
      const double l = w.left - kLetterColumn * kCell;
      const double t = w.baseline - fe.ascent - kLetterLine * kLine;
      std::size_t first = n, last = 0;
      for (std::size_t i = 0; i < n && i < lines_.size(); ++i)
        if (text_end(lines_[i]) > 0) first = std::min(first, i), last = i;
      if (first == n || (t + static_cast<double>(first) * kLine >= 0 &&
                         t + static_cast<double>(last + 1) * kLine <= kPageH &&
                         l + static_cast<double>(longest) * kCell <= kPageW))
        page_left = l, page_top = t;
    }
    cairo_save(cr_);
    cairo_translate(cr_, page_left, page_top);
    cairo_scale(cr_, scale, scale);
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

  std::filesystem::path path_;
  std::unique_ptr<FileIntoPlace> file_;
  std::string name_;
  PagePlacement placement_;
  std::shared_ptr<FileSystem> fs_;        // the file is written through it
  JobKind kind_ = JobKind::Text;          // of the jobs to come
  JobKind kind_on_page_ = JobKind::Text;  // of the job being set
  int cut_ = 0;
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
                                         PagePlacement placement, std::shared_ptr<FileSystem> fs) {
  return std::make_unique<PdfSink>(path, std::move(name), std::move(placement), std::move(fs));
}

std::string write_sheet_probe(const std::filesystem::path& path, const LabelSheet& sheet,
                              const PagePlacement& placement) {
  FileIntoPlace file(*posix_file_system(), path, path.string());
  if (!file.open()) return file.error();
  auto to_file = [](void* f, const unsigned char* data, unsigned int n) {
    return static_cast<FileIntoPlace*>(f)->write(
               std::string_view(reinterpret_cast<const char*>(data), n))
               ? CAIRO_STATUS_SUCCESS
               : CAIRO_STATUS_WRITE_ERROR;
  };
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(to_file, &file, sheet.paper_w, sheet.paper_h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_line_width(cr, 0.3);
  cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 10);
  for (std::size_t i = 0; i < sheet.cells.size(); ++i) {
    const double x = sheet.cells[i].x + placement.offset_x;
    const double y = sheet.cells[i].y + placement.offset_y;
    cairo_rectangle(cr, x, y, sheet.cell_w, sheet.cell_h);
    cairo_stroke(cr);
    // The text's corner, as labels are set.
    cairo_move_to(cr, x + kCellMarginX, y + kCellMarginY);
    cairo_rel_line_to(cr, 3 * kPointsPerMm, 0);
    cairo_move_to(cr, x + kCellMarginX, y + kCellMarginY);
    cairo_rel_line_to(cr, 0, 3 * kPointsPerMm);
    cairo_stroke(cr);
    const std::string label = std::to_string(i + 1);
    cairo_move_to(cr, x + kCellMarginX + 1.5 * kPointsPerMm, y + kCellMarginY + 4.5 * kPointsPerMm);
    cairo_show_text(cr, label.c_str());
  }
  cairo_move_to(cr, 20 * kPointsPerMm, sheet.paper_h - 4 * kPointsPerMm);
  cairo_show_text(cr, sheet.name.c_str());
  cairo_show_page(cr);
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const bool good = drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!good || !file.commit())
    return !file.error().empty() ? file.error() : path.string() + ": Schreibfehler";
  return {};
}

}  // namespace kw
