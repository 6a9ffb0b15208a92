// The reason a system call failed, in German for the user: every message
// that reports a failed file or pipe operation words errno through here.
#pragma once

#include <string>

namespace kw {

// "Datenträger voll" for ENOSPC and the like (UTF-8). A number without a
// German text here gives "Systemfehler <n>" with the system's own words.
std::string os_reason(int err);

}  // namespace kw
