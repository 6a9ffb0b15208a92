/*
 * Sends one request at a time over a kept libcurl handle and gives back the status, the body and a
 * few headers. request makes the URL absolute, sets the options afresh, lets on_body and on_header
 * fill a Response, and repeats this for each redirect it accepts. An HTTP error status is returned
 * like any other answer, for the caller to judge; a ServerError means that no usable answer came.
 * The login method found in auth_ is carried from one request to the next.
 */
#include "sync/http.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>

namespace kw::sync {
namespace {

struct Answer {
  Response* r;
  std::string reason;  // the status line's words
};

// Returning fewer bytes than offered makes libcurl break off the transfer, and request then
// throws. The size is tested before appending, so a body may pass 256 MiB by one piece.
size_t on_body(char* p, size_t size, size_t n, void* user) {
  auto* a = static_cast<Answer*>(user);
  if (a->r->body.size() > (256u << 20)) return 0;  // no address book is that large
  a->r->body.append(p, size * n);
  return size * n;
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// Header names are case-insensitive. The length test comes first because line[n] is read, and the
// colon must follow the name directly; on_header relies on that when it cuts at fixed places, such
// as 5 for ETag and its colon.
bool header_is(const std::string& line, const char* name) {
  std::size_t n = std::strlen(name);
  return line.size() > n && strncasecmp(line.c_str(), name, n) == 0 && line[n] == ':';
}

size_t on_header(char* p, size_t size, size_t n, void* user) {
  auto* a = static_cast<Answer*>(user);
  std::string line(p, size * n);
  if (line.rfind("HTTP/", 0) == 0) {  // a new answer (after 100 Continue, a redirect)
    a->r->etag.clear();
    a->r->content_type.clear();
    std::size_t sp = line.find(' ');
    std::size_t sp2 = sp == std::string::npos ? sp : line.find(' ', sp + 1);
    a->reason = sp2 == std::string::npos ? std::string() : trim(line.substr(sp2 + 1));
  } else if (header_is(line, "ETag")) {
    a->r->etag = trim(line.substr(5));
  } else if (header_is(line, "Content-Type")) {
    a->r->content_type = trim(line.substr(13));
  } else if (header_is(line, "Location")) {
    a->r->location = trim(line.substr(9));
  }
  return size * n;
}

// Gives an empty string when the URL does not parse or lacks the part. request counts on this to
// refuse a redirect target without a host.
std::string url_part(const std::string& url, CURLUPart part) {
  CURLU* u = curl_url();
  std::string out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* v = nullptr;
    if (curl_url_get(u, part, &v, 0) == CURLUE_OK && v) out = v;
    curl_free(v);
  }
  curl_url_cleanup(u);
  return out;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// 507 has a case of its own because the default would word it like any other status from 500 up,
// as in 503 (Fehler im Server).
std::string status_text(long status) {
  std::string words;
  switch (status) {
    case 401:
      words = "Benutzer oder Passwort abgelehnt";
      break;
    case 403:
      words = "Zugriff verweigert";
      break;
    case 404:
      words = "Adressbuch oder Karte nicht gefunden";
      break;
    case 405:
      words = "der Server kennt die Anfrage an dieser Adresse nicht";
      break;
    case 409:
    case 412:
      words = "die Karte wurde inzwischen auf dem Server geändert";
      break;
    case 413:
      words = "die Karte ist dem Server zu groß";
      break;
    case 507:
      words = "kein Platz mehr auf dem Server";
      break;
    default:
      words = status >= 500 ? "Fehler im Server" : "unerwartete Antwort";
  }
  return std::to_string(status) + " (" + words + ")";
}

// Keeps a reference to the settings, which must therefore outlive this object. When libcurl gives
// no handle, the throw leaves nothing to free.
Http::Http(const Settings& s) : s_(s), curl_(curl_easy_init()) {
  if (!curl_) throw ServerError("libcurl lässt sich nicht starten.");
}

Http::~Http() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

std::string Http::absolute(const std::string& href) const {
  CURLU* u = curl_url();
  curl_url_set(u, CURLUPART_URL, s_.url.c_str(), 0);
  std::string out = href;
  if (curl_url_set(u, CURLUPART_URL, href.c_str(), 0) == CURLUE_OK) {
    char* v = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &v, 0) == CURLUE_OK && v) out = v;
    curl_free(v);
  }
  curl_url_cleanup(u);
  return out;
}

Response Http::request(const std::string& method, const std::string& url_in,
                       const std::vector<std::string>& headers, const std::string& body) {
  CURL* c = static_cast<CURL*>(curl_);
  const std::string host = lower(url_part(s_.url, CURLUPART_HOST));
  std::string url = absolute(url_in);
  // hops counts the redirects followed: up to five are, the sixth throws. Method, headers and body
  // stay the same in each round, also after a 303.
  for (int hops = 0;; ++hops) {
    Response r;
    Answer a{&r, {}};
    // Clears the options but keeps the open connection, so everything below must be set again in
    // each round.
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // libcurl must not follow by itself, or the checks of host and scheme further down would be
    // skipped.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
    // A server that sends nothing for 30 s counts as gone.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s_.ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, s_.ca.c_str());
    if (!s_.user.empty()) {
      // Basic or Digest, as the server asks on the first request; then the
      // one it took, so that later requests need no extra round trip.
      curl_easy_setopt(c, CURLOPT_HTTPAUTH, auth_);
      curl_easy_setopt(c, CURLOPT_USERNAME, s_.user.c_str());
      curl_easy_setopt(c, CURLOPT_PASSWORD, s_.password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_USERAGENT, "kontaktwart/1.0");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &a);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &a);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    // A header name without a value takes out the one libcurl would add. No Expect: 100-continue
    // is sent, so a large body does not wait for the server's go-ahead.
    list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    if (method == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
      // Changes only the method word; the body comes through POSTFIELDS. libcurl keeps that
      // pointer without copying, so body must live until the transfer is done. PUT sets it for an
      // empty body too, to be sent with length 0.
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
      if (!body.empty() || method == "PUT") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      }
    }
    CURLcode rc = curl_easy_perform(c);
    // libcurl uses the list during the transfer, so it is freed only now, but before the throw
    // below could leak it.
    curl_slist_free_all(list);
    if (rc != CURLE_OK) {
      std::string why;
      switch (rc) {
        case CURLE_COULDNT_CONNECT:
          why = "keine Verbindung (läuft der Server?)";
          break;
        case CURLE_COULDNT_RESOLVE_HOST:
          why = "Rechnername unbekannt";
          break;
        case CURLE_OPERATION_TIMEDOUT:
          why = "keine Antwort in der Wartezeit";
          break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CONNECT_ERROR:
          why = "die verschlüsselte Verbindung ließ sich nicht sicher aufbauen";
          break;
        default:
          why = "Verbindung abgebrochen";
      }
      throw ServerError("Der Server " + host + " ist nicht erreichbar: " + why + " (" +
                        curl_easy_strerror(rc) + ").");
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    // avail holds the methods the server offered in a 401 during this transfer, 0 if there was
    // none. With both offered, 1 | 2, auth_ becomes 1, Basic. After a final 401 nothing is
    // settled, because no method has been accepted.
    if (!s_.user.empty() && r.status != 401 && auth_ == (CURLAUTH_BASIC | CURLAUTH_DIGEST)) {
      long avail = 0;
      curl_easy_getinfo(c, CURLINFO_HTTPAUTH_AVAIL, &avail);
      if (avail != 0)
        auth_ = (avail & CURLAUTH_BASIC)    ? CURLAUTH_BASIC
                : (avail & CURLAUTH_DIGEST) ? CURLAUTH_DIGEST
                                            : auth_;
    }
    const bool redirect =
        r.status == 301 || r.status == 302 || r.status == 303 || r.status == 307 || r.status == 308;
    if (!redirect) return r;
    if (r.location.empty() || hops >= 5)
      throw ServerError("Der Server leitet weiter (" + std::to_string(r.status) +
                            "), aber nicht zu einem Ziel, dem gefolgt wird.",
                        r.status);
    // Resolved against the address asked for.
    CURLU* u = curl_url();
    curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
    std::string next;
    if (curl_url_set(u, CURLUPART_URL, r.location.c_str(), 0) == CURLUE_OK) {
      char* v = nullptr;
      if (curl_url_get(u, CURLUPART_URL, &v, 0) == CURLUE_OK && v) next = v;
      curl_free(v);
    }
    curl_url_cleanup(u);
    const std::string to_host = lower(url_part(next, CURLUPART_HOST));
    const std::string from_scheme = lower(url_part(url, CURLUPART_SCHEME));
    const std::string to_scheme = lower(url_part(next, CURLUPART_SCHEME));
    // Compared in lower case, since host names are case-insensitive. A Location that does not
    // parse leaves next empty and ends here as well.
    if (next.empty() || to_host != host)
      throw ServerError("Der Server leitet auf einen anderen Rechner um (" +
                            (to_host.empty() ? r.location.substr(0, 80) : to_host) +
                            "); dem wird nicht gefolgt, Benutzer und Passwort gehen nur an " +
                            host + ".",
                        r.status);
    // The other direction, from http to https on the same host, is followed.
    if (from_scheme == "https" && to_scheme != "https")
      throw ServerError(
          "Der Server leitet von https auf unverschlüsseltes http um; dem wird nicht gefolgt.",
          r.status);
    // A further Location is resolved against this address, not against the first one.
    url = next;
  }
}

}  // namespace kw::sync
