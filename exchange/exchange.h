// The command-line subcommands beside the full-screen program:
// "kontaktwart export ..." and "kontaktwart import ...", working on the
// tables of the data directory (--verzeichnis DIR, else the current one).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace kw::exchange {

// The data directory of a subcommand: "--verzeichnis DIR" (or
// "--verzeichnis=DIR") taken out of args; without it the current
// directory. Returns 0, or the exit status with a German message in error:
// 2 for the option without a directory, 1 for a directory that is not there.
int take_directory(std::vector<std::string>& args, std::filesystem::path& dir, std::string& error);

// True for the words that start a subcommand.
bool is_subcommand(const std::string& word);

// args: the subcommand and its options (argv without the program name).
// rt: a run over the data directory with the program registered. Texts
// go to out (data and the import's summary) and err (messages), UTF-8.
// Exit status: 0 done, 1 something was refused or failed, 2 a wrong call.
int run_subcommand(Runtime& rt, const std::vector<std::string>& args, std::FILE* out,
                   std::FILE* err);

}  // namespace kw::exchange
