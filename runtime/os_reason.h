// The reason a system call failed, in German for the user: every message
// that reports a failed file or pipe operation words errno through here.
#pragma once

#include <string>

namespace kw {

// "Datenträger voll" for ENOSPC and the like (UTF-8): every number a file,
// pipe, lock or process call of the program can give has its German text.
// Any other gives "Systemfehler <n> (<symbol>)", e.g. "(EHOSTUNREACH)",
// never the system's English words.
std::string os_reason(int err);

}  // namespace kw
