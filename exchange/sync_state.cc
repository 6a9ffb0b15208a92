/*
 * Keeps card UIDs, links to server cards and sync tokens in three SQLite tables over one
 * connection opened by the constructor. Queries share one path: prepare makes the statement, a
 * local Stmt owns it, values are bound from 1 and columns read from 0. A failed prepare or write
 * goes to fail, which throws StateError. Outside begin and commit each write is committed on its
 * own.
 */
#include "exchange/sync_state.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "runtime/os_reason.h"

namespace kw::exchange {
namespace {

// Finalizes on every way out, also when fail throws; sqlite3_close refuses to close while a
// statement is still open.
struct Stmt {
  sqlite3_stmt* s;
  ~Stmt() { sqlite3_finalize(s); }
  void bind(int i, const std::string& v) {
    // Values are stored and looked up as blobs, keys too. SQLite never takes a blob and a text as
    // equal, even with the same bytes, so binding one side as text would make lookups miss.
    // SQLITE_TRANSIENT has the bytes copied at once.
    sqlite3_bind_blob(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  std::string col(int i) {
    // SQLite gives a null pointer for a blob of no bytes as well as for NULL; both come back as
    // "".
    const void* p = sqlite3_column_blob(s, i);
    return p ? std::string(static_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(s, i)))
             : std::string();
  }
};

std::string random_uuid() {
  unsigned char b[16];
  std::size_t got = 0;
  // getrandom may give fewer bytes than asked or be interrupted by a signal, so this goes on until
  // all 16 are there.
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw StateError("Keine Zufallszahlen für die UID: " + os_reason(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return std::string("urn:uuid:") + out;
}

}  // namespace

SyncState::SyncState(const std::filesystem::path& dir) : path_((dir / kFile).string()) {
  // Made by us with 0600 before SQLite opens it; its journal files take
  // the same mode.
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw StateError(path_ + ": " + os_reason(errno));
  struct stat st {};
  // O_CREAT sets the mode of a new file only. For an older one with 0644, 0644 & 077 is 044, so it
  // is set to 0600.
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  ::close(fd);
  // Without SQLITE_OPEN_CREATE the file must exist from the open above. NOMUTEX means two threads
  // must not use this connection at the same time.
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK)
    fail("nicht zu öffnen");
  sqlite3_busy_timeout(db_, 2000);
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  exec(
      "CREATE TABLE IF NOT EXISTS uid(idnr TEXT PRIMARY KEY, uid TEXT NOT NULL UNIQUE);"
      "CREATE TABLE IF NOT EXISTS link(idnr TEXT PRIMARY KEY, href TEXT NOT NULL, etag TEXT NOT "
      "NULL,"
      " card BLOB NOT NULL, fields BLOB NOT NULL);"
      "CREATE TABLE IF NOT EXISTS token(url TEXT PRIMARY KEY, token TEXT NOT NULL)");
}

SyncState::~SyncState() {
  if (depth_ > 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db_);
}

void SyncState::fail(const std::string& what) {
  std::string msg = path_ + ": " + what;
  if (db_) msg += std::string(" (") + sqlite3_errmsg(db_) + ")";
  throw StateError(msg);
}

void SyncState::exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    fail("keine Zustandsdatei des Abgleichs oder nicht beschreibbar");
}

sqlite3_stmt* SyncState::prepare(const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) fail("Abfrage fehlgeschlagen");
  return s;
}

void SyncState::begin() {
  // For begin, begin, commit, commit the depth runs 1, 2, 1, 0, so only the outermost pair reaches
  // SQLite. IMMEDIATE takes the write lock now, so a competing writer is met here and not halfway
  // through the changes.
  if (depth_++ == 0) exec("BEGIN IMMEDIATE");
}

void SyncState::commit() {
  if (depth_ > 0 && --depth_ == 0) exec("COMMIT");
}

std::optional<std::string> SyncState::known_uid(const std::string& idnr) {
  Stmt q{prepare("SELECT uid FROM uid WHERE idnr=?")};
  q.bind(1, idnr);
  if (sqlite3_step(q.s) == SQLITE_ROW) return q.col(0);
  return std::nullopt;
}

std::optional<std::string> SyncState::number_of(const std::string& uid) {
  Stmt q{prepare("SELECT idnr FROM uid WHERE uid=?")};
  q.bind(1, uid);
  if (sqlite3_step(q.s) == SQLITE_ROW) return q.col(0);
  return std::nullopt;
}

std::string SyncState::uid(const std::string& idnr) {
  if (auto u = known_uid(idnr)) return *u;
  std::string u = random_uuid();
  Stmt q{prepare("INSERT INTO uid(idnr, uid) VALUES(?, ?)")};
  q.bind(1, idnr);
  q.bind(2, u);
  if (sqlite3_step(q.s) != SQLITE_DONE) fail("nicht beschreibbar");
  return u;
}

bool SyncState::set_uid(const std::string& idnr, const std::string& uid) {
  // Must come before the insert: uid is UNIQUE, so OR REPLACE would silently delete the other
  // address's row. A UID this address already holds gives true.
  if (auto n = number_of(uid)) return *n == idnr;
  Stmt q{prepare("INSERT OR REPLACE INTO uid(idnr, uid) VALUES(?, ?)")};
  q.bind(1, idnr);
  q.bind(2, uid);
  if (sqlite3_step(q.s) != SQLITE_DONE) fail("nicht beschreibbar");
  return true;
}

void SyncState::move_uid(const std::string& idnr, const std::string& uid) {
  // Both rows must go first, the UID's old holder and this number's old UID, or the plain INSERT
  // would hit a uniqueness rule.
  Stmt d{prepare("DELETE FROM uid WHERE uid=? OR idnr=?")};
  d.bind(1, uid);
  d.bind(2, idnr);
  if (sqlite3_step(d.s) != SQLITE_DONE) fail("nicht beschreibbar");
  Stmt q{prepare("INSERT INTO uid(idnr, uid) VALUES(?, ?)")};
  q.bind(1, idnr);
  q.bind(2, uid);
  if (sqlite3_step(q.s) != SQLITE_DONE) fail("nicht beschreibbar");
}

std::vector<SyncState::Link> SyncState::links() {
  std::vector<Link> out;
  Stmt q{prepare("SELECT idnr, href, etag, fields FROM link ORDER BY idnr")};
  while (sqlite3_step(q.s) == SQLITE_ROW)
    out.push_back(Link{q.col(0), q.col(1), q.col(2), {}, q.col(3)});
  return out;
}

std::string SyncState::card_of(const std::string& idnr) {
  Stmt q{prepare("SELECT card FROM link WHERE idnr=?")};
  q.bind(1, idnr);
  if (sqlite3_step(q.s) == SQLITE_ROW) return q.col(0);
  return {};
}

void SyncState::put_link(const Link& l) {
  // Replaces the whole row. A Link from links() has an empty card, so fill it from card_of before
  // writing it back, or the stored bytes are lost.
  Stmt q{prepare("INSERT OR REPLACE INTO link(idnr, href, etag, card, fields) VALUES(?,?,?,?,?)")};
  q.bind(1, l.idnr);
  q.bind(2, l.href);
  q.bind(3, l.etag);
  q.bind(4, l.card);
  q.bind(5, l.fields);
  if (sqlite3_step(q.s) != SQLITE_DONE) fail("nicht beschreibbar");
}

std::string SyncState::sync_token(const std::string& url) {
  Stmt q{prepare("SELECT token FROM token WHERE url=?")};
  q.bind(1, url);
  if (sqlite3_step(q.s) == SQLITE_ROW) return q.col(0);
  return {};
}

void SyncState::set_sync_token(const std::string& url, const std::string& token) {
  Stmt q{prepare("INSERT OR REPLACE INTO token(url, token) VALUES(?, ?)")};
  q.bind(1, url);
  q.bind(2, token);
  if (sqlite3_step(q.s) != SQLITE_DONE) fail("nicht beschreibbar");
}

// The row in uid stays, so the address keeps its UID; a number without a link is no error.
void SyncState::drop_link(const std::string& idnr) {
  Stmt q{prepare("DELETE FROM link WHERE idnr=?")};
  q.bind(1, idnr);
  if (sqlite3_step(q.s) != SQLITE_DONE) fail("nicht beschreibbar");
}

}  // namespace kw::exchange
