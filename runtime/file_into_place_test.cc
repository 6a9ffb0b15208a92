// A file written into place onto every kind of target: a new and an
// existing file (their modes), links, a FIFO, a device, a directory, a file
// kept off; the file system without unnamed files (the named new file, its
// removal on every way out and after a kill); a full disk.
#include "runtime/file_into_place.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/fault_fs.h"
#include "tests/support/temp_dir.h"

namespace kw {
namespace {

namespace fs = std::filesystem;
using testing::FaultFs;
using testing::TempDir;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}
unsigned mode_of(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}
// Names in dir other than the ones given.
std::vector<std::string> others(const fs::path& dir, std::vector<std::string> known) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (std::find(known.begin(), known.end(), n) == known.end()) out.push_back(n);
  }
  return out;
}

bool write_whole(FileSystem& fs, const fs::path& target, const std::string& bytes,
                 std::string* error = nullptr) {
  FileIntoPlace f(fs, target, target.filename().string());
  bool ok = f.open() && f.write(bytes) && f.commit();
  if (error) *error = f.error();
  return ok;
}

class FileIntoPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override { old_mask_ = ::umask(027); }
  void TearDown() override { ::umask(old_mask_); }
  TempDir dir_{"kw-place"};
  FileSystem& real_ = *posix_file_system();
  mode_t old_mask_ = 0;
};

TEST_F(FileIntoPlaceTest, RegularFilesNewAndOldKeepTheirModesAndLinksStayLinks) {
  // A new file: the umask's mode.
  ASSERT_TRUE(write_whole(real_, dir_ / "neu.csv", "eins"));
  EXPECT_EQ(slurp(dir_ / "neu.csv"), "eins");
  EXPECT_EQ(mode_of(dir_ / "neu.csv"), 0640u);
  // An existing one of mode 600 stays 600, one of 644 stays 644.
  put(dir_ / "privat.csv", "alt");
  fs::permissions(dir_ / "privat.csv", fs::perms(0600));
  ASSERT_TRUE(write_whole(real_, dir_ / "privat.csv", "neu"));
  EXPECT_EQ(slurp(dir_ / "privat.csv"), "neu");
  EXPECT_EQ(mode_of(dir_ / "privat.csv"), 0600u);
  fs::permissions(dir_ / "neu.csv", fs::perms(0644));
  ASSERT_TRUE(write_whole(real_, dir_ / "neu.csv", "zwei"));
  EXPECT_EQ(mode_of(dir_ / "neu.csv"), 0644u);
  // A link: through to its file, in the file's directory; the link stays.
  fs::create_directory(dir_ / "ziel");
  put(dir_ / "ziel" / "echt.vcf", "alt");
  fs::permissions(dir_ / "ziel" / "echt.vcf", fs::perms(0600));
  fs::create_symlink("ziel/echt.vcf", dir_ / "link.vcf");
  fs::create_symlink("link.vcf", dir_ / "link2.vcf");  // a link to a link
  ASSERT_TRUE(write_whole(real_, dir_ / "link2.vcf", "durch"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link2.vcf"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.vcf"));
  EXPECT_EQ(slurp(dir_ / "ziel" / "echt.vcf"), "durch");
  EXPECT_EQ(mode_of(dir_ / "ziel" / "echt.vcf"), 0600u);
  // A link to a name not there yet: that file is made.
  fs::create_symlink("ziel/spaeter.vcf", dir_ / "offen.vcf");
  ASSERT_TRUE(write_whole(real_, dir_ / "offen.vcf", "neu"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "offen.vcf"));
  EXPECT_EQ(slurp(dir_ / "ziel" / "spaeter.vcf"), "neu");
  EXPECT_EQ(others(dir_, {"neu.csv", "privat.csv", "ziel", "link.vcf", "link2.vcf", "offen.vcf"}),
            std::vector<std::string>{});
  EXPECT_EQ(others(dir_ / "ziel", {"echt.vcf", "spaeter.vcf"}), std::vector<std::string>{});
}

TEST_F(FileIntoPlaceTest, FifoAndDeviceAreWrittenInPlace) {
  const fs::path fifo = dir_ / "rohr";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = slurp(fifo); });
  const std::string big(300000, 'x');  // more than a pipe holds
  EXPECT_TRUE(write_whole(real_, fifo, big));
  reader.join();
  EXPECT_EQ(got, big);
  struct stat st;
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "still the FIFO";
  FileIntoPlace dev(real_, "/dev/null", "/dev/null");
  ASSERT_TRUE(dev.open()) << dev.error();
  EXPECT_TRUE(dev.in_place());
  EXPECT_TRUE(dev.write("x") && dev.commit()) << dev.error();
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // An open descriptor (the standard output): in place, in order.
  int fd = ::open((dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "vorher ", 7), 7);
  FileIntoPlace out(real_, fd, "Standardausgabe");
  ASSERT_TRUE(out.open() && out.write("danach") && out.commit()) << out.error();
  // The same by its name: /dev/fd/N writes through the descriptor, at its
  // end (the shell's >>), never from the start of the file.
  const std::string name = "/dev/fd/" + std::to_string(fd);
  ASSERT_TRUE(write_whole(real_, name, " und noch"));
  ::close(fd);
  EXPECT_EQ(slurp(dir_ / "stdout"), "vorher danach und noch");
}

TEST_F(FileIntoPlaceTest, DirectoryAndFilesKeptOffAreRefusedUntouched) {
  std::string error;
  EXPECT_FALSE(write_whole(real_, dir_.path(), "x", &error));
  EXPECT_NE(error.find("ist ein Verzeichnis"), std::string::npos) << error;
  fs::create_directory(dir_ / "daten");
  put(dir_ / "daten" / "M01.DBF", "Tabelle");
  put(dir_ / "daten" / "M011.ntx", "Index");
  put(dir_ / "daten" / "notiz.txt", "frei");
  fs::create_hard_link(dir_ / "daten" / "M01.DBF", dir_ / "hart.csv");
  fs::create_symlink("daten/M011.ntx", dir_ / "weich.csv");
  const auto kept = file_ids_in(real_, dir_ / "daten", {".DBF", ".NTX"});
  EXPECT_EQ(kept.size(), 2u);
  for (const char* name : {"daten/M01.DBF", "hart.csv", "weich.csv", "daten/./M011.ntx"}) {
    FileIntoPlace f(real_, dir_ / name, name);
    f.keep_off(kept, "ist eine Tabelle");
    EXPECT_FALSE(f.open()) << name;
    EXPECT_EQ(f.error(), std::string(name) + ": ist eine Tabelle");
  }
  EXPECT_EQ(slurp(dir_ / "daten" / "M01.DBF"), "Tabelle");
  EXPECT_EQ(slurp(dir_ / "daten" / "M011.ntx"), "Index");
  FileIntoPlace free(real_, dir_ / "daten" / "notiz.txt", "notiz.txt");
  free.keep_off(kept, "ist eine Tabelle");
  EXPECT_TRUE(free.open() && free.write("neu") && free.commit()) << free.error();
}

TEST_F(FileIntoPlaceTest, WithoutUnnamedFilesTheNamedOneIsPrivateAndGoneOnEveryWayOut) {
  FaultFs fault;
  fault.without_unnamed_files();
  const fs::path target = dir_ / "a.csv";
  const fs::path temp = dir_ / ("a.csv.kontaktwart-" + std::to_string(::getpid()));
  put(target, "alt");
  {
    FileIntoPlace f(fault, target, "a.csv");
    ASSERT_TRUE(f.open()) << f.error();
    ASSERT_TRUE(f.write("neu"));
    EXPECT_TRUE(fs::exists(temp));
    EXPECT_EQ(mode_of(temp), 0600u) << "addresses readable by nobody else while written";
    // Given up: the old contents, no new file.
  }
  EXPECT_EQ(slurp(target), "alt");
  EXPECT_FALSE(fs::exists(temp));
  ASSERT_TRUE(write_whole(fault, target, "neu"));
  EXPECT_EQ(slurp(target), "neu");
  EXPECT_EQ(others(dir_, {"a.csv"}), std::vector<std::string>{});

  // Ended by a signal while writing: the file is removed, the target kept.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    pid_t child = ::fork();
    if (child == 0) {
      FileIntoPlace f(fault, target, "a.csv");
      if (!f.open() || !f.write("halb")) ::_exit(3);
      ::raise(sig);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " " << status;
    EXPECT_EQ(slurp(target), "neu");
    EXPECT_EQ(others(dir_, {"a.csv"}), std::vector<std::string>{}) << sig;
  }

  // Killed where nothing can clean up: the next write to the target
  // removes the file of the dead process, not one of a process at work.
  pid_t child = ::fork();
  if (child == 0) {
    FileIntoPlace f(fault, target, "a.csv");
    if (!f.open() || !f.write("halb")) ::_exit(3);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string dead = "a.csv.kontaktwart-" + std::to_string(child);
  EXPECT_TRUE(fs::exists(dir_ / dead));
  const std::string alive = "a.csv.kontaktwart-" + std::to_string(::getppid());
  put(dir_ / alive, "");
  ASSERT_TRUE(write_whole(fault, target, "wieder"));
  EXPECT_FALSE(fs::exists(dir_ / dead));
  EXPECT_TRUE(fs::exists(dir_ / alive));
  EXPECT_EQ(slurp(target), "wieder");
}

TEST_F(FileIntoPlaceTest, FailuresLeaveTheTargetAsItWasAndSayWhyInGerman) {
  const fs::path target = dir_ / "a.vcf";
  put(target, "alt");
  for (bool unnamed : {true, false}) {
    FaultFs full;
    if (!unnamed) full.without_unnamed_files();
    full.set_disk_full(true);
    std::string error;
    EXPECT_FALSE(write_whole(full, target, std::string(5000, 'x'), &error));
    EXPECT_EQ(error, "a.vcf: Schreibfehler: Datenträger voll");
    EXPECT_EQ(slurp(target), "alt");
    EXPECT_EQ(others(dir_, {"a.vcf"}), std::vector<std::string>{});
    FaultFs sync;
    if (!unnamed) sync.without_unnamed_files();
    sync.fail(FaultFs::Op::Sync, 1, EIO);
    EXPECT_FALSE(write_whole(sync, target, "neu", &error));
    EXPECT_EQ(error, "a.vcf: Schreibfehler: Ein-/Ausgabefehler");
    EXPECT_EQ(slurp(target), "alt");
    FaultFs rename;
    if (!unnamed) rename.without_unnamed_files();
    rename.fail(FaultFs::Op::Rename, 1, EACCES);
    EXPECT_FALSE(write_whole(rename, target, "neu", &error));
    EXPECT_EQ(error, "a.vcf: keine Berechtigung");
    EXPECT_EQ(slurp(target), "alt");
    EXPECT_EQ(others(dir_, {"a.vcf"}), std::vector<std::string>{});
  }
  // The directory's sync after the rename fails: the new file is there, but
  // that it survives a power cut is not promised, and said so.
  FaultFs dir_sync;
  dir_sync.fail(FaultFs::Op::Sync, 2, EIO);
  std::string error;
  EXPECT_FALSE(write_whole(dir_sync, target, "neu", &error));
  EXPECT_EQ(error,
            "a.vcf: geschrieben, aber nicht sicher auf dem Datenträger (Ein-/Ausgabefehler); "
            "nach einem Stromausfall fehlt die Datei vielleicht");
  EXPECT_EQ(slurp(target), "neu");
  // A directory that cannot be written.
  fs::create_directory(dir_ / "zu");
  fs::permissions(dir_ / "zu", fs::perms(0500));
  if (::geteuid() != 0) {
    EXPECT_FALSE(write_whole(real_, dir_ / "zu" / "a.csv", "x", &error));
    EXPECT_EQ(error, "a.csv: keine Berechtigung");
  }
  fs::permissions(dir_ / "zu", fs::perms(0700));
  EXPECT_FALSE(write_whole(real_, dir_ / "fehlt" / "a.csv", "x", &error));
  EXPECT_EQ(error, "a.csv: Datei oder Verzeichnis nicht vorhanden");
}

}  // namespace
}  // namespace kw
