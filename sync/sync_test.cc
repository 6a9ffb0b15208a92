// The sync against a real Radicale started here (127.0.0.1, a free port,
// a password file, a fresh address book per test), with vdirsyncer syncing
// the same address book to a folder of cards and khard reading that folder
// as the second device; the server's answers that go wrong from a small
// server of the test's own. The table is changed through the table layer
// with its index files open, as the program changes it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>

#include "exchange/sync_state.h"
#include "tests/support/sync_fixture.h"

namespace kw::testing {
namespace {

// A server of the test's own: each request answered by answer(method,
// request text); the requests kept.
class FakeServer {
 public:
  using Answer = std::function<std::string(const std::string& method, const std::string& req)>;
  FakeServer(Answer answer, const char* host = "127.0.0.1") : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, host, &a.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { loop(); });
  }
  ~FakeServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> l(m_);
    return requests_;
  }

 private:
  void loop() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[8192];
      bool complete = false;  // a client killed half-way sent only part
      for (;;) {
        std::size_t head = req.find("\r\n\r\n");
        if (head != std::string::npos) {
          std::smatch m;
          std::size_t want = 0;
          std::string h = req.substr(0, head);
          if (std::regex_search(h, m, std::regex("[Cc]ontent-[Ll]ength: *([0-9]+)")))
            want = std::stoul(m[1]);
          if (req.size() >= head + 4 + want) {
            complete = true;
            break;
          }
        }
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<std::size_t>(n));
      }
      if (!complete) {
        ::close(c);
        continue;
      }
      {
        std::lock_guard<std::mutex> l(m_);
        requests_.push_back(req);
      }
      std::string out = answer_(req.substr(0, req.find(' ')), req);
      if (!out.empty()) ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  Answer answer_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> requests_;
};

std::string http(int status, const std::string& reason, const std::string& body,
                 const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/xml; charset=utf-8\r\nConnection: close\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The answer of an empty address book to PROPFIND.
std::string empty_book(const std::string& path) {
  return http(207, "Multi-Status",
              "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" "
              "xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:response><d:href>" +
                  path +
                  "</d:href><d:propstat><d:prop><d:resourcetype><d:collection/><c:addressbook/>"
                  "</d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
                  "</d:response></d:multistatus>");
}

// A request passed on to the server at port as it came; its answer.
std::string forward(int port, const std::string& req) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return std::string();
  }
  std::string fwd = std::regex_replace(req, std::regex("Host: [^\r]*"),
                                       "Host: 127.0.0.1:" + std::to_string(port));
  fwd = std::regex_replace(fwd, std::regex("\r\n\r\n"), "\r\nConnection: close\r\n\r\n",
                           std::regex_constants::format_first_only);
  ::send(s, fwd.data(), fwd.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  ::close(s);
  return out;
}
// ---------------------------------------------------------------------------

TEST_F(SyncTest, FirstSyncOf200BothWaysThenQuiet) {
  table_addresses(100);
  for (int n = 1; n <= 100; ++n) phone_card(n, "TEL;TYPE=cell:0171 " + std::to_string(n) + "\r\n");
  phone_sync();
  Result r = sync();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Gelesen: 100, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("neu auf dem Server: 100, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("neu in der Tabelle: 100, "), std::string::npos) << r.out;
  auto recs = records();
  ASSERT_EQ(recs.size(), 200u);
  std::set<std::string> numbers;
  for (const auto& rec : recs) numbers.insert(rec.at("IDNR"));
  EXPECT_EQ(numbers.size(), 200u) << "every address its own number";
  EXPECT_EQ(recs[150].at("NAME1").rfind("Telefon", 0), 0u);
  EXPECT_EQ(server_->cards().size(), 200u);
  // the phone sees all 200, khard lists them
  phone_sync();
  EXPECT_EQ(phone_cards().size(), 200u);
  std::string list = khard("list -a telefon");
  EXPECT_NE(list.find("Vorname7 Tabelle7"), std::string::npos) << list.substr(0, 500);
  // nothing changed: nothing read, nothing written
  Result again = sync();
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("Gelesen: 0, hochgeladen: 0, neu auf dem Server: 0, heruntergeladen: "
                           "0, neu in der Tabelle: 0, auf dem Server gelöscht: 0, in der Tabelle "
                           "gelöscht: 0, verknüpft: 0, übersprungen: 0"),
            std::string::npos)
      << again.out;
  // each address one UID, on the server and in the state
  std::set<std::string> uids;
  for (const auto& [name, card] : server_->cards()) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(card, m, std::regex("\r\nUID:([^\r]+)\r\n"))) << card;
    EXPECT_TRUE(uids.insert(m[1]).second) << m[1];
  }
}

TEST_F(SyncTest, PhoneCardKeepsItsPhotoThirdNumberAndSecondAddress) {
  const std::string photo =
      "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/"
      "2wBDAAMCAgMCAgMDAwMEAwMEBQgFBQQEBQoHB\r\n"
      " wYIDAoMDAsKCwsNDhIQDQ4RDgsLEBYQERMUFRUVDA8XGBYUGBIUFRT/2wBDAQMEBAUEBQkFBQkUDQsNFBQU\r\n";
  spit(tmp_ / "phone/cards/hans.vcf",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:telefon-hans\r\nFN:Hans Schmidt\r\n"
       "N:Schmidt;Hans;;;\r\n" +
           photo +
           "TEL;TYPE=home:089 111\r\nTEL;TYPE=work:089 222\r\nTEL;TYPE=cell:0171 333\r\n"
           "ADR;TYPE=home:;;Lindenweg 5;München;;80331;D\r\n"
           "ADR;TYPE=work:;;Firmenstr. 9;Berlin;;10115;D\r\n"
           "URL:https://example.org/hans\r\nX-PHONE-ONLY:bleibt\r\nEND:VCARD\r\n");
  phone_sync();
  ASSERT_EQ(sync().status, 0);
  auto recs = records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].at("NAME1"), "Schmidt");
  EXPECT_EQ(recs[0].at("TEL1"), "089 111");
  EXPECT_EQ(recs[0].at("TEL2"), "089 222");
  EXPECT_EQ(recs[0].at("ORT"), "München");
  const std::string before = server_->cards().begin()->second;
  // the surname changed in the program
  change(recs[0].at("IDNR"), "NAME1", "Schmidt-Öztürk");
  Result r = sync();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("hochgeladen: " + recs[0].at("IDNR") + " Schmidt-Öztürk, Hans (NAME1)"),
            std::string::npos)
      << r.out;
  const std::string after = server_->cards().begin()->second;
  EXPECT_NE(after.find("N:Schmidt-Öztürk;Hans;;;"), std::string::npos) << after;
  EXPECT_NE(after.find("FN:Hans Schmidt-Öztürk"), std::string::npos) << after;
  // every line that is no field of the table, byte for byte as before
  std::istringstream lines(before);
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("N:", 0) == 0 || l.rfind("FN:", 0) == 0) continue;
    EXPECT_NE(after.find(l), std::string::npos) << "lost: " << l;
  }
  for (const char* part : {"TEL;TYPE=cell:0171 333", "Firmenstr. 9", "X-PHONE-ONLY:bleibt",
                           "URL:https://example.org/hans"})
    EXPECT_NE(after.find(part), std::string::npos) << part;
  EXPECT_NE(after.find("/9j/4AAQSkZJRgABAQEASABIAAD"), std::string::npos);
  // and the phone gets the new name with its photo
  phone_sync();
  std::string show = khard("show -a telefon Schmidt");
  EXPECT_NE(show.find("Schmidt-Öztürk"), std::string::npos) << show;
  EXPECT_NE(show.find("0171 333"), std::string::npos) << show;
  EXPECT_NE(slurp(phone_card_with("Schmidt-Öztürk")).find("PHOTO"), std::string::npos);
  // the export writes the card's UID for the address
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_EQ(exchange::run_subcommand(rt(), {"export", "--format", "vcard"}, out, err), 0);
  EXPECT_NE(read_all(out).find("\r\nUID:telefon-hans\r\n"), std::string::npos);
  read_all(err);
}

// Each one-sided case: two linked addresses, a change on one side (or none
// on either), a sync; then both sides and the listing.
struct OneSided {
  const char* name;
  const char* table;   // "": none, "edit", "delete"
  const char* server;  // "": none, "edit", "delete"
  const char* listing;
  int records;              // live in the table afterwards
  int cards;                // on the server afterwards
  const char* table_tel1;   // TEL1 of the address afterwards ("" when gone)
  const char* server_text;  // on its server card afterwards ("" when gone)
};

class OneSidedTest : public SyncTest, public ::testing::WithParamInterface<OneSided> {};

TEST_P(OneSidedTest, EachSideTakesWhatTheOtherChanged) {
  const OneSided& c = GetParam();
  {
    TableWriter w(dir(), "M01");
    add_address(w, 1, "Ahrens");
    add_address(w, 2, "Bauer");
  }
  ASSERT_EQ(sync().status, 0);
  phone_sync();
  const std::string t = c.table, s = c.server;
  if (t == "edit") change("000001", "TEL1", "0800 TABELLE");
  if (t == "delete") remove("000001");
  if (s == "edit" || s == "delete") {
    fs::path card = phone_card_with("N:Ahrens;");
    ASSERT_FALSE(card.empty());
    if (s == "edit")
      spit(card, replaced(slurp(card), "TEL;TYPE=home:0300001", "TEL;TYPE=home:0800 SERVER"));
    else
      fs::remove(card);
    phone_sync();
  }
  Result r = sync();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(c.listing), std::string::npos) << r.out;
  auto recs = records();
  EXPECT_EQ(static_cast<int>(recs.size()), c.records);
  std::string tel1;
  for (const auto& rec : recs)
    if (rec.at("NAME1") == "Ahrens") tel1 = rec.at("TEL1");
  EXPECT_EQ(tel1, c.table_tel1);
  auto cards = server_->cards();
  EXPECT_EQ(static_cast<int>(cards.size()), c.cards);
  std::string card;
  for (const auto& [n, b] : cards)
    if (b.find("Ahrens") != std::string::npos) card = b;
  if (*c.server_text)
    EXPECT_NE(card.find(c.server_text), std::string::npos) << card;
  else
    EXPECT_EQ(card, "");
  // and the next sync is quiet
  Result quiet = sync();
  EXPECT_NE(
      quiet.out.find("hochgeladen: 0, neu auf dem Server: 0, heruntergeladen: 0, neu in "
                     "der Tabelle: 0, auf dem Server gelöscht: 0, in der Tabelle gelöscht: 0"),
      std::string::npos)
      << quiet.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneSidedTest,
    ::testing::Values(
        OneSided{"Nothing", "", "", "Gelesen: 0, hochgeladen: 0", 2, 2, "0300001", "0300001"},
        OneSided{"EditedInTable", "edit", "", "hochgeladen: 000001 Ahrens, Vorname1 (TEL1)", 2, 2,
                 "0800 TABELLE", "0800 TABELLE"},
        OneSided{"EditedOnServer", "", "edit",
                 "in die Tabelle übernommen: 000001 Ahrens, Vorname1 (TEL1)", 2, 2, "0800 SERVER",
                 "0800 SERVER"},
        OneSided{"DeletedInTable", "delete", "",
                 "auf dem Server gelöscht (in der Tabelle gelöscht): 000001", 1, 1, "", ""},
        OneSided{"DeletedOnServer", "", "delete",
                 "in der Tabelle gelöscht (auf dem Server gelöscht): 000001 Ahrens", 1, 1, "", ""},
        OneSided{"DeletedInTableEditedOnServer", "delete", "edit",
                 "neu in der Tabelle: 000003 Ahrens, Vorname1 (in der Tabelle gelöscht, auf dem "
                 "Server geändert)",
                 2, 2, "0800 SERVER", "0800 SERVER"},
        OneSided{"EditedInTableDeletedOnServer", "edit", "delete",
                 "auf dem Server gelöscht, hier geändert: neu hochgeladen: 000001 Ahrens", 2, 2,
                 "0800 TABELLE", "0800 TABELLE"}),
    [](const auto& info) { return std::string(info.param.name); });

// Changed on both sides: merged field by field; a field changed on both to
// different values takes the value of the side KONTAKTWART_CARDDAV_VORRANG
// names, and the other stands in SYNC-KONFLIKTE.TXT.
struct BothSides {
  const char* name;
  const char* vorrang;
  const char* table_tel1;  // "" leaves TEL1; "-" deletes the address
  const char* server_tel1;
  const char* server_ort;  // "" leaves ORT
  const char* tel1_after;  // on both sides
  const char* ort_after;
  const char* conflict;  // in the conflict file ("" none)
};

class BothSidesTest : public SyncTest, public ::testing::WithParamInterface<BothSides> {};

TEST_P(BothSidesTest, MergedFieldByField) {
  const BothSides& c = GetParam();
  {
    TableWriter w(dir(), "M01");
    add_address(w, 1, "Ahrens");
  }
  ASSERT_EQ(sync().status, 0);
  phone_sync();
  const std::string deleted = "-";
  if (c.table_tel1 == deleted)
    remove("000001");
  else if (*c.table_tel1)
    change("000001", "TEL1", c.table_tel1);
  fs::path card = phone_card_with("N:Ahrens;");
  ASSERT_FALSE(card.empty());
  if (c.server_tel1 == deleted) {
    fs::remove(card);
  } else {
    std::string b = slurp(card);
    if (*c.server_tel1)
      b = replaced(b, "TEL;TYPE=home:0300001", std::string("TEL;TYPE=home:") + c.server_tel1);
    if (*c.server_ort) b = replaced(b, ";Stadt;", std::string(";") + c.server_ort + ";");
    spit(card, b);
  }
  phone_sync(c.server_tel1 == deleted ? " --force-delete" : "");
  if (*c.vorrang) ::setenv("KONTAKTWART_CARDDAV_VORRANG", c.vorrang, 1);
  Result r = sync();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  auto recs = records();
  auto cards = server_->cards();
  if (*c.tel1_after == 0) {  // gone on both sides
    EXPECT_TRUE(recs.empty());
    EXPECT_TRUE(cards.empty());
  } else {
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].at("TEL1"), c.tel1_after);
    EXPECT_EQ(recs[0].at("ORT"), c.ort_after);
    ASSERT_EQ(cards.size(), 1u);
    const std::string& b = cards.begin()->second;
    EXPECT_NE(b.find(std::string(":") + c.tel1_after + "\r\n"), std::string::npos) << b;
    EXPECT_NE(b.find(std::string(";") + c.ort_after + ";"), std::string::npos) << b;
  }
  const fs::path file = dir() / "SYNC-KONFLIKTE.TXT";
  if (*c.conflict) {
    const std::string text = slurp(file);
    EXPECT_NE(text.find(c.conflict), std::string::npos) << text;
    EXPECT_NE(text.find("Adresse: 000001 Ahrens, Vorname1\nFeld: TEL1\n"), std::string::npos)
        << text;
    EXPECT_NE(r.out.find("auf beiden Seiten geändert: 000001 Ahrens, Vorname1, TEL1"),
              std::string::npos)
        << r.out;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  } else {
    EXPECT_FALSE(fs::exists(file));
  }
  Result quiet = sync();
  EXPECT_NE(quiet.out.find("hochgeladen: 0, neu auf dem Server: 0, heruntergeladen: 0"),
            std::string::npos)
      << quiet.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BothSidesTest,
    ::testing::Values(
        BothSides{"SameFieldProgramStands", "", "0800 TABELLE", "0800 SERVER", "", "0800 TABELLE",
                  "Stadt", "Tabelle: 0800 TABELLE\nServer: 0800 SERVER\nEs gilt: Tabelle\n"},
        BothSides{"SameFieldServerStands", "server", "0800 TABELLE", "0800 SERVER", "",
                  "0800 SERVER", "Stadt",
                  "Tabelle: 0800 TABELLE\nServer: 0800 SERVER\nEs gilt: Server\n"},
        BothSides{"DifferentFields", "", "0800 TABELLE", "", "Dorf", "0800 TABELLE", "Dorf", ""},
        BothSides{"SameValue", "server", "0800 GLEICH", "0800 GLEICH", "", "0800 GLEICH", "Stadt",
                  ""},
        BothSides{"BothDeleting", "", "-", "-", "", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A surname changed on the phone: the standard salutation of its key
// follows in the table, and goes up with the card.
TEST_F(SyncTest, SalutationFollowsASurnameChangedOnTheServer) {
  auto standard = [](const char* name) { return *standard_salutation("0", name); };
  {
    TableWriter w(dir(), "M01");
    add_address(w, 1, "Ahrens");
    const Salutation s = standard("Ahrens");
    w.set("ANRFLAG", Value("0"))
        .set("ANREDE1", Value(s.anrede1))
        .set("ANREDE2", Value(s.anrede2))
        .set("ANREDE3", Value(s.anrede3));
  }
  ASSERT_EQ(sync().status, 0);
  phone_sync();
  fs::path card = phone_card_with("N:Ahrens;");
  ASSERT_FALSE(card.empty());
  spit(card, replaced(slurp(card), "N:Ahrens;", "N:Berger;"));
  phone_sync();
  Result r = sync();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  Tables t(dir());
  t.use("M01");
  t.go_top();
  EXPECT_EQ(text::trim_right(t.get("NAME1").text()), "Berger");
  EXPECT_EQ(text::trim_right(t.get("ANREDE2").text()),
            text::trim_right(standard("Berger").anrede2));
  t.close_all();
  const std::string up = server_->cards().begin()->second;
  EXPECT_NE(up.find("X-KONTAKTWART-ANREDE2:" +
                    text::trim_right(standard("Berger").anrede2)
                        .replace(standard("Berger").anrede2.find(','), 1, "\\,")),
            std::string::npos)
      << up;
  Result quiet = sync();
  EXPECT_NE(quiet.out.find("hochgeladen: 0, neu auf dem Server: 0, heruntergeladen: 0"),
            std::string::npos)
      << quiet.out;
}

// A surname longer than the table's 30 characters comes in cut and is
// named; it goes up only once it is changed here: a change of another field
// leaves the whole name on the server.
TEST_F(SyncTest, AValueHeldCutGoesUpOnlyWhenChangedHere) {
  const std::string longname = "Müller-Lüdenscheidt-Großmannsdrf-Ober";  // 38 characters
  spit(tmp_ / "phone/cards/l.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:telefon-lang\r\nFN:Eva " +
                                       longname + "\r\nN:" + longname +
                                       ";Eva;;;\r\nTEL:089 1\r\nEND:VCARD\r\n");
  phone_sync();
  Result r = sync();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("gekürzt in der Tabelle: 000001 Müller-Lüdenscheidt-Großmannsd, Eva (NAME1; "
                       "auf dem Server bleibt der ganze Wert)"),
            std::string::npos)
      << r.out;
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].at("NAME1"), "Müller-Lüdenscheidt-Großmannsd");
  change("000001", "TEL1", "089 2");
  r = sync();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("(TEL1)"), std::string::npos) << r.out;
  std::string card = server_->cards().begin()->second;
  EXPECT_NE(card.find("N:" + longname + ";Eva;;;"), std::string::npos) << card;
  EXPECT_NE(card.find("089 2"), std::string::npos) << card;
  change("000001", "NAME1", "Kurz");
  r = sync();
  card = server_->cards().begin()->second;
  EXPECT_NE(card.find("N:Kurz;Eva;;;"), std::string::npos) << card;
}

// A card rewritten elsewhere without a change of the table's fields (new
// tag, other line order, a property of its own added) is no change: the
// table keeps its record, nothing goes up, and the card is not read again.
TEST_F(SyncTest, ACardRewrittenWithoutAFieldChangeIsNoChange) {
  {
    TableWriter w(dir(), "M01");
    add_address(w, 1, "Ahrens");
  }
  ASSERT_EQ(sync().status, 0);
  phone_sync();
  fs::path card = phone_card_with("N:Ahrens;");
  ASSERT_FALSE(card.empty());
  std::string b = slurp(card);
  // the lines between VERSION and END in reverse order, and one more
  std::vector<std::string> lines;
  std::istringstream in(b);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GT(lines.size(), 4u);
  std::reverse(lines.begin() + 2, lines.end() - 1);
  lines.insert(lines.end() - 1, "X-TELEFON:eigenes\r");
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  spit(card, out);
  phone_sync();
  const std::string m01 = slurp(dir() / "M01.DBF");
  Result r = sync();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Gelesen: 1, hochgeladen: 0, neu auf dem Server: 0, heruntergeladen: 0"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(slurp(dir() / "M01.DBF"), m01);
  Result again = sync();
  EXPECT_NE(again.out.find("Gelesen: 0, hochgeladen: 0"), std::string::npos) << again.out;
}

TEST_F(SyncTest, FirstSyncLinksTheSameAddressInsteadOfAddingItTwice) {
  {
    TableWriter w(dir(), "M01");
    add_address(w, 1, "Müller");
  }
  // the same address on the phone, written otherwise (case, umlaut), with
  // a number the table lacks
  spit(tmp_ / "phone/cards/m.vcf",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:telefon-m\r\nFN:VORNAME1 MULLER\r\n"
       "N:MULLER;VORNAME1;;;\r\nADR:;;Weg 1;Stadt;;10001;\r\nTEL:0300001\r\n"
       "TEL;TYPE=cell:0171 999\r\nEND:VCARD\r\n");
  phone_sync();
  Result r = sync();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("verknüpft: 000001 Müller, Vorname1"), std::string::npos) << r.out;
  auto recs = records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].at("TEL2"), "0171 999") << "the server's number the table lacked";
  ASSERT_EQ(server_->cards().size(), 1u);
  EXPECT_NE(server_->cards().begin()->second.find("UID:telefon-m"), std::string::npos);
}

TEST_F(SyncTest, ManyDeletionsStopUntilAllowed) {
  {
    TableWriter w(dir(), "M01");
    for (int n = 1; n <= 20; ++n) add_address(w, n, "Name" + std::to_string(n));
  }
  ASSERT_EQ(sync().status, 0);
  phone_sync();
  // the phone's folder emptied but for 14 cards: 6 deletions, 30 %
  int gone = 0;
  for (const auto& [name, bytes] : phone_cards())
    if (gone < 6) fs::remove(tmp_ / "phone/cards" / name), ++gone;
  phone_sync();
  ASSERT_EQ(server_->cards().size(), 14u);
  const std::string m01 = slurp(dir() / "M01.DBF");
  Result r = sync();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("würde 6 Adressen in der Tabelle (von 20)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--loeschen-erlauben"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(dir() / "M01.DBF"), m01) << "nothing changed";
  Result allowed = sync({"--loeschen-erlauben"});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_NE(allowed.out.find("in der Tabelle gelöscht: 6"), std::string::npos) << allowed.out;
  EXPECT_EQ(records().size(), 14u);
  EXPECT_EQ(records(true).size(), 20u) << "marked, as the delete key marks";
}

TEST_F(SyncTest, TheReservedRecordIsNeverUploaded) {
  {
    TableWriter w(dir(), "M01");
    w.append().set("IDNR", Value("000000")).set("NAME1", Value("Reserviert"));
    add_address(w, 1, "Echt");
  }
  ASSERT_EQ(sync().status, 0);
  auto cards = server_->cards();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards.begin()->second.find("Reserviert"), std::string::npos);
}

// While the full-screen program runs in the directory the sync is refused
// with the table layer's lock message and touches nothing.
TEST_F(SyncTest, RefusedWhileTheProgramHoldsTheTables) {
  {
    TableWriter w(dir(), "M01");
    add_address(w, 1, "Gesperrt");
  }
  Tables program(dir());
  program.use("HFENSTER");
  Result r = sync();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Fehler in der Datei HFENSTER.DBF: wird von einem anderen Programm benutzt"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(server_->cards().empty());
  EXPECT_FALSE(fs::exists(dir() / "SYNC.DB"));
}

// ---- settings and credentials ----

TEST_F(SyncTest, SettingsRefused) {
  struct Case {
    const char* name;
    std::function<void()> set;
    const char* message;
  } cases[] = {
      {"URL mit Passwort",
       [&] {
         ::setenv(
             "KONTAKTWART_CARDDAV",
             ("http://anna:geheim@127.0.0.1:" + std::to_string(server_->port()) + "/anna/buch/")
                 .c_str(),
             1);
       },
       "darf weder Benutzer noch Passwort enthalten"},
      {"http zu einem anderen Rechner",
       [] { ::setenv("KONTAKTWART_CARDDAV", "http://example.org/dav/", 1); },
       "unverschlüsseltes http:// nur zu diesem Rechner"},
      {"Passwortdatei für andere lesbar",
       [&] { fs::permissions(tmp_ / "pw", fs::perms::group_read, fs::perm_options::add); },
       "darf nur für ihren Besitzer lesbar sein"},
      {"Datei und Befehl", [] { ::setenv("KONTAKTWART_CARDDAV_PASSWORTBEFEHL", "echo geheim", 1); },
       "sind beide gesetzt"},
      {"Befehl mit Fehler",
       [] {
         ::unsetenv("KONTAKTWART_CARDDAV_PASSWORTDATEI");
         ::setenv("KONTAKTWART_CARDDAV_PASSWORTBEFEHL", "echo geheim; exit 3", 1);
       },
       "der Befehl endete mit einem Fehler (Rückgabewert 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings(server_->url());
    fs::permissions(tmp_ / "pw", fs::perms::owner_read | fs::perms::owner_write);
    c.set();
    Result r = sync();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("geheim"), std::string::npos) << r.err;
    EXPECT_TRUE(server_->cards().empty());
  }
  // the password from a command works
  settings(server_->url());
  ::unsetenv("KONTAKTWART_CARDDAV_PASSWORTDATEI");
  ::setenv("KONTAKTWART_CARDDAV_PASSWORTBEFEHL", ("cat " + (tmp_ / "pw").string()).c_str(), 1);
  {
    TableWriter w(dir(), "M01");
    add_address(w, 1, "Befehl");
  }
  Result r = sync();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(server_->cards().size(), 1u);
}

// The real program: the password on no command line, in no output and in
// no file it writes.
TEST_F(SyncTest, PasswordNeverOnTheCommandLineInTheOutputOrAFile) {
  {
    TableWriter w(dir(), "M01");
    for (int n = 1; n <= 30; ++n) add_address(w, n, "Name" + std::to_string(n));
  }
  // a server slow enough to look at the running program: Radicale behind
  // a delay
  std::atomic<int> seen{0};
  const int real = server_->port();
  FakeServer slow([&](const std::string&, const std::string& req) {
    ++seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return forward(real, req);
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(slow.port()) + "/anna/buch/";
  settings(url);
  const fs::path bin = fs::path(KW_BINARY_DIR) / "kontaktwart";
  pid_t pid = spawn({bin.string(), "sync", "--verzeichnis", dir().string()}, tmp_ / "out.txt");
  ASSERT_GT(pid, 0);
  std::string cmdline, environ_text;
  while (seen < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  cmdline = slurp("/proc/" + std::to_string(pid) + "/cmdline");
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(tmp_ / "out.txt");
  EXPECT_NE(cmdline.find("sync"), std::string::npos) << "read while it ran";
  EXPECT_EQ(cmdline.find("geheim"), std::string::npos) << cmdline;
  EXPECT_EQ(server_->cards().size(), 30u) << slurp(tmp_ / "out.txt");
  EXPECT_EQ(slurp(tmp_ / "out.txt").find("geheim"), std::string::npos);
  for (const auto& e : fs::directory_iterator(dir()))
    EXPECT_EQ(slurp(e.path()).find("geheim"), std::string::npos) << e.path();
  struct stat st {};
  ASSERT_EQ(::stat((dir() / "SYNC.DB").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// What goes over the wire, seen by a server of the test's own that passes
// every request on to Radicale: a sync with nothing changed asks only for
// the changes since the last sync's token and reads no card body; one card
// changed is the one body read; a token the server no longer knows gives
// the whole list again; a card that could not be taken is told again.
TEST_F(SyncTest, NothingChangedReadsNoCardBodyAndOnlyChangedOnesAreRead) {
  const std::string real = server_->url();
  const int port = std::stoi(real.substr(real.rfind(':') + 1));
  FakeServer proxy([&](const std::string&, const std::string& req) { return forward(port, req); });
  const std::string url = "http://127.0.0.1:" + std::to_string(proxy.port()) + "/anna/buch/";
  table_addresses(20);
  for (int n = 1; n <= 5; ++n) phone_card(n);
  // no name at all: the table refuses it, every time
  spit(tmp_ / "phone/cards/ohne.vcf",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ohne-name\r\nFN: \r\nN:;;;;\r\nEMAIL:x@example.de\r\n"
       "END:VCARD\r\n");
  phone_sync();
  settings(url);
  Result first = sync();
  ASSERT_EQ(first.status, 1) << first.out << first.err;
  EXPECT_NE(first.out.find("neu in der Tabelle: 5, "), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("übersprungen: Karte /anna/buch/ohne-name.vcf"), std::string::npos)
      << first.out;
  // the refused card is told again: the token stayed where it was
  Result second = sync();
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.out.find("übersprungen: Karte /anna/buch/ohne-name.vcf"), std::string::npos)
      << second.out;
  phone_sync();
  std::filesystem::remove(tmp_ / "phone/cards/ohne.vcf");
  phone_sync();
  ASSERT_EQ(sync().status, 0);

  auto requests_of = [&](auto run) {
    const std::size_t from = proxy.requests().size();
    run();
    auto all = proxy.requests();
    return std::vector<std::string>(all.begin() + static_cast<long>(from), all.end());
  };
  auto bodies_read = [](const std::vector<std::string>& reqs) {
    std::vector<std::string> hrefs;
    for (const auto& q : reqs) {
      EXPECT_NE(q.rfind("GET ", 0), 0u) << q.substr(0, 200);
      if (q.find("addressbook-multiget") == std::string::npos) continue;
      std::smatch m;
      for (auto s = q.cbegin();
           std::regex_search(s, q.cend(), m, std::regex("<d:href>([^<]*)</d:href>"));
           s = m[0].second)
        hrefs.push_back(m[1]);
    }
    return hrefs;
  };
  Result quiet;
  auto reqs = requests_of([&] { quiet = sync(); });
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_TRUE(bodies_read(reqs).empty());
  ASSERT_FALSE(reqs.empty());
  for (const auto& q : reqs) {
    EXPECT_EQ(q.rfind("REPORT ", 0), 0u) << q.substr(0, 300);
    EXPECT_NE(q.find("<d:sync-collection"), std::string::npos) << q;
    EXPECT_EQ(q.find("<d:sync-token></d:sync-token>"), std::string::npos) << "a token given";
  }

  // one card changed on the phone: its body alone is read
  const fs::path card = phone_card_with("Telefon3");
  ASSERT_FALSE(card.empty());
  std::string bytes = slurp(card);
  bytes.replace(bytes.find("N:Telefon3;"), 11, "N:Geaendert;");
  spit(card, bytes);
  phone_sync();
  Result one;
  reqs = requests_of([&] { one = sync(); });
  EXPECT_EQ(one.status, 0) << one.err;
  auto read = bodies_read(reqs);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], "/anna/buch/telefon-3.vcf");
  EXPECT_NE(one.out.find("Gelesen: 1, "), std::string::npos) << one.out;

  // a token the server does not know: the whole list, nothing done twice
  {
    exchange::SyncState st(dir());
    st.set_sync_token(url, "http://radicale.org/ns/sync/" + std::string(64, '0'));
  }
  Result whole;
  reqs = requests_of([&] { whole = sync(); });
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_NE(whole.out.find("Gelesen: 0, hochgeladen: 0, neu auf dem Server: 0, heruntergeladen: 0, "
                           "neu in der Tabelle: 0"),
            std::string::npos)
      << whole.out;
  EXPECT_TRUE(bodies_read(reqs).empty());
  EXPECT_NE(reqs.back().find("<d:sync-token></d:sync-token>"), std::string::npos)
      << "the whole list from the sync report without a token";
  EXPECT_EQ(records().size(), 25u);
  EXPECT_EQ(server_->cards().size(), 25u);
}

// The real program killed at 30 random moments of a sync that has much to
// do both ways (each request a little slowed), then a sync to the end:
// every address once in the table and once on the server, no UID twice.
TEST_F(SyncTest, KilledAtRandomMomentsThenTheSameEndStateNothingTwice) {
  table_addresses(25);
  for (int n = 1; n <= 25; ++n) phone_card(n, "TEL;TYPE=cell:0171 " + std::to_string(n) + "\r\n");
  phone_sync();
  const int real = server_->port();
  FakeServer slow([&](const std::string&, const std::string& req) {
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    return forward(real, req);
  });
  settings("http://127.0.0.1:" + std::to_string(slow.port()) + "/anna/buch/");
  const fs::path bin = fs::path(KW_BINARY_DIR) / "kontaktwart";
  const unsigned seed = static_cast<unsigned>(std::time(nullptr));
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::srand(seed);
  int killed = 0;
  for (int round = 0; round < 30; ++round) {
    pid_t pid = spawn({bin.string(), "sync", "--verzeichnis", dir().string()}, tmp_ / "out.txt");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 400));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++killed;  // killed in its run, not after it
  }
  Result r = sync();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  settings(server_->url());
  Result quiet = sync();
  EXPECT_NE(quiet.out.find("hochgeladen: 0, neu auf dem Server: 0, heruntergeladen: 0, neu in "
                           "der Tabelle: 0"),
            std::string::npos)
      << quiet.out;
  auto recs = records();
  std::set<std::string> names;
  for (const auto& rec : recs) EXPECT_TRUE(names.insert(rec.at("NAME1")).second) << rec.at("NAME1");
  EXPECT_EQ(recs.size(), 50u);
  auto cards = server_->cards();
  EXPECT_EQ(cards.size(), 50u);
  std::set<std::string> uids, card_names;
  for (const auto& [name, card] : cards) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(card, m, std::regex("\r\nUID:([^\r]+)\r\n"))) << card;
    EXPECT_TRUE(uids.insert(m[1]).second) << m[1];
    ASSERT_TRUE(std::regex_search(card, m, std::regex("\r\nN:([^;]+);"))) << card;
    EXPECT_TRUE(card_names.insert(m[1]).second) << m[1];
  }
  EXPECT_EQ(card_names, names);
  RecordProperty("killed", killed);
  EXPECT_GT(killed, 0) << "no sync was killed in its run";
}

// https: a server whose certificate no known CA signed is refused; with
// KONTAKTWART_CARDDAV_CA naming its CA the sync runs.
TEST_F(SyncTest, HttpsWithTheSystemsOrItsOwnCa) {
  Radicale tls(tmp_ / "tls", true);
  ASSERT_TRUE(tls.up()) << slurp(tmp_ / "tls/log");
  {
    TableWriter w(dir(), "M01");
    add_address(w, 1, "Sicher");
  }
  settings(tls.url());
  Result r = sync();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("die verschlüsselte Verbindung ließ sich nicht sicher aufbauen"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(tls.cards().empty());
  ::setenv("KONTAKTWART_CARDDAV_CA", (tmp_ / "tls/ca.pem").c_str(), 1);
  r = sync();
  ::unsetenv("KONTAKTWART_CARDDAV_CA");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tls.cards().size(), 1u);
}

// From https no redirect to plain http, not even on the same host.
TEST_F(SyncTest, NoRedirectFromHttpsToHttp) {
  make_cert(tmp_);
  FakeServer plain([](const std::string&, const std::string&) { return empty_book("/x/"); });
  const int port = free_port();
  spit(tmp_ / "redirect.py",
       "import http.server, ssl, sys\n"
       "class H(http.server.BaseHTTPRequestHandler):\n"
       "    def do_PROPFIND(self):\n"
       "        self.send_response(301)\n"
       "        self.send_header('Location', sys.argv[2])\n"
       "        self.send_header('Content-Length', '0')\n"
       "        self.end_headers()\n"
       "    def log_message(self, *a): pass\n"
       "s = http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H)\n"
       "c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
       "c.load_cert_chain(sys.argv[3], sys.argv[4])\n"
       "s.socket = c.wrap_socket(s.socket, server_side=True)\n"
       "s.serve_forever()\n");
  pid_t pid = spawn({"/usr/bin/python3", (tmp_ / "redirect.py").string(), std::to_string(port),
                     "http://127.0.0.1:" + std::to_string(plain.port()) + "/x/",
                     (tmp_ / "ca.pem").string(), (tmp_ / "key.pem").string()},
                    tmp_ / "redirect.log");
  for (int i = 0; i < 200 && !accepts(port); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  settings("https://127.0.0.1:" + std::to_string(port) + "/anna/buch/");
  ::setenv("KONTAKTWART_CARDDAV_CA", (tmp_ / "ca.pem").c_str(), 1);
  Result r = sync();
  ::unsetenv("KONTAKTWART_CARDDAV_CA");
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("leitet von https auf unverschlüsseltes http um"), std::string::npos)
      << r.err << slurp(tmp_ / "redirect.log");
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(SyncTest, RedirectToAnotherHostNotFollowed) {
  FakeServer other([](const std::string&, const std::string&) { return empty_book("/x/"); },
                   "127.0.0.2");
  FakeServer here([&](const std::string&, const std::string&) {
    return http(301, "Moved Permanently", "",
                "Location: http://127.0.0.2:" + std::to_string(other.port()) + "/x/\r\n");
  });
  settings("http://127.0.0.1:" + std::to_string(here.port()) + "/anna/buch/");
  Result r = sync();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("leitet auf einen anderen Rechner um (127.0.0.2)"), std::string::npos)
      << r.err;
  EXPECT_TRUE(other.requests().empty()) << "no request, no password to the other host";
  ASSERT_EQ(here.requests().size(), 1u);
  // the password goes only to a server that asks for it
  EXPECT_EQ(here.requests()[0].find("Authorization:"), std::string::npos) << here.requests()[0];
}

// A server that tells only part of its cards in the sync report (507 for
// the address book): the whole list is taken from PROPFIND instead, so
// that the cards left out do not look deleted.
TEST_F(SyncTest, ASyncReportCutShortIsNotTakenForTheWholeList) {
  auto card = [](int n) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:karte-" + std::to_string(n) + "\r\nFN:Eva Karte" +
           std::to_string(n) + "\r\nN:Karte" + std::to_string(n) + ";Eva;;;\r\nEND:VCARD\r\n";
  };
  auto member = [](int n, const std::string& inner) {
    return "<d:response><d:href>/anna/buch/k" + std::to_string(n) +
           ".vcf</d:href><d:propstat><d:prop>" + "<d:getetag>\"e" + std::to_string(n) +
           "\"</d:getetag>" + inner +
           "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
  };
  const std::string head =
      "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" "
      "xmlns:c=\"urn:ietf:params:xml:ns:carddav\">";
  FakeServer fake([&](const std::string& method, const std::string& req) {
    if (method == "PROPFIND" && req.find("Depth: 0") != std::string::npos)
      return http(207, "Multi-Status",
                  head +
                      "<d:response><d:href>/anna/buch/</d:href><d:propstat><d:prop>"
                      "<d:resourcetype><d:collection/><c:addressbook/></d:resourcetype>"
                      "<d:sync-token>t1</d:sync-token></d:prop><d:status>HTTP/1.1 200 OK"
                      "</d:status></d:propstat></d:response></d:multistatus>");
    if (method == "PROPFIND")
      return http(207, "Multi-Status", head + member(1, "") + member(2, "") + "</d:multistatus>");
    if (req.find("sync-collection") != std::string::npos)
      return http(207, "Multi-Status",
                  head + member(1, "") +
                      "<d:response><d:href>/anna/buch/</d:href><d:status>HTTP/1.1 507 "
                      "Insufficient Storage</d:status></d:response><d:sync-token>t1</d:sync-token>"
                      "</d:multistatus>");
    if (req.find("addressbook-multiget") != std::string::npos) {
      std::string body = head;
      for (int n : {1, 2})
        if (req.find("k" + std::to_string(n) + ".vcf") != std::string::npos)
          body += member(n, "<c:address-data>" + card(n) + "</c:address-data>");
      return http(207, "Multi-Status", body + "</d:multistatus>");
    }
    return http(500, "Internal Server Error", "");
  });
  settings("http://127.0.0.1:" + std::to_string(fake.port()) + "/anna/buch/");
  Result r = sync();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Gelesen: 2, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("neu in der Tabelle: 2, "), std::string::npos) << r.out;
  EXPECT_EQ(records().size(), 2u);
}

// ---- the server failing: a message naming its answer, nothing lost ----

struct Failing {
  const char* name;
  const char* when;  // the method that fails
  int status;        // 0: garbage, -1: the server stopped
  const char* message;
};

class FailingServerTest : public SyncTest, public ::testing::WithParamInterface<Failing> {};

TEST_P(FailingServerTest, MessageAndNothingLost) {
  const Failing& c = GetParam();
  {
    TableWriter w(dir(), "M01");
    add_address(w, 1, "Bleibt");
  }
  const std::string m01 = slurp(dir() / "M01.DBF");
  std::string url = server_->url();
  std::unique_ptr<FakeServer> fake;
  if (c.status == -1) {
    server_->stop();
  } else {
    fake = std::make_unique<FakeServer>([&](const std::string& method, const std::string&) {
      if (method == "PROPFIND" && std::string(c.when) != "PROPFIND")
        return empty_book("/anna/buch/");
      if (method != c.when) return http(500, "Internal Server Error", "");
      if (c.status == 0) return http(207, "Multi-Status", "<html>kein DAV</html>");
      return http(c.status, c.status == 412 ? "Precondition Failed" : "Nein", "");
    });
    url = "http://127.0.0.1:" + std::to_string(fake->port()) + "/anna/buch/";
  }
  settings(url);
  Result r = sync();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.err.find("geheim"), std::string::npos);
  EXPECT_EQ(slurp(dir() / "M01.DBF"), m01) << "the table as it was";
  // the next sync with the real server does what was left
  if (c.status == -1) server_->start();
  settings(server_->url());
  Result next = sync();
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(server_->cards().size(), 1u);
  EXPECT_EQ(records().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FailingServerTest,
    ::testing::Values(Failing{"Stopped", "", -1, "ist nicht erreichbar: keine Verbindung"},
                      Failing{"Unauthorized", "PROPFIND", 401,
                              "401 (Benutzer oder Passwort abgelehnt)"},
                      Failing{"Forbidden", "PROPFIND", 403, "403 (Zugriff verweigert)"},
                      Failing{"ServerError", "PROPFIND", 500, "500 (Fehler im Server)"},
                      Failing{"Garbage", "PROPFIND", 0, "keine CardDAV-Antwort"},
                      Failing{"ForbiddenUpload", "PUT", 403, "Die Karte /anna/buch/"},
                      Failing{"PreconditionFailed", "PUT", 412,
                              "wurde inzwischen auf dem Server geändert (412)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kw::testing
