// The file system's jobs: where the runtime's background work starts.
#include "runtime/file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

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

}  // namespace
}  // namespace kw
