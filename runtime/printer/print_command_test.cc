// A print command that keeps the program waiting, through the headless
// terminal: after a moment the bottom line says so, F8 stops the command
// and everything it started, and the printout counts as not confirmed; a
// slow command that ends by itself is waited for and the line taken down.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "runtime/runtime.h"
#include "runtime/text/text.h"
#include "tests/support/temp_dir.h"

namespace kw {
namespace {

// Running: in the process table and not a zombie.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::vector<pid_t> pids_in(const std::filesystem::path& file) {
  std::vector<pid_t> out;
  std::ifstream in(file);
  for (long p; in >> p;) out.push_back(static_cast<pid_t>(p));
  return out;
}

bool row_shown(const HeadlessTerminal& term, const std::string& text) {
  for (const auto& d : term.recorded())
    if (d.hold_ms == 0) {
      Page p = d.page;
      Screen s;
      s.page(0) = p;
      if (s.row_utf8(kRows - 1).rfind(text, 0) == 0) return true;
    }
  return false;
}

void print_a_letter(Runtime& rt) {
  rt.out.set_device(Output::Device::Printer);
  rt.out.say(2, 10, "Sehr geehrte Frau Meier,");
  rt.out.set_device(Output::Device::Screen);  // the job ends: the command is waited for
}

const std::string kNotice = "Warte auf den Druckbefehl ... F8 = abbrechen";

TEST(PrintCommand, OneThatNeverEndsIsStoppedByF8WithNothingLeftRunning) {
  testing::TempDir dir("kw-print");
  HeadlessTerminal term;
  const std::string command = "echo $$ > pids; cat > /dev/null; sleep 1000 & echo $! >> pids; wait";
  Runtime rt(dir.path(), term, make_print_sink(dir.path(), "|" + command));
  rt.screen.say(kRows - 1, 0, std::string_view("Hilfszeile"));
  term.record_draws();
  term.push(key::fn(8));
  print_a_letter(rt);
  EXPECT_EQ(rt.printer.job_error(),
            text::from_utf8("Drucker nicht erreichbar: |" + command +
                            ": mit F8 abgebrochen, der Ausdruck ist nicht bestätigt"));
  EXPECT_TRUE(row_shown(term, kNotice)) << "the wait was told";
  EXPECT_EQ(term.pending(), 0u) << "F8 was taken";
  const auto pids = pids_in(dir / "pids");
  ASSERT_EQ(pids.size(), 2u) << "the shell and its sleep";
  for (pid_t p : pids) EXPECT_FALSE(running(p)) << p;
  // The next job runs again.
  Runtime rt2(dir.path(), term, make_print_sink(dir.path(), "|cat > out.txt"));
  print_a_letter(rt2);
  EXPECT_EQ(rt2.printer.job_error(), "");
}

TEST(PrintCommand, ASlowOneThatEndsIsWaitedForAndTheLineTakenDown) {
  testing::TempDir dir("kw-print");
  HeadlessTerminal term;
  Runtime rt(dir.path(), term, make_print_sink(dir.path(), "|cat > out.txt; sleep 1.5"));
  rt.screen.say(kRows - 1, 0, std::string_view("Hilfszeile"));
  term.record_draws();
  print_a_letter(rt);
  EXPECT_EQ(rt.printer.job_error(), "");
  EXPECT_TRUE(row_shown(term, kNotice));
  EXPECT_EQ(rt.screen.row_utf8(kRows - 1).rfind("Hilfszeile", 0), 0u) << "the line taken down";
  std::ifstream out(dir / "out.txt");
  std::string all((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("Sehr geehrte Frau Meier,"), std::string::npos);
}

// A command that takes none of the job: the program is not stuck in the
// write either.
TEST(PrintCommand, OneThatReadsNothingIsStoppedByF8Too) {
  testing::TempDir dir("kw-print");
  HeadlessTerminal term;
  Runtime rt(dir.path(), term, make_print_sink(dir.path(), "|echo $$ > pids; exec sleep 1000"));
  term.push(key::fn(8));
  rt.out.set_device(Output::Device::Printer);
  for (int i = 0; i < 5000; ++i) rt.out.say(i + 1, 0, std::string(70, 'x'));  // past the pipe
  rt.out.set_device(Output::Device::Screen);
  EXPECT_NE(rt.printer.job_error().find("mit F8 abgebrochen"), std::string::npos)
      << rt.printer.job_error();
  for (pid_t p : pids_in(dir / "pids")) EXPECT_FALSE(running(p)) << p;
}

}  // namespace
}  // namespace kw
