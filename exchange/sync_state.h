// The file SYNC.DB beside the tables: each address's card UID, given once
// at random and never changed (the export and the sync both use it), and
// for each address linked to a card on a CardDAV server that card's place,
// version tag, bytes as last synced and the table's fields as last synced;
// and the server's sync token of the last whole sync.
// An SQLite database (mode 0600): every change is a transaction, so a
// kill at any moment leaves the file whole, with the change made or not.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kw::exchange {

// A failure of the state file, with a German message naming it.
class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SyncState {
 public:
  static constexpr const char* kFile = "SYNC.DB";

  // Opens dir/SYNC.DB, creating it (mode 0600) when absent. StateError
  // when it cannot be opened or is not this program's state file.
  explicit SyncState(const std::filesystem::path& dir);
  ~SyncState();
  SyncState(const SyncState&) = delete;
  SyncState& operator=(const SyncState&) = delete;

  // The UID of the address with this number; a new random one
  // ("urn:uuid:…") is given and kept when it has none.
  std::string uid(const std::string& idnr);
  // The UID the address already has, if any.
  std::optional<std::string> known_uid(const std::string& idnr);
  // The number whose address has this UID, if any.
  std::optional<std::string> number_of(const std::string& uid);
  // Gives the address the UID of a card it came from. False when another
  // address has that UID already (nothing changed then).
  bool set_uid(const std::string& idnr, const std::string& uid);
  // Gives the UID to this number, taking it from any other.
  void move_uid(const std::string& idnr, const std::string& uid);

  struct Link {
    std::string idnr, href, etag;
    std::string card;    // the card's bytes as last synced
    std::string fields;  // the table's fields as last synced (encoded by the sync)
  };
  // Every link, its card left empty (card_of reads it).
  std::vector<Link> links();
  std::string card_of(const std::string& idnr);
  void put_link(const Link& link);  // new or replacing the number's link
  void drop_link(const std::string& idnr);

  // The server's sync token for the address book at url as of the last
  // sync that finished whole; "" when there is none.
  std::string sync_token(const std::string& url);
  void set_sync_token(const std::string& url, const std::string& token);

  // Several changes as one: all reach the file at commit, or none.
  void begin();
  void commit();

 private:
  void exec(const char* sql);
  sqlite3_stmt* prepare(const char* sql);
  [[noreturn]] void fail(const std::string& what);
  sqlite3* db_ = nullptr;
  std::string path_;
  int depth_ = 0;
};

}  // namespace kw::exchange
