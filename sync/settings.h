// The sync's settings, read from the environment only:
//   KONTAKTWART_CARDDAV               the address book's URL (https://…; http://
//                                     only to this machine; no user or password in it)
//   KONTAKTWART_CARDDAV_BENUTZER      the user
//   KONTAKTWART_CARDDAV_PASSWORTDATEI a file with the password on its first
//                                     line, readable by its owner alone
//   KONTAKTWART_CARDDAV_PASSWORTBEFEHL a command whose first line of output
//                                     is the password (such as "pass show …")
//   KONTAKTWART_CARDDAV_CA            another CA file than the system's
// The password is held in memory only, never shown and never written.
#pragma once

#include <string>

namespace kw::sync {

struct Settings {
  std::string url;  // ends in "/"
  std::string user;
  std::string password;
  std::string ca;
  bool loopback_http = false;  // plain HTTP, allowed to this machine only
  ~Settings();                 // the password wiped
};

// Reads and checks the settings. False with a German message in error when
// one is missing or refused.
bool read_settings(Settings& s, std::string& error);

// True for a host name that is this machine (127.0.0.0/8, ::1, localhost).
bool loopback_host(const std::string& host);

}  // namespace kw::sync
