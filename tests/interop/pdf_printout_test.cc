// Letters, labels and the list of a small selection printed once to
// DRUCKER.TXT and once as a PDF: poppler's pdftotext gives the same text
// line for line (told the pitch of 10 characters to the inch, 7.2 points:
// by itself it guesses the width of a blank from the text and shortens
// long runs of blanks), pdfinfo shows A4 and the pages, and the labels and the
// list are broken between whole labels and entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/program_fixture.h"

namespace kw {
namespace {

using testing::ProgramTest;
using testing::read_bytes;
using testing::TableWriter;

constexpr int kF10 = key::fn(10);
constexpr int kEnter = key::kEnter;

std::string output_of(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0;
}

// Pages (at form feeds) of lines; each line without CR and trailing
// blanks, blank lines at a page's top and bottom and the indent all lines
// of a page share left off (pdftotext places a page's text from its left
// edge). A last empty page (after the last form feed) is none.
using Pages = std::vector<std::vector<std::string>>;
Pages pages(const std::string& text) {
  Pages out;
  std::vector<std::string> page;
  std::string line;
  auto end_line = [&] {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    page.push_back(line);
    line.clear();
  };
  auto end_page = [&] {
    end_line();
    while (!page.empty() && page.back().empty()) page.pop_back();
    std::size_t first = 0;
    while (first < page.size() && page[first].empty()) ++first;
    page.erase(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(first));
    std::size_t indent = std::string::npos;
    for (const auto& l : page)
      if (!l.empty()) indent = std::min(indent, l.find_first_not_of(' '));
    for (auto& l : page) l = l.empty() ? l : l.substr(indent);
    out.push_back(page);
    page.clear();
  };
  for (char c : text) {
    if (c == '\n')
      end_line();
    else if (c == '\f')
      end_page();
    else
      line += c;
  }
  end_page();
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::vector<std::string> non_blank(const Pages& p) {
  std::vector<std::string> out;
  for (const auto& page : p)
    for (const auto& l : page)
      if (!l.empty()) out.push_back(l);
  return out;
}

class PdfPrintout : public ProgramTest {
 protected:
  void SetUp() override {
    if (!have("pdftotext") || !have("pdfinfo"))
      GTEST_SKIP() << "pdftotext/pdfinfo fehlen (Debian-Paket poppler-utils)";
    TableWriter t(dir(), "AUSWERT");
    for (int i = 1; i <= 20; ++i) {
      const std::string n = std::to_string(i);
      t.append()
          .set("IDNR", Value(std::string(6 - n.size(), '0') + n))
          .set("NAME1", Value(text::from_utf8("Müller-" + n)))
          .set("NAME2", Value(text::from_utf8("Jörg")))
          .set("STRASSE", Value(text::from_utf8("Straße " + n)))
          .set("LKZ", Value("D"))
          .set("PLZ", Value("8033" + n))
          .set("ORT", Value(text::from_utf8("München")))
          .set("ANREDE1", Value(text::from_utf8(i % 2 ? "Herrn" : "Frau")))
          .set("ANREDE2", Value(text::from_utf8("Sehr geehrter Herr Müller-" + n + ",")))
          .set("GEBDAT", Value(Date::from_ymd(1960, 3, i)));
    }
  }

  // The printout run as the program runs it, to the printer setting.
  void print(void (*proc)(Runtime&), std::vector<int> ks, const std::string& setting) {
    HeadlessTerminal term;
    for (int k : ks) term.push(k);
    Runtime r(dir(), term, make_print_sink(dir(), setting));
    register_program(r);
    r.screen.clear();
    r.form.clear();
    COPYRI(r);
    SOFTREC(r);
    INIT(r);
    DATINIT(r);
    proc(r);
    r.tables.close_all();
  }

  // Both runs; the pages of DRUCKER.TXT and of the PDF.
  std::pair<Pages, Pages> both(void (*proc)(Runtime&), std::vector<int> ks) {
    print(proc, ks, "");
    print(proc, ks, "druck.pdf");
    const std::string pdf = (dir() / "druck.pdf").string();
    const std::string info = output_of("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    Pages from_pdf = pages(output_of("pdftotext -layout -fixed 7.2 '" + pdf + "' -"));
    EXPECT_NE(info.find("Pages:           " + std::to_string(from_pdf.size()) + "\n"),
              std::string::npos)
        << info;
    return {pages(read_bytes(dir() / "DRUCKER.TXT")), from_pdf};
  }
};

TEST_F(PdfPrintout, LettersOnePagePerFormFeedWithTheSameLines) {
  // Only the first three of the selection: the letters stop at the pause.
  auto [txt, pdf] = both(BOGDRUCK, {kF10, kF10, kEnter, kEnter, kEnter});
  ASSERT_EQ(txt.size(), 20u);
  ASSERT_EQ(pdf.size(), txt.size());
  // pdftotext guesses blank lines from the gaps and drops one of five;
  // the lines themselves, and their places, are compared instead.
  for (std::size_t p = 0; p < txt.size(); ++p)
    EXPECT_EQ(non_blank({pdf[p]}), non_blank({txt[p]})) << "page " << p + 1;
  // Row and column of every word on the first sheet, from the boxes
  // pdftotext reports, at 6 lines and 10 characters to the inch.
  const std::string boxes =
      output_of("pdftotext -bbox -f 1 -l 1 '" + (dir() / "druck.pdf").string() + "' -");
  std::vector<std::pair<long, long>> at;  // row, column from the first word
  double x0 = -1, y0 = -1;
  for (std::size_t i = 0; (i = boxes.find("<word xMin=\"", i)) != std::string::npos; ++i) {
    double x = std::atof(boxes.c_str() + i + 12);
    double y = std::atof(boxes.c_str() + boxes.find("yMin=\"", i) + 6);
    if (x0 < 0) x0 = x, y0 = y;
    at.emplace_back(std::lround((y - y0) / 12.0), std::lround((x - x0) / 7.2));
  }
  std::vector<std::pair<long, long>> want;
  const Pages raw = pages(read_bytes(dir() / "DRUCKER.TXT"));
  long first_row = -1;
  for (std::size_t r = 0; r < raw[0].size(); ++r)
    for (std::size_t c = 0; c < raw[0][r].size(); ++c)
      if (raw[0][r][c] != ' ' && (c == 0 || raw[0][r][c - 1] == ' ')) {
        if (first_row < 0) first_row = static_cast<long>(r);
        // columns in characters, not bytes
        long col = 0;
        for (std::size_t k = 0; k < c; ++k)
          col += (static_cast<unsigned char>(raw[0][r][k]) & 0xC0) != 0x80;
        want.emplace_back(static_cast<long>(r) - first_row, col);
      }
  EXPECT_EQ(at, want);
  EXPECT_EQ(pdf[0][0], "Herrn");
  EXPECT_EQ(pdf[0][1], "Müller-1, Jörg");
}

TEST_F(PdfPrintout, LabelsBrokenBetweenWholeLabels) {
  auto [txt, pdf] = both(ETIDRUCK, {kF10, kEnter, kEnter, kEnter});
  ASSERT_EQ(txt.size(), 1u) << "labels have no form feed";
  EXPECT_EQ(non_blank(pdf), non_blank(txt));
  // Nine lines a label: seven whole labels on a sheet of 67 lines.
  ASSERT_EQ(pdf.size(), 3u);
  for (std::size_t p = 0; p < pdf.size(); ++p) {
    EXPECT_TRUE(pdf[p].front() == "Herrn" || pdf[p].front() == "Frau")
        << "page " << p + 1 << " begins with a label";
    EXPECT_EQ(pdf[p].back().substr(0, 10), "D   - 8033")
        << "page " << p + 1 << " ends with a whole label";
  }
}

TEST_F(PdfPrintout, ListWithoutPageBreaksBrokenBetweenWholeEntries) {
  auto [txt, pdf] = both(LSTDRUCK, {kF10, 'n'});
  ASSERT_EQ(txt.size(), 1u);
  EXPECT_EQ(non_blank(pdf), non_blank(txt));
  // Four lines an entry after the first empty line: 16 on the first sheet.
  ASSERT_EQ(pdf.size(), 2u);
  EXPECT_EQ(pdf[1].front().substr(0, 6), "000017") << "the second sheet begins with an entry";
  EXPECT_EQ(pdf[0].size(), 16u * 4 - 1) << "16 whole entries on the first";
}

}  // namespace
}  // namespace kw
