// The import's reading against the size of what it reads: the time should
// grow with the input, never with its square, and an endless or absurd
// input should end early. Beside each figure, python3's csv module reading
// the same file (a peer measured in the same run).
//  - rows: CSV of 10,000 to 160,000 addresses, imported into an empty table;
//  - header: one header line of 250 to 1,000 columns (read), and of 10,000 to
//    400,000 (refused: more than 1,000 columns), with one row;
//  - long line: a file of 2 to 64 MiB without a line end (refused at 1 MiB).
//
//   import_input_bench [work dir]
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "address/description.h"
#include "address/layout.h"
#include "exchange/exchange.h"
#include "runtime/runtime.h"
#include "runtime/text/text.h"
#include "startup/program.h"

using namespace kw;
namespace fs = std::filesystem;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A data directory with the delivered tables and an empty M01.DBF.
void fresh(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& e : fs::directory_iterator(KW_DATA_DIR))
    if (text::upper(e.path().extension().string()) == ".DBF")
      fs::copy_file(e.path(), dir / e.path().filename());
  Tables::create(dir / "M01.DBF", address::m01_fields());
  Tables t(dir);
  t.use("M01");
  for (const auto& k : address::description().indexes) t.index_on(k.field, k.file);
}

// Seconds of one import of file into a fresh directory.
double import_seconds(const fs::path& work, const fs::path& file, int* status) {
  const fs::path dir = work / "daten";
  fresh(dir);
  HeadlessTerminal term;
  Runtime rt(dir, term);
  register_program(rt);
  std::FILE* out = std::fopen("/dev/null", "w");
  const double t0 = now();
  *status = exchange::run_subcommand(rt, {"import", "--format", "csv", file.string()}, out, out);
  const double t = now() - t0;
  std::fclose(out);
  return t;
}

// Seconds python3's csv module takes to read the file through (-1: no python3).
double peer_seconds(const fs::path& file) {
  const std::string cmd =
      "/usr/bin/python3 -c \"import csv,sys,time; csv.field_size_limit(1<<30); t=time.time(); "
      "n=sum(1 for _ in csv.reader(open(sys.argv[1], newline='', encoding='utf-8', "
      "errors='replace'))); print(time.time()-t)\" " +
      file.string() + " 2>/dev/null";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  double s = -1;
  if (std::fscanf(p, "%lf", &s) != 1) s = -1;
  ::pclose(p);
  return s;
}

void row(const std::string& what, const fs::path& file, const fs::path& work) {
  const double mb = static_cast<double>(fs::file_size(file)) / (1 << 20);
  int status = 0;
  const double ours = import_seconds(work, file, &status);
  const double peer = peer_seconds(file);
  std::printf(
      "%-34s %8.2f MB  kontaktwart %8.1f ms (%6.1f ms/MB, Status %d)   python csv %8.1f ms\n",
      what.c_str(), mb, ours * 1000, ours * 1000 / mb, status, peer * 1000);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kw-import-bench";
  fs::create_directories(work);
  const fs::path file = work / "eingabe.csv";

  for (int n = 10000; n <= 160000; n *= 2) {
    std::ofstream out(file, std::ios::binary);
    out << "NAME1,NAME2,STRASSE,PLZ,ORT\r\n";
    for (int i = 0; i < n; ++i)
      out << "Müller" << i << ",Jürgen,Hauptstraße " << i % 200 << "," << 10000 + i % 90000
          << ",München\r\n";
    out.close();
    row("Zeilen: " + std::to_string(n), file, work);
  }
  for (int cols : {250, 500, 1000, 10000, 100000, 400000}) {
    std::ofstream out(file, std::ios::binary);
    out << "NAME1";
    for (int i = 1; i < cols; ++i) out << ",S" << i;
    out << "\r\nName" << std::string(static_cast<std::size_t>(cols - 1), ',') << "\r\n";
    out.close();
    row("Kopfzeile: " + std::to_string(cols) + " Spalten", file, work);
  }
  for (int mib : {2, 8, 64}) {
    std::ofstream out(file, std::ios::binary);
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < mib; ++i) out << block;
    out.close();
    row("eine Zeile ohne Ende: " + std::to_string(mib) + " MiB", file, work);
  }
  fs::remove_all(work);
  return 0;
}
