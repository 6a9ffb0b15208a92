// Rounds of random changes on both sides: the table through the table
// layer (a field changed, an address added, one marked deleted as the
// delete key does), the phone by editing the cards in vdirsyncer's folder
// (a field changed, a property the table has no field for, a card added,
// one deleted), sometimes both on the same address. After each round the
// sync runs until it has nothing more to move; then the table and the
// server hold the fields a model of the round's changes says, every
// property planted on the phone is still on its card, no UID and no
// address is there twice.
//
// KW_SYNC_SEED replays a seed, KW_SYNC_RUNDEN sets the number of rounds.
#include <iostream>
#include <random>
#include <set>

#include "exchange/card.h"
#include "tests/support/sync_fixture.h"

namespace kw::testing {
namespace {

const std::vector<std::string> kFields = {"NAME1", "NAME2", "STRASSE", "PLZ",
                                          "ORT",   "TEL1",  "TEL2"};
// Fields the phone changes, with their property and its part (-1: whole).
struct PhoneField {
  const char* field;
  const char* prop;
  int part;
};
const PhoneField kPhoneFields[] = {{"NAME2", "N", 1},
                                   {"STRASSE", "ADR", 2},
                                   {"ORT", "ADR", 3},
                                   {"PLZ", "ADR", 5},
                                   {"TEL1", "TEL", -1}};

using Fields = std::map<std::string, std::string>;

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out(1);
  for (char c : s)
    if (c == sep)
      out.emplace_back();
    else
      out.back() += c;
  return out;
}

// The card with the first property prop (its part, or its whole value)
// set to value; false when the card has no such property.
bool edit_card(std::string& card, const std::string& prop, int part, const std::string& value) {
  std::vector<std::string> lines = split(card, '\n');
  for (auto& l : lines) {
    if (l.rfind(prop, 0) != 0 || (l[prop.size()] != ':' && l[prop.size()] != ';')) continue;
    const bool cr = !l.empty() && l.back() == '\r';
    if (cr) l.pop_back();
    const std::size_t colon = l.find(':');
    std::string v = l.substr(colon + 1);
    if (part < 0) {
      v = value;
    } else {
      std::vector<std::string> parts = split(v, ';');
      if (parts.size() <= static_cast<std::size_t>(part)) parts.resize(part + 1);
      parts[part] = value;
      v.clear();
      for (std::size_t i = 0; i < parts.size(); ++i) v += (i ? ";" : "") + parts[i];
    }
    l = l.substr(0, colon + 1) + v + (cr ? "\r" : "");
    card.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) card += (i ? "\n" : "") + lines[i];
    return true;
  }
  return false;
}

class SyncRoundsTest : public SyncTest {
 protected:
  // The live records by surname: their fields.
  std::map<std::string, Fields> table() {
    Tables t(dir());
    t.set_deleted(true);
    t.use("M01");
    std::map<std::string, Fields> out;
    for (t.go_top(); !t.eof(); t.skip()) {
      Fields f;
      for (const auto& n : kFields) f[n] = text::to_utf8(text::trim_right(t.get(n).text()));
      if (out.count(f["NAME1"])) ADD_FAILURE() << "address twice in the table: " << f["NAME1"];
      out[f["NAME1"]] = f;
    }
    return out;
  }
  int next_number() {
    int n = 0;
    for (const auto& r : records(true)) n = std::max(n, std::stoi(r.at("IDNR")));
    return n + 1;
  }
  bool with_record(const std::string& name, const std::function<void(TableWriter&)>& f) {
    TableWriter w(dir(), "M01");
    Tables& t = w.tables();
    for (t.go_top(); !t.eof(); t.skip())
      if (!t.deleted() && text::to_utf8(text::trim_right(t.get("NAME1").text())) == name) {
        f(w);
        return true;
      }
    return false;
  }
};

TEST_F(SyncRoundsTest, RandomChangesOnBothSidesEndEqualNothingLostNothingTwice) {
  unsigned seed = static_cast<unsigned>(std::random_device{}());
  if (const char* s = std::getenv("KW_SYNC_SEED")) seed = static_cast<unsigned>(std::stoul(s));
  int rounds = 200;
  if (const char* s = std::getenv("KW_SYNC_RUNDEN")) rounds = std::stoi(s);
  std::cout << "KW_SYNC_SEED=" << seed << " KW_SYNC_RUNDEN=" << rounds << std::endl;
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int counter = 0;  // makes every name and value new
  auto value = [&](const std::string& field) {
    static const char* words[] = {"Köln", "Süd", "Maß", "Ähre", "Birke", "Ufer"};
    const std::string k = std::to_string(++counter);
    if (field == "PLZ") return std::to_string(10000 + counter % 89999);
    if (field == "TEL1" || field == "TEL2") return "0" + std::to_string(400000 + counter);
    return std::string(words[pick(6)]) + " " + k;
  };

  // what both sides should hold: fields by surname, and the lines planted
  // on the phone's cards
  std::map<std::string, Fields> model;
  std::map<std::string, std::set<std::string>> planted;
  auto table_add = [&] {
    const int n = next_number();
    const std::string name = "Tabelle" + std::to_string(++counter);
    {
      TableWriter w(dir(), "M01");
      add_address(w, n, name);
    }
    model[name] = {{"NAME1", name},
                   {"NAME2", "Vorname" + std::to_string(n)},
                   {"STRASSE", "Weg " + std::to_string(n)},
                   {"PLZ", std::to_string(10000 + n)},
                   {"ORT", "Stadt"},
                   {"TEL1", "0" + std::to_string(300000 + n)},
                   {"TEL2", ""}};
    return name;
  };
  auto plant_line = [&] {
    const std::string k = std::to_string(++counter);
    return "X-RUNDE-" + k + ":nur auf dem Telefon " + k;
  };
  auto phone_add = [&] {
    const std::string k = std::to_string(++counter);
    const std::string name = "Telefon" + k, line = plant_line();
    spit(tmp_ / "phone/cards" / ("neu" + k + ".vcf"),
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:runde-" + k + "\r\nFN:Eva " + name + "\r\nN:" + name +
             ";Eva;;;\r\nADR:;;Gasse " + k + ";Dorf;;" + std::to_string(20000 + counter) +
             ";\r\nTEL:0171 " + k + "\r\n" + line + "\r\nEND:VCARD\r\n");
    model[name] = {{"NAME1", name},
                   {"NAME2", "Eva"},
                   {"STRASSE", "Gasse " + k},
                   {"PLZ", std::to_string(20000 + counter)},
                   {"ORT", "Dorf"},
                   {"TEL1", "0171 " + k},
                   {"TEL2", ""}};
    planted[name].insert(line);
    return name;
  };
  for (int i = 0; i < 15; ++i) table_add();
  for (int i = 0; i < 10; ++i) phone_add();
  phone_sync();
  ASSERT_EQ(sync().status, 0);
  phone_sync();

  auto all_quiet = [](const std::string& out) {
    return out.find(
               "hochgeladen: 0, neu auf dem Server: 0, heruntergeladen: 0, neu in der "
               "Tabelle: 0, auf dem Server gelöscht: 0, in der Tabelle gelöscht: 0") !=
           std::string::npos;
  };
  const auto started = std::chrono::steady_clock::now();
  int round = 0, conflicts = 0, both_sides = 0;
  for (; round < rounds && !HasFailure(); ++round) {
    SCOPED_TRACE("KW_SYNC_SEED=" + std::to_string(seed) + " round " + std::to_string(round));
    const bool server_first = pick(2) == 1;
    if (server_first)
      ::setenv("KONTAKTWART_CARDDAV_VORRANG", "server", 1);
    else
      ::unsetenv("KONTAKTWART_CARDDAV_VORRANG");
    std::map<std::string, Fields> tchg, schg;
    std::set<std::string> tdel, sdel, fresh;  // fresh: added in the table this round
    auto any_of = [&](const std::set<std::string>& exclude) -> std::string {
      std::vector<std::string> names;
      for (const auto& [n, f] : model)
        if (!exclude.count(n) && !fresh.count(n)) names.push_back(n);
      return names.empty() ? std::string() : names[pick(static_cast<int>(names.size()))];
    };

    // ---- the table ----
    for (int ops = 1 + pick(3); ops > 0; --ops) {
      const int what = pick(10);
      if (what < 2) {
        fresh.insert(table_add());
      } else if (what < 4) {
        const std::string name = any_of(tdel);
        if (name.empty() || tchg.count(name)) continue;
        ASSERT_TRUE(with_record(name, [](TableWriter& w) { w.mark_deleted(); })) << name;
        tdel.insert(name);
      } else {
        const std::string name = any_of(tdel);
        if (name.empty()) continue;
        const std::string field = kFields[1 + pick(static_cast<int>(kFields.size()) - 1)];
        const std::string v = value(field);
        ASSERT_TRUE(with_record(name, [&](TableWriter& w) {
          w.set(field, Value(text::from_utf8(v)));
        })) << name;
        tchg[name][field] = v;
      }
    }
    // ---- the phone: often an address the table changed too ----
    std::set<std::string> touched;
    for (const auto& [n, f] : tchg) touched.insert(n);
    touched.insert(tdel.begin(), tdel.end());
    for (int ops = 1 + pick(3); ops > 0; --ops) {
      const int what = pick(20);
      std::string name;
      if (!touched.empty() && pick(5) < 2) {
        auto it = touched.begin();
        std::advance(it, pick(static_cast<int>(touched.size())));
        name = *it;
      } else {
        name = any_of({});
      }
      if (what < 3) {
        phone_add();
        continue;
      }
      if (name.empty() || sdel.count(name)) continue;
      const fs::path file = phone_card_with("\nN:" + name + ";");
      ASSERT_FALSE(file.empty()) << name;
      std::string card = slurp(file);
      if (what < 6) {
        if (schg.count(name)) continue;
        fs::remove(file);
        sdel.insert(name);
      } else if (what < 11) {
        const std::string line = plant_line();
        card.insert(card.rfind("END:VCARD"), line + "\r\n");
        spit(file, card);
        planted[name].insert(line);
      } else {
        // half the time a field the table changed on the same address
        std::vector<const PhoneField*> same;
        for (const auto& pf : kPhoneFields)
          if (tchg.count(name) && tchg[name].count(pf.field)) same.push_back(&pf);
        const PhoneField& pf = !same.empty() && pick(2) ? *same[pick(static_cast<int>(same.size()))]
                                                        : kPhoneFields[pick(5)];
        const std::string v = value(pf.field);
        if (!edit_card(card, pf.prop, pf.part, v)) continue;
        spit(file, card);
        schg[name][pf.field] = v;
      }
    }
    phone_sync();

    // ---- what should come of it ----
    // A change on the phone is a change of the table's fields: a card that
    // only got a property of its own goes with its deleted address.
    for (const auto& n : tdel) {
      if (!sdel.count(n) && schg.count(n)) {
        for (const auto& [f, v] : schg[n]) model[n][f] = v;  // back into the table
        ++both_sides;
      } else {
        model.erase(n);
        planted.erase(n);
      }
    }
    for (const auto& n : sdel) {
      planted.erase(n);
      if (tdel.count(n)) continue;
      if (tchg.count(n)) {
        for (const auto& [f, v] : tchg[n]) model[n][f] = v;  // back onto the server
        ++both_sides;
      } else {
        model.erase(n);
      }
    }
    for (const auto& [n, fields] : tchg) {
      if (tdel.count(n) || sdel.count(n)) continue;
      if (schg.count(n)) ++both_sides;
      for (const auto& [f, v] : fields) {
        auto s = schg[n].find(f);
        if (s != schg[n].end() && s->second != v) {
          ++conflicts;
          model[n][f] = server_first ? s->second : v;
        } else {
          model[n][f] = v;
        }
      }
    }
    for (const auto& [n, fields] : schg) {
      if (tdel.count(n) || sdel.count(n)) continue;
      for (const auto& [f, v] : fields)
        if (!tchg[n].count(f)) model[n][f] = v;
    }

    // ---- syncs until nothing moves ----
    bool quiet = false;
    std::string outs;
    for (int i = 0; i < 3 && !quiet; ++i) {
      Result r = sync();
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      outs += r.out + "\n";
      quiet = i > 0 && all_quiet(r.out);
    }
    ASSERT_TRUE(quiet) << "still moving after 3 syncs:\n" << outs;

    // ---- the table ----
    std::map<std::string, Fields> recs = table();
    for (const auto& [n, f] : model) {
      auto it = recs.find(n);
      if (it == recs.end()) {
        ADD_FAILURE() << "missing in the table: " << n << "\n" << outs;
        continue;
      }
      for (const auto& field : kFields)
        EXPECT_EQ(it->second.at(field), f.at(field)) << n << " " << field << "\n" << outs;
    }
    for (const auto& [n, f] : recs)
      EXPECT_TRUE(model.count(n)) << "in the table, should be gone: " << n << "\n" << outs;

    // ---- the server, read by the sync's own card reader ----
    std::set<std::string> uids, names;
    for (const auto& [file, bytes] : server_->cards()) {
      exchange::ParsedCard card = exchange::parse_card(bytes);
      ASSERT_TRUE(card.error.empty()) << card.error << "\n" << bytes;
      EXPECT_TRUE(uids.insert(card.uid).second) << "UID twice: " << card.uid;
      exchange::CardFields f = exchange::read_card_fields(card, kFields);
      const std::string name = f["NAME1"];
      EXPECT_TRUE(names.insert(name).second) << "address twice on the server: " << name;
      auto rec = recs.find(name);
      if (rec == recs.end()) {
        ADD_FAILURE() << "on the server, not in the table: " << name << "\n" << outs;
        continue;
      }
      for (const auto& field : kFields)
        EXPECT_EQ(f[field], rec->second.at(field)) << name << " " << field << "\n" << bytes << outs;
      for (const auto& line : planted[name])
        EXPECT_NE(bytes.find("\r\n" + line + "\r\n"), std::string::npos)
            << "lost on the server: " << line << "\n"
            << bytes << outs;
    }
    EXPECT_EQ(names.size(), recs.size());
    phone_sync();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << round << " Runden in " << seconds << " s, " << model.size() << " Adressen, "
            << conflicts << " Felder auf beiden Seiten verschieden geändert, " << both_sides
            << " Adressen auf beiden Seiten geändert oder gelöscht" << std::endl;
  if (HasFailure()) return;
  if (rounds >= 50) {
    EXPECT_GT(conflicts, 0) << "no round changed one field on both sides";
  }
  EXPECT_EQ(phone_cards().size(), model.size());
}

}  // namespace
}  // namespace kw::testing
