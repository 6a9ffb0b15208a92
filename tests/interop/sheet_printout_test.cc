// Letters and labels on today's paper, read back from the PDF: labels in
// the cells of a sheet (pdfinfo for the sheets, pdftotext -bbox for every
// word, mutool for the first line of each label), beside gLabels printing
// the same addresses on the same template; letters in the address field of
// DIN 5008 forms A and B, beside KOMA-Script setting the same address.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "runtime/printer/pdf.h"
#include "runtime/printer/sheet.h"
#include "tests/support/program_fixture.h"
#include "tests/support/run.h"

namespace kw {
namespace {

using testing::ProgramTest;
using testing::TableWriter;

constexpr int kF10 = key::fn(10);
constexpr int kEnter = key::kEnter;
// PDF coordinates are in points, 72 to the inch, so 5 mm become 5 * 72 / 25.4 = 14.17 points.
constexpr double kMm = 72.0 / 25.4;

// Keeps only what the tool wrote. A failed run shows up as missing pages or lines, so callers
// check sizes before they index into the result.
std::string output_of(const std::string& command) { return testing::run_command(command).out; }

bool have(const char* tool) { return testing::command_succeeds(std::string("command -v ") + tool); }

// Reads the number after name=" from position `at` on; atof stops at the closing quote. The
// attribute must occur at or after `at`, since a search that finds nothing is not handled, and the
// search does not stop at the end of the element.
double attr(const std::string& s, std::size_t at, const char* name) {
  const std::string key = std::string(name) + "=\"";
  return std::atof(s.c_str() + s.find(key, at) + key.size());
}

// The words of every page as pdftotext places them (points from the top left).
struct Word {
  double x0, y0, x1, y1;
  std::string text;
};
// A page without words still gets its empty entry, so the index into the result is the page number
// less one.
std::vector<std::vector<Word>> words(const std::filesystem::path& pdf) {
  const std::string xml = output_of("pdftotext -bbox '" + pdf.string() + "' -");
  std::vector<std::vector<Word>> pages;
  for (std::size_t i = 0; (i = xml.find('<', i)) != std::string::npos; ++i) {
    // The blank after the tag name belongs to the comparison: it keeps longer names that merely
    // begin with "page" from opening a page.
    if (xml.compare(i, 6, "<page ") == 0) pages.emplace_back();
    if (xml.compare(i, 6, "<word ") != 0 || pages.empty()) continue;
    // The text runs from the end of the opening tag to the closing one and is taken as it stands,
    // with XML entities left undecoded.
    const std::size_t gt = xml.find('>', i), end = xml.find("</word>", gt);
    pages.back().push_back({attr(xml, i, "xMin"), attr(xml, i, "yMin"), attr(xml, i, "xMax"),
                            attr(xml, i, "yMax"), xml.substr(gt + 1, end - gt - 1)});
  }
  return pages;
}

// The printed lines of every page as mutool sees them: the baseline and the
// left edge of the first character that is not a blank, and the text.
struct TextLine {
  double x, baseline;
  std::string text;
};
// Builds lines from single characters in the order mutool reports them, so the order of the lines
// is the order of the page's content, not necessarily from top to bottom.
std::vector<std::vector<TextLine>> text_lines(const std::filesystem::path& pdf) {
  const std::string xml = output_of("mutool draw -F stext -o - '" + pdf.string() + "' 2>/dev/null");
  std::vector<std::vector<TextLine>> pages;
  for (std::size_t i = 0; (i = xml.find('<', i)) != std::string::npos; ++i) {
    if (xml.compare(i, 6, "<page ") == 0) pages.emplace_back();
    if (xml.compare(i, 6, "<char ") != 0 || pages.empty()) continue;
    const double x = attr(xml, i, "x"), y = attr(xml, i, "y");
    // The 3 is the length of c=", so `c` stands on the first character of the value.
    const std::size_t c = xml.find("c=\"", i) + 3;
    std::string ch = xml.substr(c, xml.find('"', c) - c);
    // Of the named entities only &amp; is turned back; the others would stay in the text as
    // written.
    if (ch == "&amp;") ch = "&";
    if (ch.rfind("&#x", 0) == 0) {  // a character past ASCII, as UTF-8
      std::string utf8;
      // Skips the three characters "&#x" and lets strtol stop at the semicolon: "&#xfc;" gives
      // 0xFC, which is appended as the two UTF-8 bytes of ü.
      text::append_utf8(utf8, static_cast<char32_t>(std::strtol(ch.c_str() + 3, nullptr, 16)));
      ch = utf8;
    }
    auto& lines = pages.back();
    // Only the line before is compared, with half a point of play. Labels side by side stay apart
    // when other baselines come between them; text on the same baseline in direct succession is
    // joined into one line.
    if (lines.empty() || std::fabs(lines.back().baseline - y) > 0.5) {
      // A blank may not begin a line, or x would be the edge of the indent instead of the first
      // visible character. Blanks further on are kept, as in "D   - 10001".
      if (ch == " ") continue;
      lines.push_back({x, y, ch});
    } else {
      lines.back().text += ch;
    }
  }
  return pages;
}

class SheetPrintout : public ProgramTest {
 protected:
  // A skip in SetUp keeps the test body from running, so no test has to ask for these three tools
  // again.
  void SetUp() override {
    for (const char* tool : {"pdftotext", "pdfinfo", "mutool"})
      if (!have(tool)) GTEST_SKIP() << tool << " fehlt (poppler-utils, mupdf-tools)";
  }
  // The variables belong to the whole process: a sheet or first cell left set here would change
  // the printout of the next test.
  void TearDown() override {
    for (const char* v : {"KONTAKTWART_ETIKETTEN", "KONTAKTWART_ERSTES_ETIKETT",
                          "KONTAKTWART_DRUCKVERSATZ", "KONTAKTWART_BRIEFFORM"})
      ::unsetenv(v);
  }

  // The names tell the labels apart, not the numbers: IDNR ends in i % 10, so records 1 and 11
  // both get 000001. Odd records are "Herrn", even ones "Frau", and the postcode is 10000 + i; the
  // tests rely on all three.
  void addresses(int n, const std::string& name2 = "Vorname") {
    TableWriter t(dir(), "AUSWERT");
    for (int i = 1; i <= n; ++i)
      t.append()
          .set("IDNR", Value(std::string(5, '0') + std::to_string(i % 10)))
          .set("NAME1", Value(text::from_utf8("Müller-" + std::to_string(i))))
          .set("NAME2", Value(text::from_utf8(name2)))
          .set("STRASSE", Value(text::from_utf8("Straße " + std::to_string(i))))
          .set("LKZ", Value("D"))
          .set("PLZ", Value(std::to_string(10000 + i)))
          .set("ORT", Value(text::from_utf8("Köln")))
          .set("ANREDE1", Value(text::from_utf8(i % 2 ? "Herrn" : "Frau")));
  }

  // The printout as the program runs it, to druck.pdf; every screen drawn
  // meanwhile, as text.
  std::string print(void (*proc)(Runtime&), std::vector<int> ks) {
    HeadlessTerminal term;
    // All keys are queued before the program starts, so `ks` must answer the prompts in the order
    // in which they come.
    for (int k : ks) term.push(k);
    Runtime r(dir(), term, make_print_sink(dir(), "druck.pdf"));
    register_program(r);
    r.screen.clear();
    r.form.clear();
    COPYRI(r);
    SOFTREC(r);
    INIT(r);
    DATINIT(r);
    // Recording begins only after the start-up calls, so their screens are not in the text
    // returned.
    term.record_draws();
    proc(r);
    r.tables.close_all();
    std::string seen;
    for (const auto& d : term.recorded())
      for (const std::string& row : testing::screen_rows(d.page)) seen += row + "\n";
    return seen;
  }
  std::filesystem::path pdf() { return dir() / "druck.pdf"; }
  int pages() {
    const std::string info = output_of("pdfinfo '" + pdf().string() + "'");
    // The 6 is the length of "Pages:"; atoi passes over the blanks before the number.
    return std::atoi(info.c_str() + info.find("Pages:") + 6);
  }
};

// Labels 1.. of the selection, from cell `first` (0-based) on: every word
// inside its cell's margins, each label in the cell after the one before.
void expect_labels_in_cells(const std::vector<std::vector<Word>>& pages, const LabelSheet& sheet,
                            std::size_t first, int labels, double dx = 0, double dy = 0) {
  const double tol = 0.3 * kMm;
  std::map<std::string, std::pair<std::size_t, std::size_t>> where;  // "Müller-n," -> page, cell
  for (std::size_t p = 0; p < pages.size(); ++p)
    for (const Word& w : pages[p]) {
      // The number of cells stands for "in no cell" until the search below finds one.
      std::size_t cell = sheet.cells.size();
      // The word's top left corner decides. The lower bounds are inclusive and the upper ones
      // exclusive, so a word on an edge shared by two cells is not counted in both.
      for (std::size_t c = 0; c < sheet.cells.size(); ++c)
        if (w.x0 >= sheet.cells[c].x + dx && w.x0 < sheet.cells[c].x + dx + sheet.cell_w &&
            w.y0 >= sheet.cells[c].y + dy && w.y0 < sheet.cells[c].y + dy + sheet.cell_h)
          cell = c;
      // A failed ASSERT leaves only this helper; the test that called it goes on.
      ASSERT_LT(cell, sheet.cells.size()) << w.text << " outside every cell, page " << p + 1;
      const auto& c = sheet.cells[cell];
      // The text must keep 5 mm from the left and right edges of the cell and 3 mm from the top
      // and bottom, give or take 0.3 mm. The printing offset moves the cells along with their
      // margins.
      EXPECT_GE(w.x0, c.x + dx + 5 * kMm - tol) << w.text;
      EXPECT_GE(w.y0, c.y + dy + 3 * kMm - tol) << w.text;
      EXPECT_LE(w.x1, c.x + dx + sheet.cell_w - 5 * kMm + tol) << w.text;
      EXPECT_LE(w.y1, c.y + dy + sheet.cell_h - 3 * kMm + tol) << w.text;
      // Words end at blanks, so "Müller-1, Vorname" is found under "Müller-1,", comma included;
      // the lookup below has to add it.
      if (w.text.rfind("Müller-", 0) == 0) where[w.text] = {p, cell};
    }
  for (int i = 1; i <= labels; ++i) {
    // Cells are counted on across sheets. With 24 cells and first = 3, label 22 has slot 24, which
    // is page 1, cell 0: the first cell of the second sheet.
    const std::size_t slot = first + static_cast<std::size_t>(i - 1);
    const auto it = where.find("Müller-" + std::to_string(i) + ",");
    ASSERT_NE(it, where.end()) << "label " << i;
    EXPECT_EQ(it->second, std::make_pair(slot / sheet.cells.size(), slot % sheet.cells.size()))
        << "label " << i;
  }
}

TEST_F(SheetPrintout, LabelsFromCellFourOnAGlabelsSheetInTheSelectionsOrder) {
  const SheetChoice choice = find_label_sheet("Zweckform 3475");
  if (!choice.sheet) GTEST_SKIP() << "glabels-data fehlt: " << choice.error;
  // The template's own numbers (zweckform-iso-templates.xml, in points).
  const LabelSheet& s = *choice.sheet;
  ASSERT_EQ(s.cells.size(), 24u);
  // Cells run row by row from the left: cell 4 is column 1 of row 1, at x = 198.570 and y = 12.566
  // + 102.121 = 114.687.
  for (std::size_t i = 0; i < s.cells.size(); ++i) {
    EXPECT_NEAR(s.cells[i].x, 0 + (i % 3) * 198.570, 0.3 * kMm) << i;
    EXPECT_NEAR(s.cells[i].y, 12.566 + (i / 3) * 102.121, 0.3 * kMm) << i;
  }
  addresses(30);
  ::setenv("KONTAKTWART_ETIKETTEN", "zweckform 3475", 1);
  ::setenv("KONTAKTWART_ERSTES_ETIKETT", "4", 1);
  print(ETIDRUCK, {kF10, kEnter, kEnter, kEnter});
  // Three cells passed over and 30 labels make 33 places, more than the 24 of one sheet.
  EXPECT_EQ(pages(), 2);
  const auto w = words(pdf());
  ASSERT_EQ(w.size(), 2u);
  // The setting counts cells from 1, the helper from 0, hence 3 for the fourth cell.
  expect_labels_in_cells(w, s, 3, 30);
  // Each label whole: its five lines in the order the label has them.
  const auto lines = text_lines(pdf());
  ASSERT_GE(lines[0].size(), 4u);
  EXPECT_EQ(lines[0][0].text, "Herrn");
  EXPECT_EQ(lines[0][1].text, "Müller-1, Vorname");
  EXPECT_EQ(lines[0][2].text, "Straße 1");
  // Eleven characters reach just to the end of the postcode; the town is not compared here.
  EXPECT_EQ(lines[0][3].text.substr(0, 11), "D   - 10001");
}

TEST_F(SheetPrintout, BuiltInSheetPlacesCellsAsPublishedAndMovesByTheOffset) {
  // Avery L7160 as the maker gives it: 3 x 7 of 63.5 x 38.1 mm, margins
  // 7.21 mm and 15.15 mm, pitch 66.04 mm across.
  const LabelSheet& s = builtin_label_sheets()[2];
  // The sheet is picked by its place in the list, so a changed order has to stop the test before
  // other measures are compared.
  ASSERT_EQ(s.name, "Avery L7160");
  for (std::size_t i = 0; i < s.cells.size(); ++i) {
    EXPECT_NEAR(s.cells[i].x / kMm, 7.21 + (i % 3) * 66.04, 0.3);
    EXPECT_NEAR(s.cells[i].y / kMm, 15.15 + (i / 3) * 38.1, 0.3);
  }
  PagePlacement place;
  place.sheet = s;
  place.offset_x = 1.5 * kMm;
  // Positions count from the top left, so a negative offset moves the print up.
  place.offset_y = -0.5 * kMm;
  Printer p(make_pdf_sink(pdf(), "druck.pdf", place));
  p.set_job_kind(JobKind::Labels);
  // 21 cells to a sheet: labels 22 to 25 must go to the first four cells of a second one.
  for (int i = 1; i <= 25; ++i) {
    p.line("");
    p.line("");
    p.cell_begins();
    p.line("  Herrn");
    // The printer is given CP437 bytes, here 0x81 for ü, while the PDF is read back as UTF-8.
    p.line("  M\x81ller-" + std::to_string(i) + ", Hans");
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the "e" after \xE1 would become part of the number.
    p.line(
        "  Stra\xE1"
        "e 1");
    p.line("");
    p.line("  D   - 50667 K\x94ln");
    p.line("");
    p.break_point();
  }
  p.end_job();
  EXPECT_EQ(p.job_error(), "");
  EXPECT_EQ(p.cut_lines(), 0);
  EXPECT_EQ(pages(), 2);
  expect_labels_in_cells(words(pdf()), s, 0, 25, 1.5 * kMm, -0.5 * kMm);
}

TEST_F(SheetPrintout, LinesTooLongForTheCellAreCutAndCounted) {
  // 70 mm less the margins leaves 23 columns: the name line is longer.
  addresses(3, "Maximiliane-Antonia");
  ::setenv("KONTAKTWART_ETIKETTEN", "Zweckform 3474", 1);
  const auto seen = print(ETIDRUCK, {kF10, kEnter, kEnter, kEnter, kEnter});
  // One line per address: "Müller-1, Maximiliane-Antonia" has 29 characters for 23 columns, the
  // other lines fit.
  EXPECT_NE(seen.find("3 Zeilen waren zu lang"), std::string::npos) << seen;
  // "Antonia" would begin only at column 23, so no cut line can hold it whole.
  for (const auto& page : words(pdf()))
    for (const Word& w : page) EXPECT_EQ(w.text.find("Antonia"), std::string::npos) << w.text;
}

TEST_F(SheetPrintout, UnknownAndAmbiguousSheetsAreNamedAndNothingIsPrinted) {
  EXPECT_NE(find_label_sheet("Zweckform 9999").error.find("Zweckform 3475"), std::string::npos);
  const SheetChoice both = find_label_sheet("3651");
  // That two brands share the number 3651 is known only from the gLabels templates, so this part
  // depends on their being installed.
  if (std::filesystem::exists(kGlabelsTemplates)) {
    EXPECT_FALSE(both.sheet);
    EXPECT_NE(both.error.find("Avery"), std::string::npos) << both.error;
    EXPECT_NE(both.error.find("Zweckform"), std::string::npos) << both.error;
    EXPECT_TRUE(find_label_sheet("3475").sheet) << "a part only one brand has";
  }
  addresses(2);
  ::setenv("KONTAKTWART_ETIKETTEN", "Zweckform 9999", 1);
  const auto seen = print(ETIDRUCK, {kF10, kEnter});
  EXPECT_NE(seen.find("KONTAKTWART_ETIKETTEN: unbekannter"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Zweckform 3475"), std::string::npos) << "the known sheets named";
  // The refusal must come before the output file is made: not even an empty PDF may remain.
  EXPECT_FALSE(std::filesystem::exists(pdf()));
}

// The same address set by KOMA-Script's letter class for the form.
std::vector<TextLine> koma_address(const std::filesystem::path& dir, char form) {
  const std::filesystem::path tex = dir / (std::string("koma") + form + ".tex");
  // The unnamed stream is closed at the end of this statement, so the whole source is on disk
  // before pdflatex reads it. The \mbox{} keeps the empty row between street and town.
  std::ofstream(tex) << "\\documentclass[DIN5008" << form << "]{scrlttr2}\n"
                     << "\\usepackage[T1]{fontenc}\\usepackage[utf8]{inputenc}"
                        "\\usepackage{lmodern}\n"
                        "\\begin{document}\\begin{letter}{Herrn\\\\M\xC3\xBCller-1, Vorname\\\\"
                        "Stra\xC3\x9F"
                        "e 1\\\\\\mbox{}\\\\D - 10001 K\xC3\xB6ln}\\opening{}"
                        "\\end{letter}\\end{document}\n";
  // pdflatex writes its PDF into the current directory, hence the cd; nonstopmode keeps an error
  // in the source from waiting for input.
  output_of("cd '" + dir.string() + "' && pdflatex -interaction=nonstopmode '" + tex.string() +
            "' >/dev/null 2>&1");
  auto pages = text_lines(dir / (std::string("koma") + form + ".pdf"));
  // A failed TeX run gives an empty list, which the caller's check for four lines reports.
  if (pages.empty()) return {};
  // The empty row prints no characters, so the five rows of the address come back as four lines.
  std::vector<TextLine> out(pages[0].begin(),
                            pages[0].begin() + std::min<std::size_t>(4, pages[0].size()));
  return out;
}

TEST_F(SheetPrintout, LetterAddressInTheWindowOfFormAAndFormBBesideKomaScript) {
  if (!have("pdflatex") ||
      !std::filesystem::exists("/usr/share/texlive/texmf-dist/tex/latex/koma-script"))
    GTEST_SKIP() << "KOMA-Script fehlt (texlive-latex-recommended)";
  addresses(1);
  for (char form : {'A', 'B'}) {
    SCOPED_TRACE(std::string("Form ") + form);
    ::setenv("KONTAKTWART_BRIEFFORM", std::string(1, form).c_str(), 1);
    // Without this, form B could be checked against the PDF left by form A.
    std::filesystem::remove(pdf());
    print(BOGDRUCK, {kF10, kF10, kEnter, kEnter, kEnter});
    const auto ours = text_lines(pdf());
    ASSERT_FALSE(ours.empty());
    const auto peer = koma_address(dir(), form);
    ASSERT_EQ(peer.size(), 4u);
    ASSERT_GE(ours[0].size(), 4u);
    // The address field: 85 x 45 mm, 20 mm from the left, 27 or 45 mm from the top.
    const double top = (form == 'A' ? 27 : 45) * kMm;
    for (std::size_t i = 0; i < 4; ++i) {
      // The country line is spaced differently on the two sides, "D   - 10001" and "D - 10001", so
      // only the text before the first blank is compared. A line without a blank, such as "Herrn",
      // is taken whole.
      auto first_word = [](const std::string& t) { return t.substr(0, t.find(' ')); };
      EXPECT_EQ(first_word(ours[0][i].text), first_word(peer[i].text));
      EXPECT_NEAR(ours[0][i].baseline, peer[i].baseline, 1 * kMm) << ours[0][i].text;
      EXPECT_NEAR(ours[0][i].x, peer[i].x, 1 * kMm) << ours[0][i].text;
      // For form A the baselines must lie between 30 and 72 mm from the top, for form B between 48
      // and 90 mm.
      EXPECT_GT(ours[0][i].baseline, top + 3 * kMm);
      EXPECT_LT(ours[0][i].baseline, top + 45 * kMm);
      EXPECT_GE(ours[0][i].x, 20 * kMm);
    }
    const auto page_words = words(pdf());
    ASSERT_FALSE(page_words.empty());
    for (const Word& w : page_words[0]) {
      // Covers everything that begins above the field's lower edge, also what stands above the
      // field; it must end by 20 + 85 = 105 mm from the left.
      if (w.y0 < top + 45 * kMm) {
        EXPECT_LE(w.x1, 105 * kMm) << w.text;
      }
    }
  }
}

TEST_F(SheetPrintout, GlabelsPutsTheFirstLineOfEachLabelWhereWeDo) {
  if (!have("glabels-3-batch")) GTEST_SKIP() << "glabels-3-batch fehlt (Paket glabels)";
  const SheetChoice choice = find_label_sheet("Zweckform 3475");
  ASSERT_TRUE(choice.sheet) << choice.error;
  // Six labels fill two rows of three, so both the step across and the step down are compared.
  addresses(6);
  ::setenv("KONTAKTWART_ETIKETTEN", "Zweckform 3475", 1);
  print(ETIDRUCK, {kF10, kEnter, '0', kEnter, kEnter});  // no left margin
  // gLabels: one text object 5 mm and 3 mm into the cell (less its own
  // inner margin of 3 points), the same font, from a CSV of the addresses.
  const std::filesystem::path csv = dir() / "adressen.csv", doc = dir() / "etiketten.glabels";
  {
    // The block closes the stream, so the CSV is complete before gLabels reads it. The name is
    // quoted because it contains a comma, and the header line supplies the field names used in the
    // document.
    std::ofstream c(csv);
    c << "ANREDE,NAME\n";
    for (int i = 1; i <= 6; ++i)
      c << (i % 2 ? "Herrn" : "Frau") << ",\"M\xC3\xBCller-" << i << ", Vorname\"\n";
  }
  // The document carries the template's measures itself, the same ones the first test expects of
  // our sheet.
  std::ofstream(doc)
      << "<?xml version=\"1.0\"?>\n<Glabels-document xmlns=\"http://glabels.org/xmlns/3.0/\">\n"
         "<Template brand=\"Zweckform\" part=\"3475\" size=\"A4\" description=\"x\">"
         "<Meta category=\"label\"/><Label-rectangle id=\"0\" width=\"198.570pt\" "
         "height=\"102.121pt\" round=\"0pt\" x_waste=\"0pt\" y_waste=\"0pt\"><Markup-margin "
         "size=\"0pt\"/><Layout nx=\"3\" ny=\"8\" x0=\"0pt\" y0=\"12.566pt\" dx=\"198.570pt\" "
         "dy=\"102.121pt\"/></Label-rectangle></Template>\n"
         "<Objects id=\"0\" rotate=\"False\"><Object-text x=\"11.173pt\" y=\"8.504pt\" "
         "w=\"180pt\" h=\"80pt\" justify=\"Left\" valign=\"Top\" auto_shrink=\"False\" a0=\"1\" "
         "a1=\"0\" a2=\"0\" a3=\"1\" a4=\"0\" a5=\"0\"><Span font_family=\"DejaVu Sans Mono\" "
         "font_size=\"12\" font_weight=\"Regular\" font_italic=\"False\" color=\"0xff\" "
         "line_spacing=\"1\"><Field name=\"ANREDE\"/><NL/><Field name=\"NAME\"/></Span>"
         "</Object-text></Objects>\n<Merge type=\"Text/Comma/Line1Keys\" src=\""
      << csv.string() << "\"/>\n</Glabels-document>\n";
  const std::filesystem::path peer_pdf = dir() / "glabels.pdf";
  output_of("glabels-3-batch -o '" + peer_pdf.string() + "' '" + doc.string() + "' 2>&1");
  const auto peer = text_lines(peer_pdf), ours = text_lines(pdf());
  ASSERT_FALSE(peer.empty()) << "glabels-3-batch wrote nothing";
  ASSERT_FALSE(ours.empty());
  // Only the salutations are compared. The match is exact, so each must have come back as a line
  // of its own.
  std::vector<TextLine> peer_first, our_first;
  for (const auto& l : peer[0])
    if (l.text == "Herrn" || l.text == "Frau") peer_first.push_back(l);
  for (const auto& l : ours[0])
    if (l.text == "Herrn" || l.text == "Frau") our_first.push_back(l);
  ASSERT_EQ(peer_first.size(), 6u);
  ASSERT_EQ(our_first.size(), 6u);
  // Orders by row, then from left to right. Baselines less than a point apart count as one row:
  // 24.0 and 24.4 are decided by x. Rows lie about 102 points apart, so the tolerance cannot mix
  // them.
  auto by_place = [](const TextLine& a, const TextLine& b) {
    return a.baseline < b.baseline - 1 || (a.baseline < b.baseline + 1 && a.x < b.x);
  };
  // The two programs may write their labels in different orders; sorting pairs them by place on
  // the sheet.
  std::sort(peer_first.begin(), peer_first.end(), by_place);
  std::sort(our_first.begin(), our_first.end(), by_place);
  for (std::size_t i = 0; i < 6; ++i) {
    // Salutations alternate from label to label, so two neighbours exchanged would show here even
    // with every position right.
    EXPECT_EQ(our_first[i].text, peer_first[i].text) << i;
    EXPECT_NEAR(our_first[i].x, peer_first[i].x, 1 * kMm) << i;
    EXPECT_NEAR(our_first[i].baseline, peer_first[i].baseline, 1 * kMm) << i;
  }
}

}  // namespace
}  // namespace kw
