/*
 * Builds the WebDAV request bodies, sends them through Http and turns the 207 answers into cards.
 * multistatus reads the XML into Entry values; list and fetch pick from these what they need, and
 * entries_of turns a wrong status or unreadable XML into a ServerError. list tries the cheapest
 * way first: the changes since the token, then a sync report from the start, then a plain
 * PROPFIND. put and remove send no XML and judge the status alone. Hrefs are compared with the
 * address book only after dir_path has brought both to one form.
 */
#include "sync/dav.h"

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <cstring>
#include <memory>

namespace kw::sync {
namespace {

constexpr const char* kDav = "DAV:";
constexpr const char* kCard = "urn:ietf:params:xml:ns:carddav";

// Text of nothing but whitespace has no first character to keep and gives an empty string.
std::string trim(std::string s) {
  std::size_t a = s.find_first_not_of(" \t\r\n");
  std::size_t b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Goes through the input once, character by character, so an ampersand it has written itself is
// not escaped again. Needed for hrefs and sync tokens, which the server words as it likes.
std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The path of a URL or href, percent-decoded, with a final "/".
std::string dir_path(const std::string& url_or_path) {
  std::string p = url_or_path;
  if (p.find("://") != std::string::npos) {
    CURLU* u = curl_url();
    if (curl_url_set(u, CURLUPART_URL, url_or_path.c_str(), 0) == CURLUE_OK) {
      char* v = nullptr;
      if (curl_url_get(u, CURLUPART_PATH, &v, 0) == CURLUE_OK && v) p = v;
      curl_free(v);
    }
    curl_url_cleanup(u);
  }
  int n = 0;
  char* d = curl_easy_unescape(nullptr, p.c_str(), static_cast<int>(p.size()), &n);
  std::string out = d ? std::string(d, static_cast<std::size_t>(n)) : p;
  curl_free(d);
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

// Serves twice in multistatus: as e for the whole response, and as props for the propstat being
// read, whose values go over to e only if its status is 200.
struct Entry {
  std::string href, etag, data;
  bool collection = false, addressbook = false, ok = false;
  bool gone = false;       // the response's own status 404: removed since the token
  bool truncated = false;  // 507 for the address book: the server told only part
  bool has_token = false;  // the collection names a sync token
};

// The responses of a 207 Multi-Status, each with the properties of its
// 200 propstat. Read as a stream (an address book of many thousand cards
// answers with megabytes), never as a whole tree.
bool multistatus(const std::string& body, std::vector<Entry>& out, std::string* token = nullptr) {
  xmlTextReaderPtr r =
      xmlReaderForMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!r) return false;
  // Compares the namespace URI, not the prefix, which a server may choose freely: d:href, D:href
  // and a bare href with DAV: as the default namespace all match.
  auto named = [&](const char* ns, const char* name) {
    const xmlChar* u = xmlTextReaderConstNamespaceUri(r);
    const xmlChar* l = xmlTextReaderConstLocalName(r);
    return u && l && std::strcmp(reinterpret_cast<const char*>(u), ns) == 0 &&
           std::strcmp(reinterpret_cast<const char*>(l), name) == 0;
  };
  // Reads the element's text without moving the reader on. The loop still meets the text node and
  // the end tag afterwards; text nodes fall through both branches.
  auto text = [&] {
    xmlChar* t = xmlTextReaderReadString(r);
    std::string v = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    return trim(v);
  };
  bool root_seen = false, good = true, in_response = false, in_propstat = false;
  bool in_type = false;
  Entry e, props;
  std::string status;
  int rc;
  while ((rc = xmlTextReaderRead(r)) == 1) {
    const int type = xmlTextReaderNodeType(r);
    if (type == XML_READER_TYPE_ELEMENT) {
      // A self-closed element brings no end event. The flags below are therefore set to !empty, or
      // one would stay set with nothing to clear it and misplace what follows.
      const bool empty = xmlTextReaderIsEmptyElement(r);
      if (!root_seen) {
        root_seen = true;
        if (!named(kDav, "multistatus")) {
          good = false;
          break;
        }
      } else if (named(kDav, "response")) {
        in_response = !empty;
        e = Entry{};
      } else if (in_response && named(kDav, "propstat")) {
        in_propstat = !empty;
        // The status may come after the properties, so these are gathered here and judged at the
        // end of the propstat.
        props = Entry{};
        status.clear();
      } else if (in_propstat && named(kDav, "status")) {
        status = text();
      } else if (in_propstat && named(kDav, "getetag")) {
        props.etag = text();
      } else if (in_propstat && named(kDav, "resourcetype")) {
        in_type = !empty;
      } else if (in_type && named(kDav, "collection")) {
        props.collection = true;
      } else if (in_type && named(kCard, "addressbook")) {
        props.addressbook = true;
      } else if (in_propstat && named(kCard, "address-data")) {
        // Taken without trim, so that the whitespace of the card stays as it was sent.
        xmlChar* t = xmlTextReaderReadString(r);
        props.data = t ? reinterpret_cast<const char*>(t) : "";
        xmlFree(t);
      } else if (in_propstat && named(kDav, "sync-token")) {
        // Only notes that the address book has a token; the value is taken from the sync report,
        // where it stands outside the responses.
        props.has_token = !text().empty();
      } else if (in_response && !in_propstat && named(kDav, "href")) {
        e.href = text();
      } else if (in_response && !in_propstat && named(kDav, "status")) {
        const std::string st = text();
        // A status line such as HTTP/1.1 404 Not Found. Outside a propstat it speaks of the
        // resource itself, not of single properties.
        e.gone = st.find(" 404") != std::string::npos;
        e.truncated = st.find(" 507") != std::string::npos;
      } else if (!in_response && token && named(kDav, "sync-token")) {
        *token = text();
      }
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      if (named(kDav, "resourcetype")) {
        in_type = false;
      } else if (named(kDav, "propstat") && in_propstat) {
        in_propstat = false;
        // One response may hold several propstats, say a 200 with the tag and a 404 naming a
        // property the card lacks. Only those with 200 count, and their values add up.
        if (status.find(" 200") != std::string::npos) {
          e.ok = true;
          if (!props.etag.empty()) e.etag = props.etag;
          e.collection = e.collection || props.collection;
          e.addressbook = e.addressbook || props.addressbook;
          e.has_token = e.has_token || props.has_token;
          if (!props.data.empty()) e.data = std::move(props.data);
        }
      } else if (named(kDav, "response") && in_response) {
        in_response = false;
        if (!e.href.empty()) out.push_back(std::move(e));
        e = Entry{};
      }
    }
  }
  xmlFreeTextReader(r);
  // rc is 0 only at the regular end of the document and -1 on a parse error. A body cut off
  // halfway thus gives false although out may already hold entries; callers must then drop them.
  return good && root_seen && rc == 0;
}

[[noreturn]] void refused(const Response& r, const std::string& what) {
  throw ServerError(what + ": der Server antwortet " + status_text(r.status) + ".", r.status);
}

// The entries of a multistatus answer. Another status is refused as what
// was asked (`asked`); an answer that is no readable XML is told as `answer`.
std::vector<Entry> entries_of(const Response& r, const std::string& asked,
                              const std::string& answer) {
  if (r.status != 207) refused(r, asked);
  std::vector<Entry> entries;
  if (!multistatus(r.body, entries))
    throw ServerError(answer + " ist keine CardDAV-Antwort (kein lesbares XML).", r.status);
  return entries;
}

}  // namespace

Listing Dav::list(const std::string& token) {
  const std::string book = dir_path(url_);
  // What changed since the token: the cards with their new tags, the hrefs
  // of those removed. A token the server no longer takes (or a sync report
  // it does not answer): every card, as below.
  auto report = [&](const std::string& since, Listing& out) {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>" +
        xml_escape(since) +
        "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop>"
        "</d:sync-collection>";
    Response r = http_.request("REPORT", url_,
                               {"Depth: 1", "Content-Type: application/xml; charset=utf-8"}, body);
    std::vector<Entry> entries;
    // Returning false sends list on to its next way and drops this Listing. That includes a 207
    // without a new token, which would leave the next sync nothing to start from. A ServerError
    // thrown by request is not caught, so a lost connection leads to no further attempts.
    if (r.status != 207 || !multistatus(r.body, entries, &out.token) || out.token.empty())
      return false;
    for (auto& e : entries) {
      if (dir_path(e.href) == book) {
        // Part of every card would make the rest look deleted; part of
        // the changes comes with a token for the rest.
        if (e.truncated && since.empty()) return false;
        continue;
      }
      if (e.gone)
        out.removed.push_back(std::move(e.href));
      else if (!e.collection)  // without a tag it is read to be sure
        out.cards.push_back(RemoteCard{std::move(e.href), e.ok ? std::move(e.etag) : "", {}});
    }
    // Only when this is true does a card missing from cards mean that it is deleted. After a
    // report since a token, a missing card is unchanged or stands in removed.
    out.complete = since.empty();
    return true;
  };
  if (!token.empty()) {
    Listing out;
    if (report(token, out)) return out;
  }
  // The address book itself: is it one, does it give sync tokens.
  static const std::string book_props =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:sync-token/></d:prop>"
      "</d:propfind>";
  Response r = http_.request(
      "PROPFIND", url_, {"Depth: 0", "Content-Type: application/xml; charset=utf-8"}, book_props);
  const std::string list_answer = "Die Antwort des Servers auf die Liste der Karten";
  std::vector<Entry> entries =
      entries_of(r, "Das Adressbuch " + url_ + " ist nicht zu lesen", list_answer);
  bool is_book = false, has_token = false;
  // Depth 0 asks for the address book alone, yet only an entry with the book's own path counts.
  // Without one, is_book stays false and the URL is refused.
  for (const auto& e : entries)
    if (dir_path(e.href) == book) {
      is_book = e.addressbook;
      has_token = e.has_token;
    }
  if (!is_book)
    throw ServerError("Unter " + url_ +
                      " liegt kein CardDAV-Adressbuch (der Server nennt es nicht so).");
  // With an empty token the report names every card and brings a first token, so that a later call
  // can ask for the changes only.
  if (has_token) {
    Listing out;
    if (report("", out)) return out;
  }
  // Without the sync report: every card with its tag.
  static const std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getetag/></d:prop></d:propfind>";
  r = http_.request("PROPFIND", url_, {"Depth: 1", "Content-Type: application/xml; charset=utf-8"},
                    body);
  entries = entries_of(r, "Das Adressbuch " + url_ + " ist nicht zu lesen", list_answer);
  // token stays empty and complete stays true here: a full list that gives a later call no
  // starting point for changes.
  Listing out;
  for (auto& e : entries) {
    if (dir_path(e.href) == book || e.collection || !e.ok) continue;
    out.cards.push_back(RemoteCard{std::move(e.href), std::move(e.etag), {}});
  }
  return out;
}

std::vector<RemoteCard> Dav::fetch(const std::vector<std::string>& hrefs) {
  std::vector<RemoteCard> out;
  constexpr std::size_t kChunk = 250;
  // Asks in groups, so that one request does not grow with the address book: 600 hrefs make three
  // requests with 250, 250 and 100. An empty list sends none.
  for (std::size_t at = 0; at < hrefs.size(); at += kChunk) {
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<c:addressbook-multiget xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\">"
        "<d:prop><d:getetag/><c:address-data/></d:prop>";
    for (std::size_t i = at; i < hrefs.size() && i < at + kChunk; ++i)
      body += "<d:href>" + xml_escape(hrefs[i]) + "</d:href>";
    body += "</c:addressbook-multiget>";
    Response r = http_.request("REPORT", url_,
                               {"Depth: 1", "Content-Type: application/xml; charset=utf-8"}, body);
    for (auto& e : entries_of(r, "Die Karten des Adressbuchs sind nicht zu lesen",
                              "Die Antwort des Servers mit den Karten"))
      if (e.ok && !e.data.empty()) out.push_back(RemoteCard{e.href, e.etag, std::move(e.data)});
  }
  return out;
}

std::string Dav::put(const std::string& href, const std::string& data,
                     const std::string& if_match) {
  std::vector<std::string> h = {"Content-Type: text/vcard; charset=utf-8"};
  // If-Match lets the write through only while the server's card still has the tag, If-None-Match:
  // * only while nothing exists at href. Otherwise the server answers 412, which refused hands on
  // as the status of the ServerError.
  h.push_back(if_match.empty() ? "If-None-Match: *" : "If-Match: " + if_match);
  Response r = http_.request("PUT", href, h, data);
  if (r.status != 200 && r.status != 201 && r.status != 204)
    refused(r, "Die Karte " + href + " ist nicht zu schreiben");
  return r.etag;
}

void Dav::remove(const std::string& href, const std::string& if_match) {
  std::vector<std::string> h;
  if (!if_match.empty()) h.push_back("If-Match: " + if_match);
  Response r = http_.request("DELETE", href, h, {});
  if (r.status == 404 || r.status == 410) return;
  if (r.status != 200 && r.status != 204) refused(r, "Die Karte " + href + " ist nicht zu löschen");
}

std::string Dav::new_href(const std::string& uid) const {
  std::string name;
  std::string_view u = uid;
  if (u.rfind("urn:uuid:", 0) == 0) u.remove_prefix(9);
  // Keeps only characters that need no percent-encoding, so no slash or question mark from the UID
  // can change the path. In an address book at /dav/adr/ the UID urn:uuid:4f-1a/b gives
  // /dav/adr/4f-1ab.vcf.
  for (char c : u)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.')
      name += c;
  if (name.empty()) name = "karte";
  CURLU* cu = curl_url();
  std::string path = "/";
  if (curl_url_set(cu, CURLUPART_URL, url_.c_str(), 0) == CURLUE_OK) {
    char* v = nullptr;
    // Left percent-encoded, unlike in dir_path, because the result is a path to request and not
    // one to compare.
    if (curl_url_get(cu, CURLUPART_PATH, &v, 0) == CURLUE_OK && v) path = v;
    curl_free(v);
  }
  curl_url_cleanup(cu);
  if (path.back() != '/') path += '/';
  return path + name + ".vcf";
}

}  // namespace kw::sync
