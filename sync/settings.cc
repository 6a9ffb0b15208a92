/*
 * Collects the connection settings from the environment and stops at the first thing wrong, with a
 * message naming the variable. read_settings takes the URL apart, checks and normalises it, then
 * obtains the password from a file or a command. Both sources hand what they read to first_line,
 * which copies out one line and overwrites the text it came from; the Settings destructor
 * overwrites the password itself. The server is not contacted here.
 */
#include "sync/settings.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/os_reason.h"

namespace kw::sync {
namespace {

// An unset variable and an empty one look the same to the callers.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Writing through a volatile pointer keeps the compiler from leaving out stores to memory that is
// not read again. clear comes last because the loop runs by the size it sets to 0.
void wipe(std::string& s) {
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

// Takes the text by reference to overwrite it, so the caller's string is empty afterwards. Without
// a line break the whole text is the line.
std::string first_line(std::string& all) {
  std::size_t end = all.find_first_of("\r\n");
  std::string line = all.substr(0, end);
  wipe(all);
  return line;
}

bool password_from_file(const std::string& path, std::string& pw, std::string& error) {
  const char* name = "KONTAKTWART_CARDDAV_PASSWORTDATEI";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = std::string(name) + ": " + path + ": " + os_reason(errno);
    return false;
  }
  // Asked of the open descriptor, not of the path, so the file checked is the file read even if
  // the path is replaced meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = std::string(name) + ": " + path + " ist keine gewöhnliche Datei.";
    return false;
  }
  // No permission bit for group or others may be set: 0600 and 0400 pass, 0640 fails on its group
  // read bit. The owner must be the effective user of this process.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 || st.st_uid != ::geteuid()) {
    ::close(fd);
    error = std::string(name) + ": " + path +
            " darf nur für ihren Besitzer lesbar sein (chmod 600 " + path +
            "); sie wird nicht gelesen.";
    return false;
  }
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      // A signal came before any byte did; the read is simply repeated.
      if (errno == EINTR) continue;
      error = std::string(name) + ": " + path + ": " + os_reason(errno);
      ::close(fd);
      std::memset(buf, 0, sizeof buf);
      return false;
    }
    all.append(buf, static_cast<std::size_t>(n));
    // Only the first line is needed, so reading stops once more than 65536 bytes have come.
    if (all.size() > (1u << 16)) break;
  }
  std::memset(buf, 0, sizeof buf);
  ::close(fd);
  pw = first_line(all);
  return true;
}

bool password_from_command(const std::string& cmd, std::string& pw, std::string& error) {
  const char* name = "KONTAKTWART_CARDDAV_PASSWORTBEFEHL";
  // Run by the shell, as the user wrote it; only its output is read.
  std::fflush(nullptr);
  std::FILE* p = ::popen(cmd.c_str(), "re");
  if (!p) {
    error = std::string(name) + ": nicht zu starten: " + os_reason(errno);
    return false;
  }
  std::string all;
  char buf[4096];
  // Reads on past the limit and drops the surplus. Closing the pipe early could end the command by
  // SIGPIPE, and its status would then count as a failure.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
    if (all.size() < (1u << 16)) all.append(buf, n);
  std::memset(buf, 0, sizeof buf);
  int status = ::pclose(p);
  // What a failed command has printed is not taken as a password. Only a normal exit has a code to
  // show; after a signal the message goes without one.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    wipe(all);
    error = std::string(name) + ": der Befehl endete mit einem Fehler" +
            (status != -1 && WIFEXITED(status)
                 ? " (Rückgabewert " + std::to_string(WEXITSTATUS(status)) + ")"
                 : std::string()) +
            "; kein Passwort.";
    return false;
  }
  pw = first_line(all);
  return true;
}

}  // namespace

Settings::~Settings() { wipe(password); }

bool loopback_host(const std::string& host) {
  std::string h;
  for (char c : host) h += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (h == "localhost" || h == "::1" || h == "[::1]") return true;
  // 127.x.y.z, written out in four parts
  int parts = 0, digits = 0;
  for (char c : h) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts, digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
    } else {
      return false;
    }
  }
  return parts == 3 && digits > 0 && h.rfind("127.", 0) == 0;
}

// When this returns false, error is set and s may be filled in part, so s is not to be used.
bool read_settings(Settings& s, std::string& error) {
  const std::string url = env("KONTAKTWART_CARDDAV");
  if (url.empty()) {
    error =
        "KONTAKTWART_CARDDAV ist nicht gesetzt: die Adresse des Adressbuchs auf dem "
        "CardDAV-Server, etwa https://server.example/dav/benutzer/adressen/";
    return false;
  }
  CURLU* u = curl_url();
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char *scheme = nullptr, *host = nullptr, *user = nullptr, *pass = nullptr, *path = nullptr;
  if (ok) {
    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    curl_url_get(u, CURLUPART_USER, &user, 0);
    curl_url_get(u, CURLUPART_PASSWORD, &pass, 0);
  }
  std::string sch = scheme ? scheme : "", hst = host ? host : "";
  // Noted before the strings are freed; a null pointer means that the URL has no such part.
  const bool has_user = user != nullptr, has_pass = pass != nullptr;
  curl_free(scheme), curl_free(host), curl_free(user), curl_free(pass);
  if (!ok) {
    curl_url_cleanup(u);
    error = "KONTAKTWART_CARDDAV ist keine gültige URL.";
    return false;
  }
  if (has_user || has_pass) {
    curl_url_cleanup(u);
    error =
        "KONTAKTWART_CARDDAV darf weder Benutzer noch Passwort enthalten; der Benutzer gehört "
        "in KONTAKTWART_CARDDAV_BENUTZER, das Passwort in eine Datei "
        "(KONTAKTWART_CARDDAV_PASSWORTDATEI) oder einen Befehl "
        "(KONTAKTWART_CARDDAV_PASSWORTBEFEHL).";
    return false;
  }
  if (sch != "https" && sch != "http") {
    curl_url_cleanup(u);
    error = "KONTAKTWART_CARDDAV: nur https:// (oder http:// zu diesem Rechner) wird angenommen.";
    return false;
  }
  if (sch == "http" && !loopback_host(hst)) {
    curl_url_cleanup(u);
    error =
        "KONTAKTWART_CARDDAV: unverschlüsseltes http:// nur zu diesem Rechner (127.0.0.1); "
        "für " +
        hst + " bitte https:// verwenden.";
    return false;
  }
  s.loopback_http = sch == "http";
  // The query and fragment belong to no address book.
  curl_url_set(u, CURLUPART_QUERY, nullptr, 0);
  curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0);
  curl_url_get(u, CURLUPART_PATH, &path, 0);
  std::string p = path ? path : "/";
  curl_free(path);
  // Without the final slash, a relative href would replace the last segment: 1.vcf against
  // /dav/adr gives /dav/1.vcf, against /dav/adr/ it gives /dav/adr/1.vcf.
  if (p.empty() || p.back() != '/') curl_url_set(u, CURLUPART_PATH, (p + "/").c_str(), 0);
  char* full = nullptr;
  curl_url_get(u, CURLUPART_URL, &full, 0);
  s.url = full ? full : url;
  curl_free(full);
  curl_url_cleanup(u);

  s.user = env("KONTAKTWART_CARDDAV_BENUTZER");
  s.ca = env("KONTAKTWART_CARDDAV_CA");
  const std::string file = env("KONTAKTWART_CARDDAV_PASSWORTDATEI");
  const std::string cmd = env("KONTAKTWART_CARDDAV_PASSWORTBEFEHL");
  // Refused before either source is touched, so the command is not run for nothing.
  if (!file.empty() && !cmd.empty()) {
    error =
        "KONTAKTWART_CARDDAV_PASSWORTDATEI und KONTAKTWART_CARDDAV_PASSWORTBEFEHL sind beide "
        "gesetzt; bitte nur eines.";
    return false;
  }
  if (!file.empty() && !password_from_file(file, s.password, error)) return false;
  if (!cmd.empty() && !password_from_command(cmd, s.password, error)) return false;
  // A user without a password source is accepted; only the reverse is stopped.
  if (s.user.empty() && (!file.empty() || !cmd.empty())) {
    error = "KONTAKTWART_CARDDAV_BENUTZER ist nicht gesetzt, ein Passwort aber angegeben.";
    return false;
  }
  // Tested up front to name the variable and the reason; an https request would otherwise fail
  // later with a general message about the encrypted connection.
  if (!s.ca.empty() && ::access(s.ca.c_str(), R_OK) != 0) {
    error = "KONTAKTWART_CARDDAV_CA: " + s.ca + ": " + os_reason(errno);
    return false;
  }
  return true;
}

}  // namespace kw::sync
