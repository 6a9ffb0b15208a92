// HTTP to the CardDAV server through libcurl: one connection kept for the
// whole sync, the system's certificates (or the CA file of the settings),
// the user and password given to libcurl only. A redirect is followed by
// hand and only to the same host, never from https to http.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "sync/settings.h"

namespace kw::sync {

// A failure talking to the server, in German, naming the server's answer.
class ServerError : public std::runtime_error {
 public:
  ServerError(const std::string& what, long status = 0)
      : std::runtime_error(what), status_(status) {}
  long status() const { return status_; }  // the HTTP status, 0 when there was none

 private:
  long status_;
};

struct Response {
  long status = 0;
  std::string body;
  std::string etag;          // the ETag header, "" if none
  std::string content_type;  // the Content-Type header
  std::string location;      // the Location header of a redirect
};

class Http {
 public:
  explicit Http(const Settings& s);
  ~Http();
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;

  // url: absolute, or a path on the server of the settings' URL. The answer
  // whatever its status; ServerError when none came (no connection, time
  // out, a redirect refused, a TLS failure).
  Response request(const std::string& method, const std::string& url,
                   const std::vector<std::string>& headers, const std::string& body);

  // An absolute URL for a path (or URL) as a server names it.
  std::string absolute(const std::string& href) const;

 private:
  const Settings& s_;
  void* curl_;                      // CURL*
  unsigned long auth_ = 1ul | 2ul;  // CURLAUTH_BASIC | CURLAUTH_DIGEST until the server chose
};

// The German words for an HTTP status that means failure, as a message
// part: "401 (Benutzer oder Passwort falsch)".
std::string status_text(long status);

}  // namespace kw::sync
