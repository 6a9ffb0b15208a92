// kontaktwart-sync: "kontaktwart sync", in a program of its own beside
// kontaktwart, so that only the sync loads the HTTP and XML libraries and
// the other calls (a mail program's search above all) start quickly.
// kontaktwart hands its command line over unchanged: argv[1] is "sync".
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/exchange.h"
#include "runtime/clock.h"
#include "runtime/runtime.h"
#include "startup/program.h"
#include "sync/command.h"

int main(int argc, char** argv) {
  if (std::string bad_day = kw::clock::setting_error(); !bad_day.empty()) {
    std::fprintf(stderr, "kontaktwart: %s\n", bad_day.c_str());
    return 2;
  }
  // Started by hand without the word "sync": the same call.
  std::vector<std::string> args = {"sync"};
  const int from = argc > 1 && std::strcmp(argv[1], "sync") == 0 ? 2 : 1;
  args.insert(args.end(), argv + from, argv + argc);
  std::filesystem::path dir;
  std::string error;
  if (int status = kw::exchange::take_directory(args, dir, error); status != 0) {
    std::fprintf(stderr, "kontaktwart sync: %s\n", error.c_str());
    return status;
  }
  kw::HeadlessTerminal no_screen;
  kw::Runtime rt(dir, no_screen);
  kw::register_program(rt);
  return kw::sync::run_sync_command(rt, args, stdout, stderr);
}
