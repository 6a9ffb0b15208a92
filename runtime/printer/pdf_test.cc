// The PDF printer read back with poppler: code page 437 drawn right, a
// page too long or too wide for A4 scaled with all of its text, each job
// adding its sheets, and a file that cannot be made told as the job's
// error.
#include "runtime/printer/pdf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/os_reason.h"
#include "runtime/printer/printer.h"
#include "runtime/text/text.h"
#include "tests/support/fault_fs.h"

namespace kw {
namespace {

std::string output_of(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

class PdfSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v pdftotext >/dev/null && command -v pdfinfo >/dev/null") != 0)
      GTEST_SKIP() << "pdftotext/pdfinfo fehlen (Debian-Paket poppler-utils)";
    dir_ = std::filesystem::temp_directory_path() / ("kw-pdf-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string text(const char* extra = "") {
    return output_of(std::string("pdftotext -layout -fixed 7.2 ") + extra + " '" +
                     (dir_ / "a.pdf").string() + "' -");
  }
  std::string info() { return output_of("pdfinfo '" + (dir_ / "a.pdf").string() + "'"); }
  std::filesystem::path dir_;
};

TEST_F(PdfSinkTest, Cp437DrawnRightAndOverlongPagesScaledWithAllTheirText) {
  Printer p(make_print_sink(dir_, "a.pdf"));
  p.line("\x84\x94\x81\xE1 \x8E\x99\x9A \xC9\xCD\xBB \xB0\xB1\xB2 \xF8");  // äöüß ÄÖÜ ╔═╗ ░▒▓ °
  p.eject();
  for (int i = 1; i <= 100; ++i) p.line("Zeile " + std::to_string(i));  // no marks: scaled
  p.eject();
  p.line(std::string(119, '-') + "|");  // wider than 80 columns
  p.end_job();
  EXPECT_EQ(p.job_error(), "");
  EXPECT_NE(info().find("Pages:           3\n"), std::string::npos) << info();
  const std::string all = output_of("pdftotext -layout '" + (dir_ / "a.pdf").string() + "' -");
  EXPECT_NE(all.find("äöüß ÄÖÜ ╔═╗ ░▒▓ °"), std::string::npos) << all;
  for (int i : {1, 67, 68, 100})
    EXPECT_NE(all.find("Zeile " + std::to_string(i) + "\n"), std::string::npos) << i;
  EXPECT_NE(all.find(std::string(119, '-') + "|"), std::string::npos) << all;
}

// Sheet by sheet (a job a sheet) the file grows by each job; a new run
// starts it anew.
TEST_F(PdfSinkTest, EachJobAddsItsSheetsAndAFailureIsTheJobsError) {
  {
    Printer old(make_print_sink(dir_, "a.pdf"));
    old.line("voriger Lauf");
    old.end_job();
  }
  Printer p(make_print_sink(dir_, "a.pdf"));
  p.line("erster Auftrag");
  p.end_job();
  EXPECT_NE(info().find("Pages:           1\n"), std::string::npos);
  p.line("zweiter Auftrag");
  p.end_job();
  const std::string t = text();
  ASSERT_NE(t.find("zweiter Auftrag"), std::string::npos) << t;
  EXPECT_LT(t.find("erster Auftrag"), t.find('\f')) << t;
  EXPECT_GT(t.find("zweiter Auftrag"), t.find('\f')) << t;
  EXPECT_EQ(t.find("voriger"), std::string::npos) << t;
  EXPECT_NE(info().find("Pages:           2\n"), std::string::npos);

  Printer bad(make_print_sink(dir_, "fehlt/b.pdf"));
  bad.line("x");
  bad.end_job();
  EXPECT_EQ(bad.job_error(),
            "Drucker nicht erreichbar: fehlt/b.pdf: Datei oder Verzeichnis nicht vorhanden");
  std::filesystem::create_directory(dir_ / "ordner.pdf");
  Printer folder(make_print_sink(dir_, "ordner.pdf"));
  folder.line("x");
  folder.end_job();
  EXPECT_EQ(folder.job_error(), "Drucker nicht erreichbar: ordner.pdf: ist ein Verzeichnis");
  std::filesystem::remove(dir_ / "ordner.pdf");
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename(), "a.pdf") << "no half file left";
}

// Written through the files it is given: a write or the rename failing is
// the job's error with its German reason, nothing is left beside, and the
// file of the job before stands.
TEST_F(PdfSinkTest, AFailedWriteOrRenameIsTheJobsErrorAndKeepsTheFileBefore) {
  {
    Printer p(make_print_sink(dir_, "a.pdf"));
    p.line("voriger Auftrag");
    p.end_job();
  }
  const std::string before = text();
  ASSERT_NE(before.find("voriger Auftrag"), std::string::npos);
  using Op = testing::FaultFs::Op;
  for (auto [op, err] : {std::pair{Op::Write, ENOSPC}, std::pair{Op::Rename, EACCES}}) {
    auto ffs = std::make_shared<testing::FaultFs>();
    ffs->fail(op, 1, err, true);
    Printer p(make_print_sink(dir_, "a.pdf", ffs));
    p.line("neuer Auftrag");
    p.end_job();
    const std::string said = text::to_utf8(p.job_error());
    EXPECT_EQ(said.rfind("Drucker nicht erreichbar: a.pdf: ", 0), 0u) << said;
    EXPECT_NE(said.find(os_reason(err)), std::string::npos) << said;
    EXPECT_EQ(text(), before);
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      EXPECT_EQ(e.path().filename(), "a.pdf") << "nothing left beside";
  }
}

// The file a link leads to is written, and keeps its mode.
TEST_F(PdfSinkTest, ThroughALinkToAFileThatKeepsItsMode) {
  {
    Printer first(make_print_sink(dir_, "echt.pdf"));
    first.line("vorher");
    first.end_job();
  }
  std::filesystem::permissions(dir_ / "echt.pdf", std::filesystem::perms(0600));
  std::filesystem::create_symlink("echt.pdf", dir_ / "link.pdf");
  Printer p(make_print_sink(dir_, "link.pdf"));
  p.line("durch den Link");
  p.end_job();
  EXPECT_EQ(p.job_error(), "");
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.pdf"));
  EXPECT_EQ(std::filesystem::status(dir_ / "echt.pdf").permissions(), std::filesystem::perms(0600));
  std::string out = output_of("pdftotext -layout " + (dir_ / "echt.pdf").string() + " -");
  EXPECT_NE(out.find("durch den Link"), std::string::npos) << out;
}

}  // namespace
}  // namespace kw
