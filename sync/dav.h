// The CardDAV requests of the sync: the list of cards with their version
// tags, no card bodies (the sync report, RFC 6578, where the server has
// it: with the token of the last sync only what changed since; else
// PROPFIND), the bodies of some (addressbook-multiget),
// a card written (PUT with If-Match or If-None-Match: *) and deleted
// (DELETE with If-Match). Answers are read with libxml2; every failure is a
// ServerError naming the server's answer in German.
#pragma once

#include <string>
#include <vector>

#include "sync/http.h"

namespace kw::sync {

struct RemoteCard {
  std::string href;  // as the server names it (a path)
  std::string etag;
  std::string data;  // the card's bytes, when fetched
};

// The cards of an address book, or what changed since a sync token.
struct Listing {
  std::vector<RemoteCard> cards;     // every card, or those changed since the token
  std::vector<std::string> removed;  // hrefs gone since the token
  std::string token;                 // the server's sync token now, "" if it gives none
  bool complete = true;              // cards is every card of the address book
};

class Dav {
 public:
  explicit Dav(Http& http, std::string book_url) : http_(http), url_(std::move(book_url)) {}

  // The cards changed since token (a sync token this server gave for this
  // address book) with their version tags; when the server refuses the
  // token or token is "", every card. ServerError when the URL is no
  // CardDAV address book or the answer cannot be read.
  Listing list(const std::string& token);
  // The bodies and tags of the cards at hrefs (a card deleted meanwhile is
  // left out).
  std::vector<RemoteCard> fetch(const std::vector<std::string>& hrefs);

  // Writes a card. if_match: the tag the card must still have; "" for a
  // new card (If-None-Match: *). Returns the new tag ("" when the server
  // names none). A 412 is a ServerError with status 412.
  std::string put(const std::string& href, const std::string& data, const std::string& if_match);
  // Deletes a card that must still have the tag; a card gone already counts
  // as deleted.
  void remove(const std::string& href, const std::string& if_match);

  // The path a new card with this UID gets in the address book.
  std::string new_href(const std::string& uid) const;

 private:
  Http& http_;
  std::string url_;
};

}  // namespace kw::sync
