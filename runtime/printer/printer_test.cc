#include "runtime/printer/printer.h"

#include <gtest/gtest.h>

#include "runtime/text/text.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

using namespace kw;
using namespace kw::literals;

namespace {

struct Record {
  std::string bytes;
  int jobs = 0;
};

// Remembers every byte; fails on demand, like a printer that is off.
class RecordingSink : public PrintSink {
 public:
  explicit RecordingSink(Record& r, bool fail = false) : r_(r), fail_(fail) {}
  bool write(std::string_view utf8) override {
    if (fail_) return false;
    r_.bytes += utf8;
    return true;
  }
  void end_job() override { ++r_.jobs; }
  std::string failure() const override { return fail_ ? "TEST: aus" : ""; }
  Record& r_;
  bool fail_;
};

using kw::testing::read_bytes;
using kw::testing::TempDir;

}  // namespace

TEST(Printer, HeadPositioningByteForByte) {
  Record r;
  Printer p(std::make_unique<RecordingSink>(r));
  struct Step {
    std::function<void()> act;
    std::string bytes;
    int row, col;
  };
  std::vector<Step> steps = {
      {[&] { p.say(2, 5, "ab"); }, "\r\n\r\n     ab", 2, 7},
      {[&] { p.say(2, 9, "c"); }, "  c", 2, 10},         // same row, to the right: blanks only
      {[&] { p.say(2, 10, "d"); }, "d", 2, 11},          // already there: nothing before the text
      {[&] { p.say(2, 3, "x"); }, "\r   x", 2, 4},       // left: CR first
      {[&] { p.say(3, 0, ""); }, "\r\n", 3, 0},          // empty text only moves the head
      {[&] { p.say(1, 2, "y"); }, "\f\r\r\n  y", 1, 3},  // a row above: form feed first
      {[&] { p.line("Zeile"); }, "\r\nZeile", 2, 5},
      {[&] { p.text("+"); }, "+", 2, 6},
      {[&] { p.line(""); }, "\r\n", 3, 0},
      {[&] { p.eject(); }, "\f\r", 0, 0},
      {[&] { p.say(0, 0, "z"); }, "z", 0, 1},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    r.bytes.clear();
    steps[i].act();
    EXPECT_EQ(r.bytes, steps[i].bytes) << "step " << i;
    EXPECT_EQ(p.row(), steps[i].row) << "step " << i;
    EXPECT_EQ(p.col(), steps[i].col) << "step " << i;
  }
}

TEST(Printer, TextGoesOutAsUtf8WithControlBytesKept) {
  EXPECT_EQ(printer_utf8("Gr\x94\xE1"
                         "e\r\n\f\x10|\xC9\xCD"),
            "Größe\r\n\f►|╔═");
  Record r;
  Printer p(std::make_unique<RecordingSink>(r));
  p.line(
      "Stra\xE1"
      "e");
  p.eject();
  EXPECT_EQ(r.bytes, "\r\nStraße\f\r");
  EXPECT_EQ(p.col(), 0);
}

TEST(Printer, FailingSinkIsToldOncePerJobAndNothingThrows) {
  Record r;
  Printer p(std::make_unique<RecordingSink>(r, true));
  std::vector<std::string> told;
  p.set_error_hook([&](const std::string& m) { told.push_back(m); });
  p.line("eins");
  p.line("zwei");
  p.say(5, 3, "drei");
  EXPECT_EQ(p.row(), 5);  // the head is followed even so
  EXPECT_EQ(p.col(), 7);
  p.end_job();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "Drucker nicht erreichbar: TEST: aus");
  p.line("neuer Auftrag");
  p.end_job();
  EXPECT_EQ(told.size(), 2u);
  EXPECT_EQ(r.jobs, 2);
}

TEST(PrintSink, DefaultFileIsAppendedToAcrossJobsAndRuns) {
  TempDir d;
  {
    Printer p(make_print_sink(d.path(), ""));
    p.line("Erste \x84");  // ä
    p.end_job();
    p.line("Zweite");
    p.end_job();
  }
  {
    Printer p(make_print_sink(d.path(), ""));
    p.line("Dritte");
    p.eject();
  }  // the last job is written when the printer goes away
  EXPECT_EQ(read_bytes(d.path() / "DRUCKER.TXT"), "\r\nErste ä\r\nZweite\r\nDritte\f\r");
}

TEST(PrintSink, PathSettingRelativeToDirOrAbsolute) {
  TempDir d;
  std::filesystem::create_directory(d.path() / "sub");
  std::filesystem::path abs = d.path() / "abs.txt";
  for (auto [setting, file] : std::vector<std::pair<std::string, std::filesystem::path>>{
           {"sub/liste.txt", d.path() / "sub/liste.txt"}, {abs.string(), abs}}) {
    Printer p(make_print_sink(d.path(), setting));
    p.say(0, 2, "x");
    p.end_job();
    EXPECT_EQ(read_bytes(file), "  x") << setting;
  }
}

TEST(PrintSink, UnwritableFileGivesGermanMessageAndGoesOn) {
  TempDir d;
  std::filesystem::path missing = d.path() / "fehlt";  // no such directory
  struct Case {
    std::filesystem::path dir;
    std::string setting, message;
  };
  for (const Case& c : std::vector<Case>{
           {missing, "",
            "Drucker nicht erreichbar: DRUCKER.TXT: Datei oder Verzeichnis nicht vorhanden"},
           {d.path(), "fehlt/x.txt",
            "Drucker nicht erreichbar: fehlt/x.txt: Datei oder Verzeichnis nicht vorhanden"},
           {d.path(), ".", "Drucker nicht erreichbar: .: ist ein Verzeichnis"},
           // Opens, but every write fails: found when the job is flushed.
           {d.path(), "/dev/full", "Drucker nicht erreichbar: /dev/full: Datentr\x84ger voll"},
       }) {
    Printer p(make_print_sink(c.dir, c.setting));
    std::vector<std::string> told;
    p.set_error_hook([&](const std::string& m) { told.push_back(m); });
    p.line("a");
    p.line("b");
    p.end_job();
    p.end_job();
    ASSERT_EQ(told.size(), 1u) << c.setting;
    EXPECT_EQ(told[0], c.message);
  }
}

TEST(PrintSink, PipeGetsEachJobOnItsStandardInput) {
  TempDir d;
  std::filesystem::path out = d.path() / "gedruckt.txt";
  Printer p(make_print_sink(d.path(), "|cat >> gedruckt.txt"));  // runs in dir
  std::vector<std::string> told;
  p.set_error_hook([&](const std::string& m) { told.push_back(m); });
  p.line("M\x81ller");  // ü
  p.end_job();
  EXPECT_EQ(read_bytes(out), "\r\nMüller");  // complete once the job has ended
  p.line("zwei");
  p.eject();
  p.end_job();
  EXPECT_EQ(read_bytes(out), "\r\nMüller\r\nzwei\f\r");
  EXPECT_TRUE(told.empty());
}

TEST(PrintSink, FailingCommandIsReportedNotFatal) {
  TempDir d;
  std::string big(1 << 20, 'x');  // far more than a pipe holds
  struct Case {
    std::string setting, message;
  };
  for (const Case& c : std::vector<Case>{
           {"|echo kein Drucker >&2; exit 3",
            "Drucker nicht erreichbar: |echo kein Drucker >&2; exit 3: Befehl endete mit Status 3 "
            "(kein Drucker)"},
           {"|true", "Drucker nicht erreichbar: |true: der Befehl nimmt keine Daten mehr an"},
           {"|kw-gibt-es-nicht-42 2>/dev/null",
            "Drucker nicht erreichbar: |kw-gibt-es-nicht-42 2>/dev/null: Befehl endete mit Status "
            "127"},
       }) {
    Printer p(make_print_sink(d.path(), c.setting));
    std::vector<std::string> told;
    p.set_error_hook([&](const std::string& m) { told.push_back(m); });
    p.text(big);  // a command that stops reading must not take the program with it
    p.end_job();
    p.end_job();  // an empty job reports nothing old
    ASSERT_EQ(told.size(), 1u) << c.setting;
    EXPECT_EQ(told[0], c.message);
  }
}

// A printout asks after each step whether its job got through: a file that
// cannot be opened fails at the first byte, a command's exit status is known
// when the job ends; the error stays until the next job sends a byte.
TEST(PrintSink, JobErrorTellsWhetherTheJobReachedTheSink) {
  TempDir d;
  {
    Printer p(make_print_sink(d.path(), "fehlt/x.txt"));
    EXPECT_EQ(p.job_error(), "");
    p.line("a");
    EXPECT_EQ(p.job_error(),
              "Drucker nicht erreichbar: fehlt/x.txt: Datei oder Verzeichnis nicht vorhanden");
    p.end_job();
    p.end_job();  // nothing sent: the last job's error stays
    EXPECT_NE(p.job_error(), "");
    std::filesystem::create_directory(d.path() / "fehlt");
    p.line("b");
    EXPECT_EQ(p.job_error(), "");
    p.end_job();
    EXPECT_EQ(p.job_error(), "");
    EXPECT_EQ(read_bytes(d.path() / "fehlt/x.txt"), "\r\nb");
  }
  {
    Printer p(make_print_sink(d.path(), "|cat >/dev/null; exit 4"));
    p.line("Brief");
    EXPECT_EQ(p.job_error(), "") << "not known before the command ends";
    p.end_job();
    EXPECT_EQ(p.job_error(),
              "Drucker nicht erreichbar: |cat >/dev/null; exit 4: Befehl endete mit Status 4");
  }
}

TEST(Output, DeviceConsoleAndPrintSwitchesRouteTheOutput) {
  Record r;
  Screen screen;
  Printer printer(std::make_unique<RecordingSink>(r));
  Output out(screen, printer);

  out.say(3, 4, "Bild");  // device screen
  out.line("nur Bild");
  EXPECT_EQ(screen.row_text(3).substr(4, 4), "Bild");
  EXPECT_EQ(screen.row_text(4).substr(0, 8), "nur Bild");
  EXPECT_EQ(r.bytes, "");

  // Printer only, as the printouts switch it.
  out.set_console(false);
  out.set_device(Output::Device::Printer);
  out.set_print(true);
  std::string before = screen.row_text(5);
  out.line("Zeile");
  out.text("+");
  out.say(2, 2, Value(42));
  out.say(3, 0, Value("abc"), "@!");
  out.eject();
  EXPECT_EQ(r.bytes, "\r\nZeile+\r\n          42\r\nABC\f\r");
  EXPECT_EQ(screen.row_text(5), before);
  EXPECT_EQ(r.jobs, 0);

  // Back to the screen ends the job; console and print alone, too.
  out.set_print(false);
  out.set_device(Output::Device::Screen);
  EXPECT_EQ(r.jobs, 1);
  out.set_console(true);
  out.set_print(true);
  out.line("beides");
  out.set_print(false);  // with the device on the screen this ends the job
  EXPECT_EQ(r.jobs, 2);
  EXPECT_EQ(r.bytes.substr(r.bytes.size() - 8), "\r\nbeides");
  EXPECT_NE(screen.row_text(5).find("beides"), std::string::npos);
}

TEST(Output, PrinterFailureShownOnTheBottomRow) {
  Record r;
  Screen screen;
  Printer printer(std::make_unique<RecordingSink>(r, true));
  Output out(screen, printer);
  out.set_console(false);
  out.set_print(true);
  out.line("x");
  EXPECT_EQ(text::trim_right(screen.row_text(24)), "Drucker nicht erreichbar: TEST: aus");
}
