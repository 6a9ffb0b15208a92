// The file system's jobs, where the runtime's background work starts, and
// the writes of many parts and the room taken ahead.
#include "runtime/file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kw {
namespace {

// A file system that wants its work one step after the other; no files.
class InOrderFs : public FileSystem {
 public:
  std::unique_ptr<File> open(const std::filesystem::path&, Mode) override { return nullptr; }
  bool rename(const std::filesystem::path&, const std::filesystem::path&) override { return false; }
  bool remove(const std::filesystem::path&) override { return false; }
  void copy_mode(const std::filesystem::path&, const std::filesystem::path&) override {}
  bool is_file(const std::filesystem::path&) override { return false; }
  std::vector<std::string> list(const std::filesystem::path&) override { return {}; }
  bool sync_dir(const std::filesystem::path&) override { return true; }
  std::unique_ptr<FileLock> lock(const std::filesystem::path&) override { return nullptr; }
  bool one_at_a_time() const override { return true; }
};

TEST(FileSystemJobTest, AJobGoesOnBesideTheCallerAndItsFailureComesBackAtJoin) {
  auto fs = posix_file_system();
  std::atomic<bool> go{false}, ran{false};
  FileSystem::Job j = fs->start_job([&] {
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ran = true;
  });
  EXPECT_FALSE(ran);  // it waits for the caller, who is not held up
  go = true;
  j.join();
  EXPECT_TRUE(ran);
  j.join();  // once more: nothing left to wait for

  FileSystem::Job failing = fs->start_job([] { throw std::runtime_error("voll"); });
  EXPECT_THROW(failing.join(), std::runtime_error);
  FileSystem::Job quiet = fs->start_job([] { throw std::runtime_error("voll"); });
  // destroyed without a join: waited for, the failure dropped
}

TEST(FileSystemJobTest, OneAtATimeRunsTheJobBeforeStartReturns) {
  InOrderFs fs;
  int ran = 0;
  FileSystem::Job j = fs.start_job([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  j.join();
  EXPECT_EQ(ran, 1);
  FileSystem::Job failing = fs.start_job([] { throw std::runtime_error("voll"); });
  EXPECT_THROW(failing.join(), std::runtime_error);
}

// More parts than one call of the kernel takes, of every length, some
// empty: the file holds them one after the other from the offset.
TEST(PosixFileTest, PartsAreWrittenInOrderWhateverTheirNumber) {
  testing::TempDir tmp("kw-file");
  auto fs = posix_file_system();
  auto f = fs->open(tmp.path() / "T", FileSystem::Mode::Create);
  ASSERT_TRUE(f);
  std::vector<std::string> data;
  std::string want = "head";
  for (int i = 0; i < 3000; ++i) {
    data.push_back(std::string(static_cast<std::size_t>(i % 7 == 0 ? 0 : i % 300 + 1),
                               static_cast<char>('a' + i % 26)));
    want += data.back();
  }
  std::vector<std::string_view> parts(data.begin(), data.end());
  ASSERT_TRUE(f->write_at(0, "head", 4));
  ASSERT_TRUE(f->write_parts_at(4, parts));
  ASSERT_TRUE(f->write_parts_at(4, {"", ""})) << "nothing to write is no full disk";
  f.reset();
  EXPECT_EQ(testing::read_bytes(tmp.path() / "T"), want);
}

TEST(PosixFileTest, RoomTakenAheadMakesTheFileThatLongInZeros) {
  testing::TempDir tmp("kw-file");
  auto fs = posix_file_system();
  auto f = fs->open(tmp.path() / "T", FileSystem::Mode::Create);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->write_at(0, "abc", 3));
  if (!f->preallocate(3, 10)) GTEST_SKIP() << "no room taken ahead on this file system";
  EXPECT_EQ(f->size(), 13);
  ASSERT_TRUE(f->write_at(10, "xyz", 3));
  ASSERT_TRUE(f->preallocate(0, 5));  // inside the file: nothing changes
  f.reset();
  EXPECT_EQ(testing::read_bytes(tmp.path() / "T"),
            std::string("abc") + std::string(7, '\0') + "xyz");
}

}  // namespace
}  // namespace kw
