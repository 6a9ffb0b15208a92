// The set-up of the sync tests against a real server: Radicale started on
// 127.0.0.1 (a free port, a password file, a fresh address book per test),
// vdirsyncer syncing the same address book to a folder of cards and khard
// reading that folder as the second device; the table changed through the
// table layer with its index files open, as the program changes it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "address/salutation.h"
#include "exchange/exchange.h"
#include "sync/command.h"
#include "tests/support/command_fixture.h"

// Builds a three-party round trip: the program's table, a CardDAV server in a child process, and a
// folder of cards standing for a phone. A test changes the table or the folder, then calls sync()
// and phone_sync() in the order it wants changes to travel; each moves data only between its own
// side and the server. What arrived is read back from records(), the server's cards() or
// phone_cards(). All state lives in one temporary folder plus the process environment, through
// which the program learns the server's address and login.
extern char** environ;

namespace kw::testing {

using namespace kw::literals;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so this can be used in a failure message
// even when no log was written.
inline std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next step or child process reads it. Existing contents are replaced.
inline void spit(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Binding with port 0 lets the kernel choose a free port, and getsockname reads the choice back.
// The socket is closed before the return so that the server can bind the same number.
inline int free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

inline bool accepts(int port, const char* host = "127.0.0.1") {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, host, &a.sin_addr);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Starts argv[0], looked up in PATH, without waiting for it, and returns its pid or 0 when it
// could not be started. The caller has to reap the child.
inline pid_t spawn(const std::vector<std::string>& argv, const fs::path& log) {
  std::vector<char*> a;
  // The pointers borrow from argv, which outlives the call; the cast only satisfies the parameter
  // type.
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Order matters: descriptor 1 is opened on the log first, then copied to 2, so both streams end
  // up in the one file. Appending keeps the earlier output when a server is started again.
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  if (posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// A shell command of the test (fixed text and temporary paths); its output.
inline std::string sh(const std::string& cmd, int* status = nullptr) {
  std::string out;
  std::FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int st = ::pclose(p);
  // A command ended by a signal has no exit code and reports -1.
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// The path that the shell prints is dropped and "ja" is echoed only if the lookup succeeded, so
// the output starts with "ja" exactly when the tool exists.
inline bool have(const char* tool) {
  return sh(std::string("command -v ") + tool + " >/dev/null && echo ja").find("ja") == 0;
}

// A certificate for 127.0.0.1, signed by itself: dir/ca.pem, dir/key.pem.
inline void make_cert(const fs::path& dir) {
  // -nodes leaves the key without a passphrase, so the server can start unattended. The address is
  // also given as subjectAltName because TLS clients check an IP address there.
  sh("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
     "subjectAltName=IP:127.0.0.1 -keyout " +
     (dir / "key.pem").string() + " -out " + (dir / "ca.pem").string());
}

// Radicale with user anna (password geheim) and the address book anna/buch.
class Radicale {
 public:
  // tls: https with a certificate of its own (dir/ca.pem) for 127.0.0.1.
  explicit Radicale(const fs::path& dir, bool tls = false) : dir_(dir), tls_(tls) {
    // The collection is laid down on disk before the server starts; the tag in its properties file
    // is what makes it an address book.
    fs::create_directories(dir_ / "store/collection-root/anna/buch");
    spit(dir_ / "store/collection-root/anna/buch/.Radicale.props", "{\"tag\": \"VADDRESSBOOK\"}");
    spit(dir_ / "users", "anna:geheim\n");
    // The port has to be known before the configuration is written, and the configuration has to
    // be complete before start().
    port_ = free_port();
    std::string ssl;
    if (tls) {
      make_cert(dir_);
      ssl = "\nssl = True\ncertificate = " + (dir_ / "ca.pem").string() +
            "\nkey = " + (dir_ / "key.pem").string();
    }
    spit(dir_ / "config",
         "[server]\nhosts = 127.0.0.1:" + std::to_string(port_) + ssl +
             "\n[auth]\ntype = htpasswd\nhtpasswd_filename = " + (dir_ / "users").string() +
             "\nhtpasswd_encryption = plain\n[storage]\nfilesystem_folder = " +
             (dir_ / "store").string() + "\n[logging]\nlevel = warning\n");
    start();
  }
  ~Radicale() { stop(); }
  void start() {
    // Waits until the port answers, at most 200 tries with pauses of 25 ms, about 5 seconds. A
    // failed spawn ends the loop at once. Neither case is reported here; up() tells. Port and
    // store stay the same across stop() and start(), so url() remains valid.
    pid_ = spawn({"radicale", "--config", (dir_ / "config").string()}, dir_ / "log");
    for (int i = 0; i < 200 && pid_ && !accepts(port_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Waiting for the child ensures that it is gone before a restart binds the port again. Clearing
  // pid_ makes a second call do nothing, as when the destructor follows an explicit stop().
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
  }
  bool up() const { return pid_ > 0 && accepts(port_); }
  int port() const { return port_; }
  std::string url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           "/anna/buch/";
  }
  // The cards as the server keeps them: file name -> bytes.
  std::map<std::string, std::string> cards() const {
    std::map<std::string, std::string> out;
    // The extension test leaves out the properties file, which lies in the same folder.
    for (const auto& e : fs::directory_iterator(dir_ / "store/collection-root/anna/buch"))
      if (e.path().extension() == ".vcf") out[e.path().filename().string()] = slurp(e.path());
    return out;
  }

 private:
  fs::path dir_;
  bool tls_ = false;
  int port_ = 0;
  pid_t pid_ = 0;
};

class SyncTest : public ProgramTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so server_ stays null in a skipped test.
    if (!have("radicale") || !have("vdirsyncer")) GTEST_SKIP() << "radicale/vdirsyncer fehlen";
    server_ = std::make_unique<Radicale>(tmp_ / "radicale");
    ASSERT_TRUE(server_->up()) << slurp(tmp_ / "radicale/log");
    spit(tmp_ / "pw", "geheim\n");
    fs::permissions(tmp_ / "pw", fs::perms::owner_read | fs::perms::owner_write);
    settings(server_->url());
    // the second device: vdirsyncer to a folder, khard on the folder
    fs::create_directories(tmp_ / "phone/cards");
    fs::create_directories(tmp_ / "phone/status");
    fs::create_directories(tmp_ / "phone/home/.config/khard");
    // Storage b is the server, so "b wins" settles a card changed on both sides in favour of the
    // server's copy. With collections = null the two storages are paired directly, without
    // subcollections.
    spit(tmp_ / "phone/conf",
         "[general]\nstatus_path = \"" + (tmp_ / "phone/status/").string() +
             "\"\n[pair kw]\na = \"local\"\nb = \"remote\"\ncollections = null\n"
             "conflict_resolution = \"b wins\"\n[storage local]\ntype = \"filesystem\"\npath = "
             "\"" +
             (tmp_ / "phone/cards/").string() +
             "\"\nfileext = \".vcf\"\n[storage remote]\ntype = \"carddav\"\nurl = \"" +
             server_->url() + "\"\nusername = \"anna\"\npassword = \"geheim\"\n");
    spit(tmp_ / "phone/home/.config/khard/khard.conf",
         "[addressbooks]\n[[telefon]]\npath = " + (tmp_ / "phone/cards").string() +
             "\n[general]\neditor = /bin/false\nmerge_editor = /bin/false\n");
    // vdirsyncer wants a discover run before the first sync of a pair; yes answers its questions.
    sh("yes | vdirsyncer -c " + (tmp_ / "phone/conf").string() + " discover kw");
  }
  // Sets the environment of the test process itself, which holds for every later sync(). The two
  // unset variables keep values from the developer's shell out of the test. Call it again to point
  // the program at another address.
  void settings(const std::string& url) {
    ::setenv("KONTAKTWART_CARDDAV", url.c_str(), 1);
    ::setenv("KONTAKTWART_CARDDAV_BENUTZER", "anna", 1);
    ::setenv("KONTAKTWART_CARDDAV_PASSWORTDATEI", (tmp_ / "pw").c_str(), 1);
    ::unsetenv("KONTAKTWART_CARDDAV_PASSWORTBEFEHL");
    ::unsetenv("KONTAKTWART_CARDDAV_VORRANG");
  }

  using Result = SubcommandResult;
  Result sync(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"sync"};
    args.insert(args.end(), more.begin(), more.end());
    return captured([&](std::FILE* out, std::FILE* err) {
      return sync::run_sync_command(rt(), args, out, err);
    });
  }
  // The phone's side: vdirsyncer both ways.
  void phone_sync(const std::string& more = "") {
    // more is appended directly to the command line, so it must begin with a blank. The assertion
    // leaves only this helper; the calling test runs on unless it checks for a fatal failure.
    int st = 0;
    std::string out = sh("vdirsyncer -c " + (tmp_ / "phone/conf").string() + " sync" + more, &st);
    ASSERT_EQ(st, 0) << out;
  }
  std::map<std::string, std::string> phone_cards() {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(tmp_ / "phone/cards"))
      out[e.path().filename().string()] = slurp(e.path());
    return out;
  }
  // The phone's card that holds text, by its file.
  fs::path phone_card_with(const std::string& text) {
    // The map is ordered by file name, so the first match by name wins; an empty path means that
    // no card holds the text.
    for (const auto& [name, bytes] : phone_cards())
      if (bytes.find(text) != std::string::npos) return tmp_ / "phone/cards" / name;
    return {};
  }
  std::string khard(const std::string& args) {
    return sh("HOME=" + (tmp_ / "phone/home").string() + " khard " + args);
  }

  // Addresses 1 to count of the generated ones, named "Tabelle<n>".
  void table_addresses(int count) {
    TableWriter w(dir(), "M01");
    for (int n = 1; n <= count; ++n) add_address(w, n, "Tabelle" + std::to_string(n));
  }
  // Card n of the phone's folder (Eva Telefon<n>), with `more` lines before its end.
  void phone_card(int n, const std::string& more = "") {
    // The number also fixes the file name and UID: phone_card(3) writes p3.vcf with UID telefon-3,
    // so a second call with 3 changes that card and adds none. Lines in more need their own CRLF.
    const std::string k = std::to_string(n);
    spit(tmp_ / "phone/cards" / ("p" + k + ".vcf"),
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:telefon-" + k + "\r\nFN:Eva Telefon" + k +
             "\r\nN:Telefon" + k + ";Eva;;;\r\n" + more + "END:VCARD\r\n");
  }

  // Address n of the generated ones.
  void add_address(TableWriter& w, int n, const std::string& name) {
    // For n = 7 this gives IDNR "000007", PLZ "10007" and TEL1 "0300007".
    char num[8];
    std::snprintf(num, sizeof num, "%06d", n);
    w.append()
        .set("IDNR", Value(num))
        .set("NAME1", Value(text::from_utf8(name)))
        .set("NAME2", Value("Vorname" + std::to_string(n)))
        .set("STRASSE", Value("Weg " + std::to_string(n)))
        .set("PLZ", Value(std::to_string(10000 + n)))
        .set("ORT", Value("Stadt"))
        .set("TEL1", Value("0" + std::to_string(300000 + n)));
    // the counter past the numbers given
    TableWriter p(dir(), "PARAMET");
    // NR2 becomes n itself, whatever it held before, so add addresses in rising order; a lower n
    // afterwards would set the counter back.
    p.tables().go_to(1);
    p.set("NR2", Value(n));
  }
  std::vector<std::map<std::string, std::string>> records(bool with_deleted = false) {
    Tables t(dir());
    // With the filter on, deleted records are skipped; with_deleted turns it off, and "*" then
    // tells them apart.
    t.set_deleted(!with_deleted);
    t.use("M01");
    std::vector<std::map<std::string, std::string>> out;
    for (t.go_top(); !t.eof(); t.skip()) {
      std::map<std::string, std::string> r;
      for (const char* f : {"IDNR", "NAME1", "NAME2", "TEL1", "TEL2", "ORT"})
        r[f] = text::to_utf8(text::trim_right(t.get(f).text()));
      r["*"] = t.deleted() ? "gelöscht" : "";
      out.push_back(r);
    }
    return out;
  }
  // idnr is compared as text after trimming, so it needs its leading zeros, as in "000007". Only
  // the first match is changed; no match fails the test without stopping it.
  void change(const std::string& idnr, const std::string& field, const std::string& utf8) {
    TableWriter w(dir(), "M01");
    Tables& t = w.tables();
    for (t.go_top(); !t.eof(); t.skip())
      if (text::trim(t.get("IDNR").text()) == idnr) {
        w.set(field, Value(text::from_utf8(utf8)));
        return;
      }
    ADD_FAILURE() << "no record " << idnr;
  }
  void remove(const std::string& idnr) {
    TableWriter w(dir(), "M01");
    Tables& t = w.tables();
    for (t.go_top(); !t.eof(); t.skip())
      if (text::trim(t.get("IDNR").text()) == idnr) {
        // The record is only marked, so records(true) still lists it.
        w.mark_deleted();
        return;
      }
    ADD_FAILURE() << "no record " << idnr;
  }

  // Declared before server_ and therefore destroyed after it: the server is stopped before its
  // folder is removed.
  TempDir tmp_{"kw-sync"};
  std::unique_ptr<Radicale> server_;
};

// Replaces the first occurrence only; s comes back unchanged when from does not occur.
inline std::string replaced(std::string s, const std::string& from, const std::string& to) {
  std::size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

}  // namespace kw::testing
