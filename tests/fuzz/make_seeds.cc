// Writes the seed corpora of the fuzz targets into the folder given
// (tests/fuzz/corpus): valid tables and indexes of the shared fixture
// layout, and terminal byte runs of every form of key the decoder knows.
#include <cstdio>
#include <fstream>
#include <string>

#include "runtime/table/tables.h"
#include "tests/fuzz/fuzz_place.h"
#include "tests/fuzz/fuzz_table.h"
#include "tests/fuzz/mem_fs.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The fixture table of rows records, its bytes and those of its index.
std::pair<std::string, std::string> fixture(int rows) {
  fs::path dir = kw::fuzz::place({"FUZZ.DBF", "FUZZ1.NTX"});
  auto mem = std::make_shared<kw::fuzz::MemFs>();
  kw::Tables t(dir, mem);
  kw::fuzz::make_table(t, dir, *mem, rows);
  fs::remove_all(dir);
  return {*mem->files.at(dir / "FUZZ.DBF"), *mem->files.at(dir / "FUZZ1.NTX")};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Aufruf: fuzz_seeds ORDNER\n");
    return 2;
  }
  fs::path out = argv[1];

  auto [small, small_ix] = fixture(5);
  auto [large, large_ix] = fixture(120);
  auto [none, none_ix] = fixture(0);
  write(out / "dbf" / "fuenf.dbf", small);
  write(out / "dbf" / "leer.dbf", none);
  std::string ansi = small;
  ansi[29] = 0x03;  // language driver: Windows ANSI, text converted on reading
  write(out / "dbf" / "ansi.dbf", ansi);
  std::string unended = small.substr(0, small.size() - 1);  // no end byte
  write(out / "dbf" / "ohne_ende.dbf", unended);

  write(out / "ntx" / "hundertzwanzig.ntx", large_ix);
  write(out / "ntx" / "fuenf.ntx", small_ix);
  write(out / "ntx" / "leer.ntx", none_ix);

  // First byte: when the waits end (0: only at the end); then the bytes.
  const char* keys[] = {
      "\x00"
      "abc\r\n\t\x7f\x08",
      "\x00\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F",
      "\x00\x1bOA\x1bOP\x1bOQ\x1bOR\x1bOS\x1bOH",
      "\x00\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[15~\x1b[21~\x1b[1;2P",
      "\x00\x1b[[A\x1b[[E",
      "\x05\x1b"
      "1\x1b"
      "0\x1b\x1b",
      "\x00"
      "Gr\xc3\xbc\xc3\x9f"
      "e \xe2\x94\x80\xe2\x98\xba\xe2\x8c\x82",
      "\x00\x01\x03\x04\x05\x06\x07\x12\x13\x16\x17\x18\x1c\x02",
      "\x09\x1b[15;5~\x1b[1;5A\x1b",
  };
  int n = 0;
  for (const char* k : keys) {
    std::string bytes(k, k + 1 + std::char_traits<char>::length(k + 1));
    write(out / "keys" / ("k" + std::to_string(++n)), bytes);
  }
  return 0;
}
