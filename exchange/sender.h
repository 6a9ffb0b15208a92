// "kontaktwart import --absender": the sender of a mail (its From: line)
// added as a new address through the import, unless an address with that
// e-mail (MAILKZ or an "EMAIL: " note line) is there already.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "runtime/runtime.h"

namespace kw::exchange {

struct Sender {
  std::string name;   // UTF-8, encoded words decoded; may be empty
  std::string email;  // as written, without the angle brackets
};

// The sender of the mail whose header is head (the lines up to the first
// blank one); false when it has no From: line with an e-mail address.
bool parse_sender(std::string_view head, Sender& s);

// Reads the mail from in, then adds or names the address; texts to out and
// err (German, UTF-8). Exit status: 0 added or there already, 1 refused (the
// full-screen program holds the tables, or the import refused it), 2 no
// sender in the mail.
int import_sender(Runtime& rt, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace kw::exchange
