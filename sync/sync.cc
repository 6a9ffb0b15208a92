#include "sync/sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "address/salutation.h"
#include "exchange/card.h"
#include "exchange/codec.h"
#include "exchange/fields.h"
#include "exchange/store.h"
#include "exchange/sync_state.h"
#include "names/names.h"
#include "runtime/clock.h"
#include "runtime/os_reason.h"
#include "runtime/text/text.h"
#include "sync/dav.h"

namespace kw::sync {
namespace {

namespace fs = std::filesystem;
using exchange::CardFields;

constexpr const char* kConflicts = "SYNC-KONFLIKTE.TXT";
using exchange::ParsedCard;
using exchange::SyncState;

std::string encode_fields(const CardFields& f) {
  std::string out;
  for (const auto& [k, v] : f) out += k + '\x1f' + v + '\x1e';
  return out;
}

CardFields decode_fields(const std::string& s) {
  CardFields out;
  std::size_t start = 0;
  for (std::size_t end; (end = s.find('\x1e', start)) != std::string::npos; start = end + 1) {
    std::size_t sep = s.find('\x1f', start);
    if (sep == std::string::npos || sep > end) continue;
    out[s.substr(start, sep - start)] = s.substr(sep + 1, end - sep - 1);
  }
  return out;
}

std::string get(const CardFields& f, const std::string& k) {
  auto it = f.find(k);
  return it == f.end() ? std::string() : it->second;
}

// Folded for the first sync's linking, as the import compares addresses.
std::string folded(const std::string& utf8) { return text::folded_utf8(text::trim(utf8)); }

struct Record {
  uint32_t recno = 0;
  std::string fields;  // every field but the number as the masks show it, encoded
};

class Sync {
 public:
  Sync(Runtime& rt, const Settings& s, const Options& o, Report& r)
      : rt_(rt), opt_(o), r_(r), url_(s.url), http_(s), dav_(http_, s.url) {}

  void run();

 private:
  // --- the table ---
  void read_table();
  CardFields read_record(uint32_t recno);
  // A card's value as the table holds it; cut set when the table cannot
  // hold it whole (or not at all: then the table's value stays).
  std::string held(const std::string& field, const std::string& value, bool& cut,
                   bool& unusable) const;
  CardFields held_all(const CardFields& card, std::vector<std::string>* cut) const;
  void write_fields(uint32_t recno, const CardFields& values, const std::set<std::string>& which);
  void delete_record(uint32_t recno);
  std::string who(const std::string& idnr, const CardFields& f) const;

  // --- the server ---
  bool upload(const std::string& idnr, const std::string& base, const std::string& href,
              const std::string& etag, const CardFields& values, const std::set<std::string>& which,
              const std::string& what);
  bool create(const std::string& idnr, const CardFields& values, const std::string& what);
  // A field changed on both sides to different values: the block in
  // SYNC-KONFLIKTE.TXT and the listing's line. False (the address skipped)
  // when the file cannot be written.
  bool conflict(const std::string& idnr, const CardFields& f, const std::string& field,
                const std::string& table_value, const std::string& server_value);
  bool server_step(const std::function<void()>& step, const std::string& idnr, const CardFields& f);

  void note(std::string s) {
    if (r_.listing.size() < 2000) r_.listing.push_back(std::move(s));
  }
  void skip(const std::string& line) {
    ++r_.skipped;
    note("übersprungen: " + line);
  }

  Runtime& rt_;
  const Options& opt_;
  Report& r_;
  const std::string url_;
  Http http_;
  Dav dav_;
  // opened once the tables are held, so that a refused sync touches nothing
  std::optional<SyncState> state_;
  std::optional<exchange::Store> store_;
  std::vector<std::string> names_;  // the table's fields but the number
  std::map<std::string, FieldInfo> info_;
  std::map<std::string, Record> live_;  // by number
  std::set<std::string> deleted_;       // numbers of records marked deleted
  bool stop_ = false;                   // the server failed: no further requests
  bool left_over_ = false;              // a change seen but not taken: the token stays
};

std::string Sync::who(const std::string& idnr, const CardFields& f) const {
  std::string n1 = get(f, "NAME1"), n2 = get(f, "NAME2");
  return idnr + " " + n1 + (n2.empty() ? "" : ", " + n2);
}

CardFields Sync::read_record(uint32_t recno) {
  rt_.tables.select(1);
  rt_.tables.go_to(recno);
  CardFields out;
  for (const auto& n : names_) {
    std::string v;
    exchange::append_shown(v, info_.at(n), rt_.tables.stored(n));
    out[n] = v;
  }
  return out;
}

void Sync::read_table() {
  store_.emplace(rt_);
  state_.emplace(rt_.tables.dir());
  for (const auto& f : store_->fields()) {
    if (&f == &store_->fields().front()) continue;  // the number
    names_.push_back(f.info.name);
    info_[f.info.name] = f.info;
  }
  const std::string key = store_->fields().front().info.name;
  rt_.tables.select(1);
  const uint32_t n = rt_.tables.reccount();
  for (uint32_t rec = 1; rec <= n; ++rec) {
    rt_.tables.go_to(rec);
    std::string idnr = text::trim(rt_.tables.stored(key));
    if (idnr.empty() || idnr == "000000") continue;  // the reserved record stays here
    if (rt_.tables.deleted()) {
      deleted_.insert(idnr);
      continue;
    }
    if (live_.count(idnr)) continue;  // a number twice: the first counts
    live_[idnr] = Record{rec, encode_fields(read_record(rec))};
  }
}

std::string Sync::held(const std::string& field, const std::string& value, bool& cut,
                       bool& unusable) const {
  const FieldInfo& f = info_.at(field);
  exchange::Stored s = exchange::store_value(f, value);
  unusable = !s.error.empty();
  if (unusable) {
    cut = true;
    return {};
  }
  cut = s.cut;
  std::string out;
  exchange::append_shown(out, f, s.bytes);
  return out;
}

CardFields Sync::held_all(const CardFields& card, std::vector<std::string>* cut) const {
  CardFields out;
  for (const auto& n : names_) {
    bool c = false, bad = false;
    auto it = card.find(n);
    out[n] = it == card.end() ? std::string() : held(n, it->second, c, bad);
    if (c && cut) cut->push_back(n);
  }
  return out;
}

void Sync::write_fields(uint32_t recno, const CardFields& values,
                        const std::set<std::string>& which) {
  rt_.tables.select(1);
  rt_.tables.go_to(recno);
  // The salutation follows a surname changed elsewhere when it was the
  // one its key gives for the old name (and was not changed itself).
  std::optional<Salutation> follow;
  if (which.count("NAME1") && info_.count("ANRFLAG") && info_.count("ANREDE3") &&
      !which.count("ANREDE1") && !which.count("ANREDE2") && !which.count("ANREDE3")) {
    const std::string key = text::trim(rt_.tables.stored("ANRFLAG"));
    auto fits = [&](const std::string& field, const std::string& cp437) {
      return text::trim_right(rt_.tables.stored(field)) ==
             text::trim_right(cp437.substr(0, static_cast<std::size_t>(info_.at(field).width)));
    };
    if (auto old = standard_salutation(key, text::trim_right(rt_.tables.stored("NAME1"))))
      if (fits("ANREDE1", old->anrede1) && fits("ANREDE2", old->anrede2) &&
          fits("ANREDE3", old->anrede3)) {
        exchange::Stored name = exchange::store_value(info_.at("NAME1"), get(values, "NAME1"));
        follow = standard_salutation(key, text::trim_right(name.bytes));
      }
  }
  if (follow) {
    rt_.tables.replace("ANREDE1", Value(follow->anrede1));
    rt_.tables.replace("ANREDE2", Value(follow->anrede2));
    rt_.tables.replace("ANREDE3", Value(follow->anrede3));
  }
  for (const auto& n : which) {
    const FieldInfo& f = info_.at(n);
    exchange::Stored s = exchange::store_value(f, get(values, n));
    if (!s.error.empty()) continue;  // the table's value stays
    if (f.type == 'C') {
      rt_.tables.replace(n, Value(s.bytes));
    } else if (f.type == 'N') {
      rt_.tables.replace(n, Value(std::strtod(s.bytes.c_str(), nullptr)));
    } else if (f.type == 'D') {
      rt_.tables.replace(n, Value(Date::from_dbf(s.bytes)));
    } else if (f.type == 'L') {
      rt_.tables.replace(n, Value(s.bytes == "T"));
    }
  }
}

void Sync::delete_record(uint32_t recno) {
  rt_.tables.select(1);
  rt_.tables.go_to(recno);
  if (rt_.tables.eof() || rt_.tables.deleted()) return;
  rt_.tables.delete_record();
  // the count of marked records, saved as the delete in the program saves it
  rt_.vars.set(var::LOESCH1, rt_.vars.number(var::LOESCH1) + 1);
  rt_.call("PARAMET");
  rt_.tables.select(1);
}

bool Sync::conflict(const std::string& idnr, const CardFields& f, const std::string& field,
                    const std::string& table_value, const std::string& server_value) {
  const fs::path file = rt_.tables.dir() / kConflicts;
  const std::string stood = opt_.server_first ? "Server" : "Tabelle";
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  const Date today = clock::today();
  char when[40];
  std::snprintf(when, sizeof when, "%02d.%02d.%04d %02d:%02d:%02d", today.day(), today.month(),
                today.year(), tm.tm_hour, tm.tm_min, tm.tm_sec);
  const std::string block = std::string("Datum: ") + when + "\nAdresse: " + who(idnr, f) +
                            "\nFeld: " + field + "\nTabelle: " + table_value +
                            "\nServer: " + server_value + "\nEs gilt: " + stood + "\n\n";
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  bool ok = fd >= 0 &&
            ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size()) &&
            ::fsync(fd) == 0;
  const int err = errno;
  if (fd >= 0) ::close(fd);
  if (!ok) {
    skip(who(idnr, f) + ": " + field +
         " auf beiden Seiten geändert, aber SYNC-KONFLIKTE.TXT nicht zu schreiben (" +
         os_reason(err) + "); beide Werte bleiben, wie sie sind.");
    return false;
  }
  note("auf beiden Seiten geändert: " + who(idnr, f) + ", " + field + ": \"" + table_value +
       "\" (Tabelle) / \"" + server_value + "\" (Server); es gilt " + stood +
       ", der andere Wert steht in SYNC-KONFLIKTE.TXT");
  return true;
}

bool Sync::server_step(const std::function<void()>& step, const std::string& idnr,
                       const CardFields& f) {
  if (stop_) return false;
  try {
    step();
    return true;
  } catch (const ServerError& e) {
    if (e.status() == 412 || e.status() == 409) {
      skip(who(idnr, f) + ": die Karte wurde inzwischen auf dem Server geändert (" +
           std::to_string(e.status()) + "); der nächste Abgleich übernimmt sie.");
      return false;
    }
    r_.error = e.what();
    stop_ = true;
    return false;
  }
}

bool Sync::upload(const std::string& idnr, const std::string& base, const std::string& href,
                  const std::string& etag, const CardFields& values,
                  const std::set<std::string>& which, const std::string& what) {
  const std::string data = exchange::updated_card(exchange::parse_card(base), values, which);
  std::string tag;
  if (!server_step([&] { tag = dav_.put(href, data, etag); }, idnr, values)) return false;
  state_->put_link({idnr, href, tag, data, encode_fields(values)});
  ++r_.uploaded;
  std::string fields;
  for (const auto& n : which) fields += (fields.empty() ? "" : ", ") + n;
  note(what + ": " + who(idnr, values) + " (" + fields + ")");
  return true;
}

bool Sync::create(const std::string& idnr, const CardFields& values, const std::string& what) {
  const std::string uid = state_->uid(idnr);
  const std::string href = dav_.new_href(uid);
  const std::string data = exchange::new_card(values, uid);
  std::string tag;
  if (!server_step([&] { tag = dav_.put(href, data, ""); }, idnr, values)) return false;
  state_->put_link({idnr, href, tag, data, encode_fields(values)});
  ++r_.new_on_server;
  note(what + ": " + who(idnr, values));
  return true;
}

void Sync::run() {
  read_table();
  std::map<std::string, SyncState::Link> links;    // by number
  std::map<std::string, std::string> linked_href;  // href -> number
  for (auto& l : state_->links()) {
    linked_href[l.href] = l.idnr;
    links[l.idnr] = std::move(l);
  }
  // The server's cards and tags: told whole, or what changed since the
  // last sync that finished whole applied to the cards as linked then.
  Listing listing;
  try {
    listing = dav_.list(state_->sync_token(url_));
  } catch (const ServerError& e) {
    r_.error = e.what();
    return;
  }
  std::vector<RemoteCard> remote;
  if (listing.complete) {
    remote = std::move(listing.cards);
  } else {
    std::map<std::string, std::string> tags;
    for (const auto& [idnr, l] : links) tags[l.href] = l.etag;
    for (const auto& href : listing.removed) tags.erase(href);
    for (auto& c : listing.cards) tags[c.href] = std::move(c.etag);
    remote.reserve(tags.size());
    for (auto& [href, tag] : tags) remote.push_back(RemoteCard{href, std::move(tag), {}});
  }
  listing.cards.clear();
  listing.removed.clear();
  std::map<std::string, std::string> remote_tag;  // href -> tag
  for (const auto& c : remote) remote_tag[c.href] = c.etag;
  // The bodies of the cards that are new or whose tag changed.
  std::vector<std::string> wanted;
  for (const auto& c : remote) {
    auto it = linked_href.find(c.href);
    if (it == linked_href.end() || links[it->second].etag != c.etag || c.etag.empty())
      wanted.push_back(c.href);
  }
  std::map<std::string, RemoteCard> fetched;
  try {
    for (auto& c : dav_.fetch(wanted)) fetched[c.href] = std::move(c);
  } catch (const ServerError& e) {
    r_.error = e.what();
    return;
  }
  r_.read = static_cast<int64_t>(fetched.size());

  // ---- what happened to each link ----
  enum class Side { Same, Changed, Deleted };
  // Kept lean (a server that rewrote every card gives one for each): the
  // fields encoded, the card as bytes.
  struct Plan {
    std::string idnr;
    Side table = Side::Same, server = Side::Same;
    std::string base, server_now;  // as the table holds them, encoded
    std::set<std::string> table_changed, server_changed;
    std::string href, etag, card_bytes;  // the server's card now (or as last synced)
    std::string old_etag;                // as last synced
    std::vector<std::string> cut;
  };
  std::vector<Plan> plans;
  int64_t table_deletions = 0, server_deletions = 0;
  for (auto& [idnr, l] : links) {
    auto rec = live_.find(idnr);
    auto tag = remote_tag.find(l.href);
    // unchanged on both sides: nothing to read further
    if (rec != live_.end() && tag != remote_tag.end() && !l.etag.empty() && tag->second == l.etag &&
        rec->second.fields == l.fields)
      continue;
    Plan p;
    p.idnr = idnr;
    const CardFields base = decode_fields(l.fields);
    p.base = std::move(l.fields);  // not needed again
    p.href = l.href;
    p.old_etag = l.etag;
    if (rec == live_.end()) {
      p.table = Side::Deleted;
    } else {
      const CardFields table_now = decode_fields(rec->second.fields);
      for (const auto& n : names_)
        if (get(table_now, n) != get(base, n)) p.table_changed.insert(n);
      if (!p.table_changed.empty()) p.table = Side::Changed;
    }
    if (tag == remote_tag.end()) {
      p.server = Side::Deleted;
      p.card_bytes = state_->card_of(idnr);
      p.etag = l.etag;
    } else if (auto f = fetched.find(l.href); f != fetched.end()) {
      const ParsedCard card = exchange::parse_card(f->second.data);
      p.etag = f->second.etag;
      p.card_bytes = std::move(f->second.data);
      fetched.erase(f);
      if (!card.error.empty()) {
        skip(who(idnr, base) + ": die Karte auf dem Server ist nicht lesbar (" + card.error + ")");
        continue;
      }
      const CardFields server_now = held_all(exchange::read_card_fields(card, names_), &p.cut);
      for (const auto& n : names_)
        if (get(server_now, n) != get(base, n)) p.server_changed.insert(n);
      if (!p.server_changed.empty()) {
        p.server = Side::Changed;
        p.server_now = encode_fields(server_now);  // unchanged: the base stands for it
      }
    } else if (tag->second != l.etag) {
      left_over_ = true;  // deleted while we read: the next sync sees it
      continue;
    } else {
      p.card_bytes = state_->card_of(idnr);
      p.etag = l.etag;
    }
    if (p.server == Side::Deleted && p.table == Side::Same) ++table_deletions;
    if (p.table == Side::Deleted && p.server == Side::Same) ++server_deletions;
    plans.push_back(std::move(p));
  }

  // ---- unlinked cards and records: the same UID, or the same address ----
  std::map<std::string, std::vector<std::string>> by_key;  // folded address -> numbers
  auto key_of = [&](const CardFields& f) {
    std::string k;
    for (const char* n : {"NAME1", "NAME2", "STRASSE", "PLZ", "ORT"}) k += folded(get(f, n)) + "|";
    return k;
  };
  std::set<std::string> unlinked;
  for (const auto& [idnr, rec] : live_)
    if (!links.count(idnr)) {
      unlinked.insert(idnr);
      by_key[key_of(decode_fields(rec.fields))].push_back(idnr);
    }
  // A card to link or to take in keeps only its bytes until it is used
  // (a first sync holds thousands), read again then.
  struct Pair {
    std::string idnr;
    RemoteCard card;
  };
  struct Seen {
    ParsedCard parsed;
    CardFields server;  // as the table holds them
    std::vector<std::string> cut;
  };
  auto seen = [&](const RemoteCard& c) {
    Seen v{exchange::parse_card(c.data), {}, {}};
    if (v.parsed.error.empty())
      v.server = held_all(exchange::read_card_fields(v.parsed, names_), &v.cut);
    return v;
  };
  std::vector<Pair> pairs;      // to link
  std::vector<Pair> downloads;  // new in the table
  std::set<std::string> uids_seen;
  for (const auto& c : remote) {
    if (linked_href.count(c.href)) continue;
    auto f = fetched.find(c.href);
    if (f == fetched.end()) {
      left_over_ = true;  // gone while we read: the next sync sees it
      continue;
    }
    Pair p{"", std::move(f->second)};
    fetched.erase(f);
    const Seen v = seen(p.card);
    if (!v.parsed.error.empty()) {
      skip("Karte " + c.href + ": nicht lesbar (" + v.parsed.error + ")");
      continue;
    }
    if (!v.parsed.uid.empty() && !uids_seen.insert(v.parsed.uid).second) {
      skip("Karte " + c.href + ": die UID " + v.parsed.uid +
           " hat auf dem Server schon eine andere Karte; nicht übernommen.");
      continue;
    }
    std::optional<std::string> owner;
    if (!v.parsed.uid.empty()) owner = state_->number_of(v.parsed.uid);
    if (owner && links.count(*owner)) {
      skip("Karte " + c.href + ": die UID " + v.parsed.uid + " gehört schon der Adresse " + *owner +
           " (Karte " + links[*owner].href + "); nicht übernommen.");
      continue;
    }
    if (owner && unlinked.count(*owner)) {
      p.idnr = *owner;
    } else {
      auto k = by_key.find(key_of(v.server));
      if (k != by_key.end())
        for (auto it = k->second.begin(); it != k->second.end(); ++it)
          if (unlinked.count(*it)) {
            p.idnr = *it;
            k->second.erase(it);
            break;
          }
    }
    if (!p.idnr.empty()) {
      unlinked.erase(p.idnr);
      pairs.push_back(std::move(p));
    } else {
      downloads.push_back(std::move(p));
    }
  }

  // ---- the guard against emptied sides ----
  auto too_many = [](int64_t del, std::size_t of) {
    return del > 5 && static_cast<double>(del) > 0.1 * static_cast<double>(of);
  };
  if (!opt_.allow_deletions &&
      (too_many(table_deletions, live_.size()) || too_many(server_deletions, remote.size()))) {
    r_.error = "Der Abgleich würde " + std::to_string(table_deletions) +
               " Adressen in der Tabelle (von " + std::to_string(live_.size()) + ") und " +
               std::to_string(server_deletions) + " Karten auf dem Server (von " +
               std::to_string(remote.size()) +
               ") löschen – mehr als 10 % und mehr als 5 einer Seite. Nichts wurde geändert. "
               "Ist das gewollt: kontaktwart sync --loeschen-erlauben";
    return;
  }

  // ---- the table takes what changed on the server ----
  struct Upload {
    std::string idnr;
    std::string base;  // the card's bytes on the server
    std::string href, etag;
    std::set<std::string> which;
    std::string what;
    bool as_new = false;
  };
  std::vector<Upload> uploads;
  auto cut_note = [&](const std::string& idnr, const CardFields& f,
                      const std::vector<std::string>& cut, const std::set<std::string>& taken) {
    std::string names;
    for (const auto& n : cut)
      if (taken.count(n)) names += (names.empty() ? "" : ", ") + n;
    if (!names.empty())
      note("gekürzt in der Tabelle: " + who(idnr, f) + " (" + names +
           "; auf dem Server bleibt der ganze Wert)");
  };
  for (auto& p : plans) {
    if (p.table == Side::Deleted && p.server == Side::Deleted) {
      state_->drop_link(p.idnr);
      continue;
    }
    if (p.server == Side::Deleted && p.table == Side::Same) {
      delete_record(live_[p.idnr].recno);
      state_->drop_link(p.idnr);
      ++r_.deleted_in_table;
      note("in der Tabelle gelöscht (auf dem Server gelöscht): " +
           who(p.idnr, decode_fields(p.base)));
      continue;
    }
    if (p.server == Side::Deleted) {  // changed here: back to the server
      uploads.push_back({p.idnr,
                         {},
                         {},
                         {},
                         {},
                         "auf dem Server gelöscht, hier geändert: neu hochgeladen",
                         true});
      continue;
    }
    if (p.table == Side::Deleted) {
      if (p.server == Side::Same) {
        uploads.push_back({p.idnr, {}, p.href, p.etag, {}, "", false});
        continue;
      }
      // changed there: back into the table with a new number
      // ("=": replaces the old link)
      downloads.push_back(Pair{"=" + p.idnr, RemoteCard{p.href, p.etag, p.card_bytes}});
      continue;
    }
    Record& rec = live_[p.idnr];
    const CardFields base = decode_fields(p.base), server_now = decode_fields(p.server_now);
    const CardFields table_now = decode_fields(rec.fields);
    CardFields now = table_now;
    std::set<std::string> take, give;
    bool clash_kept = true;
    for (const auto& n : p.server_changed) {
      if (p.table_changed.count(n) && get(table_now, n) != get(server_now, n)) {
        // changed on both sides to different values: one stands, the
        // other goes into the conflict file first
        if (!conflict(p.idnr, table_now, n, get(table_now, n), get(server_now, n))) {
          clash_kept = false;
          break;
        }
        if (opt_.server_first) take.insert(n);
      } else if (!p.table_changed.count(n)) {
        take.insert(n);
      }
    }
    if (!clash_kept) continue;
    if (!take.empty()) {
      write_fields(rec.recno, server_now, take);
      now = read_record(rec.recno);
      rec.fields = encode_fields(now);
      ++r_.downloaded;
      std::string names;
      for (const auto& n : take) names += (names.empty() ? "" : ", ") + n;
      note("in die Tabelle übernommen: " + who(p.idnr, now) + " (" + names + ")");
      cut_note(p.idnr, now, p.cut, take);
    }
    // Up go the fields changed here and those the table derived just now
    // (the salutation of a new surname), where the server differs.
    const CardFields& server_cur = p.server == Side::Same ? base : server_now;
    for (const auto& n : names_) {
      const bool here = p.table_changed.count(n) || get(now, n) != get(table_now, n);
      if (here && !take.count(n) && get(now, n) != get(server_cur, n)) give.insert(n);
    }
    if (give.empty()) {
      // the table now as the server: the link at the server's card
      // (a card the server rewrote keeps its new tag, and is not read again)
      if (p.server != Side::Same || !take.empty() || p.table != Side::Same || p.etag != p.old_etag)
        state_->put_link({p.idnr, p.href, p.etag, p.card_bytes, rec.fields});
      continue;
    }
    uploads.push_back({p.idnr, p.card_bytes, p.href, p.etag, give, "hochgeladen", false});
  }
  // first sync: linked records take what only the server has
  for (auto& p : pairs) {
    const Seen v = seen(p.card);
    Record& rec = live_[p.idnr];
    CardFields now = decode_fields(rec.fields);
    std::set<std::string> take, give;
    for (const auto& n : names_) {
      const std::string t = get(now, n), s = get(v.server, n);
      if (t == s) continue;
      if (t.empty())
        take.insert(n);
      else
        give.insert(n);
    }
    if (!v.parsed.uid.empty()) state_->move_uid(p.idnr, v.parsed.uid);
    if (!take.empty()) {
      write_fields(rec.recno, v.server, take);
      now = read_record(rec.recno);
      rec.fields = encode_fields(now);
      cut_note(p.idnr, now, v.cut, take);
    }
    ++r_.linked;
    note("verknüpft: " + who(p.idnr, now) + " mit der Karte " + p.card.href);
    // linked at the server's card as it is; what the table has more goes up
    CardFields base = now;
    for (const auto& n : give) base[n] = get(v.server, n);
    state_->put_link({p.idnr, p.card.href, p.card.etag, p.card.data, encode_fields(base)});
    if (!give.empty())
      uploads.push_back(
          {p.idnr, p.card.data, p.card.href, p.card.etag, give, "hochgeladen", false});
  }
  // new in the table: numbers as the import gives them
  std::vector<std::size_t> added;  // indexes into downloads, in the order added
  rt_.tables.select(1);
  const uint32_t before = rt_.tables.reccount();
  for (std::size_t i = 0; i < downloads.size(); ++i) {
    Pair& p = downloads[i];
    exchange::Incoming in;
    in.line = static_cast<long>(i + 1);
    CardFields whole = exchange::read_card_fields(exchange::parse_card(p.card.data), names_);
    for (const auto& [n, v] : whole) in.values.emplace_back(store_->field(n), v);
    std::string why;
    const exchange::Store::Added a = store_->add(in, why);
    if (a == exchange::Store::Added::Refused) {
      skip("Karte " + p.card.href + ": " + why);
      continue;
    }
    if (a == exchange::Store::Added::Present) {
      skip("Karte " + p.card.href + ": die Adresse " + who("", seen(p.card).server).substr(1) +
           " steht schon in der Tabelle (verknüpft mit einer anderen Karte); nicht übernommen.");
      continue;
    }
    added.push_back(i);
  }
  store_->finish();
  std::vector<int64_t> numbers = store_->take_numbers();
  rt_.tables.select(1);
  for (std::size_t k = 0; k < added.size() && k < numbers.size(); ++k) {
    Pair& p = downloads[added[k]];
    if (numbers[k] == 0) {
      skip("Karte " + p.card.href + ": keine Nummer mehr frei (bis 999999 vergeben)");
      continue;
    }
    std::string idnr = std::to_string(numbers[k]);
    idnr = std::string(6 - std::min<std::size_t>(6, idnr.size()), '0') + idnr;
    if (p.idnr.size() > 1 && p.idnr[0] == '=') state_->drop_link(p.idnr.substr(1));
    const Seen v = seen(p.card);
    if (!v.parsed.uid.empty()) state_->move_uid(idnr, v.parsed.uid);
    // appended in order behind the records there were
    const uint32_t recno = before + static_cast<uint32_t>(k) + 1;
    rt_.tables.go_to(recno);
    if (rt_.tables.eof() ||
        text::trim(rt_.tables.stored(store_->fields().front().info.name)) != idnr)
      continue;
    const CardFields now = read_record(recno);
    Record rec{recno, encode_fields(now)};
    // linked as the card gave it; what the table made more (the salutation
    // from the sex) goes up
    CardFields base = now;
    std::set<std::string> give;
    for (const auto& n : names_)
      if (get(now, n) != get(v.server, n)) {
        base[n] = get(v.server, n);
        give.insert(n);
      }
    live_[idnr] = rec;
    state_->put_link({idnr, p.card.href, p.card.etag, p.card.data, encode_fields(base)});
    ++r_.new_in_table;
    note("neu in der Tabelle: " + who(idnr, now) +
         (p.idnr.empty() ? "" : " (in der Tabelle gelöscht, auf dem Server geändert)"));
    cut_note(idnr, now, v.cut, std::set<std::string>(names_.begin(), names_.end()));
    if (!give.empty())
      uploads.push_back({idnr, p.card.data, p.card.href, p.card.etag, give, "hochgeladen", false});
  }

  // ---- the server takes what changed in the table ----
  for (auto& u : uploads) {
    if (stop_) break;
    if (u.as_new) {
      create(u.idnr, decode_fields(live_[u.idnr].fields), u.what);
    } else if (u.which.empty()) {  // deleted in the table
      CardFields f = decode_fields("");
      if (server_step([&] { dav_.remove(u.href, u.etag); }, u.idnr, f)) {
        state_->drop_link(u.idnr);
        ++r_.deleted_on_server;
        note("auf dem Server gelöscht (in der Tabelle gelöscht): " + u.idnr + " (" + u.href + ")");
      }
    } else {
      upload(u.idnr, u.base, u.href, u.etag, decode_fields(live_[u.idnr].fields), u.which, u.what);
    }
  }
  for (const auto& idnr : unlinked) {
    if (stop_) break;
    create(idnr, decode_fields(live_[idnr].fields), "neu auf dem Server");
  }
  // Only a sync with nothing left over moves the token on: what was
  // skipped or failed is among the changes the next one is told.
  if (!r_.failed() && !left_over_ && !listing.token.empty())
    state_->set_sync_token(url_, listing.token);
}

}  // namespace

Report run_sync(Runtime& rt, const Settings& settings, const Options& options) {
  Report r;
  try {
    Sync s(rt, settings, options, r);
    s.run();
  } catch (const exchange::StateError& e) {
    r.error = e.what();
  } catch (const ServerError& e) {
    r.error = e.what();
  }
  try {
    rt.tables.close_all();
  } catch (const TableError&) {
  }
  return r;
}

}  // namespace kw::sync
