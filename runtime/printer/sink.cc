// The print sinks: a file appended to, or a command fed through a pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "runtime/os_reason.h"
#include "runtime/printer/pdf.h"
#include "runtime/printer/printer.h"
#include "runtime/text/text.h"

namespace kw {
namespace {

// Messages are CP437 inside the program; "ä" of the reasons is written as
// its CP437 byte here.
std::string cp(std::string s) { return text::from_utf8(s); }

// Writes all of data to fd; SIGPIPE is held back so that a command that
// ends early is a failure to report, not the end of the program.
bool write_all(int fd, std::string_view data, int* err) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  bool ok = true;
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *err = n < 0 ? errno : EIO;
      ok = false;
      break;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!ok && *err == EPIPE) {
    timespec zero{0, 0};
    sigtimedwait(&pipe_set, nullptr, &zero);  // drop the pending SIGPIPE
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

// Output is gathered and written in blocks; a job is short either way.
constexpr std::size_t kBlock = 8192;

class FileSink : public PrintSink {
 public:
  FileSink(std::filesystem::path path, std::string name)
      : path_(std::move(path)), name_(std::move(name)) {}
  ~FileSink() override { end_job(); }

  bool write(std::string_view utf8) override {
    if (fd_ < 0) {
      failure_.clear();
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);  // umask
      if (fd_ < 0) return fail(errno);
    }
    buf_ += utf8;
    return buf_.size() < kBlock || flush();
  }

  void end_job() override {
    if (fd_ < 0) {  // no job open: nothing to report either
      failure_.clear();
      return;
    }
    flush();
    if (::close(fd_) != 0 && failure_.empty()) fail(errno);
    fd_ = -1;
  }

  std::string failure() const override { return failure_; }

 private:
  bool flush() {
    int err = 0;
    bool ok = write_all(fd_, buf_, &err);
    buf_.clear();
    return ok || fail(err);
  }
  bool fail(int err) {
    failure_ = cp(name_ + ": " + os_reason(err));
    return false;
  }
  std::filesystem::path path_;
  std::string name_;
  int fd_ = -1;
  std::string buf_;
  std::string failure_;
};

// How long a command may keep the program waiting before the wait hook
// is asked, and how long a stopped one has before SIGKILL.
constexpr auto kMoment = std::chrono::seconds(1);
constexpr auto kKillAfter = std::chrono::seconds(2);

class PipeSink : public PrintSink {
 public:
  using Clock = std::chrono::steady_clock;

  PipeSink(std::filesystem::path dir, std::string command)
      : dir_(std::move(dir)), command_(std::move(command)) {}
  ~PipeSink() override {
    try {
      end_job();
    } catch (...) {  // the run is ending anyway (a signal during the wait)
    }
  }

  void set_wait_hook(PrintWaitHook hook) override { hook_ = std::move(hook); }

  bool write(std::string_view utf8) override {
    if (broken_) return false;  // the rest of a failed job goes nowhere
    if (pid_ < 0 && !start()) return false;
    buf_ += utf8;
    return buf_.size() < kBlock || flush();
  }

  void end_job() override {
    if (pid_ >= 0) {
      if (!buf_.empty()) flush();
      if (pid_ >= 0) reap(false);
    } else if (!broken_) {
      failure_.clear();  // no job open: nothing to report either
    }
    broken_ = false;
  }

  std::string failure() const override { return failure_; }

 private:
  bool start() {
    failure_.clear();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(errno);
    int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The command's complaints land in an unnamed file, to be quoted in
    // the message instead of garbling the screen.
    FILE* errs = std::tmpfile();
    err_fd_ = errs ? ::dup(fileno(errs)) : -1;
    if (errs) std::fclose(errs);
    std::string dir = dir_.string();
    pid_t pid = ::fork();
    if (pid == 0) {
      // A group of its own: stopping it reaches every process it started.
      ::setpgid(0, 0);
      ::dup2(fds[0], 0);
      if (null_fd >= 0) ::dup2(null_fd, 1);
      if (err_fd_ >= 0)
        ::dup2(err_fd_, 2);
      else if (null_fd >= 0)
        ::dup2(null_fd, 2);
      // No table file or lock of ours may live on in the command.
      ::syscall(SYS_close_range, 3U, ~0U, 0U);
      if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
      ::signal(SIGPIPE, SIG_DFL);
      ::execl("/bin/sh", "sh", "-c", command_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int fork_err = errno;
    ::close(fds[0]);
    if (null_fd >= 0) ::close(null_fd);
    if (pid < 0) {
      ::close(fds[1]);
      return fail(fork_err);
    }
    ::setpgid(pid, pid);  // also here: the group exists whichever runs first
    pid_ = pid;
    fd_ = fds[1];
    // Writes never block: a command that takes no more is waited for in
    // steps, with the wait hook asked.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    return true;
  }

  bool flush() {
    if (pid_ < 0) return false;  // the command has already gone
    int err = 0;
    bool ok = send(buf_, &err);
    buf_.clear();
    if (ok) return true;
    if (pid_ < 0) return false;  // stopped while waiting: failure_ says so
    fail(err);
    // The command stopped reading: its exit status says more than EPIPE.
    if (err == EPIPE) reap(true);
    return false;
  }

  // Writes all of data to the command; SIGPIPE is held back so that a
  // command that ends early is a failure to report, not the end of the
  // program. False with *err set, or with the command stopped (pid_ < 0).
  bool send(std::string_view data, int* err) {
    sigset_t pipe_set, old;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    bool ok = true;
    Wait wait(*this);
    try {
      while (!data.empty()) {
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
          if (wait.step(POLLOUT)) continue;
          ok = false;  // stopped
          break;
        }
        if (n <= 0) {
          *err = n < 0 ? errno : EIO;
          ok = false;
          break;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
      }
    } catch (...) {
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      throw;
    }
    if (!ok && *err == EPIPE) {
      timespec zero{0, 0};
      sigtimedwait(&pipe_set, nullptr, &zero);  // drop the pending SIGPIPE
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
  }

  // Closes the pipe and waits for the command; a failing exit status is
  // the job's failure unless a write failed for another reason first.
  void reap(bool after_epipe) {
    ::close(fd_);
    fd_ = -1;
    int status = 0;
    {
      Wait wait(*this);
      for (;;) {
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR)) break;
        if (r == 0 && !wait.step(0)) return;  // stopped: failure_ says so
      }
    }
    pid_ = -1;
    bool failed = !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (failed && (failure_.empty() || after_epipe)) {
      std::string what = WIFEXITED(status)
                             ? "Befehl endete mit Status " + std::to_string(WEXITSTATUS(status))
                             : std::string("Befehl abgebrochen");
      std::string said = first_line_of_errors();
      failure_ = cp("|" + command_ + ": " + what + (said.empty() ? "" : " (" + said + ")"));
    }
    close_errors();
  }

  // One wait for the command (for it to end or to take bytes), in steps.
  // Past kMoment each step asks the wait hook, and a yes stops the command;
  // whatever the hook showed is taken down when the wait is over.
  class Wait {
   public:
    explicit Wait(PipeSink& s) : s_(s), since_(Clock::now()) {}
    ~Wait() {
      if (asked_ && s_.hook_) {
        try {
          s_.hook_(true);
        } catch (...) {  // the run is ending: nothing left to take down
        }
      }
    }
    // False: the command was stopped.
    bool step(short events) {
      const bool long_wait = Clock::now() - since_ >= kMoment;
      if (events != 0) {
        struct pollfd p = {s_.fd_, events, 0};
        ::poll(&p, 1, long_wait ? 100 : 20);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(long_wait ? 100 : 5));
      }
      if (!long_wait || !s_.hook_) return true;
      asked_ = true;
      bool stop = false;
      try {
        stop = s_.hook_(false);
      } catch (...) {  // the run ends: the command must not outlive it
        s_.stop();
        throw;
      }
      if (stop) s_.stop();
      return !stop;
    }

   private:
    PipeSink& s_;
    Clock::time_point since_;
    bool asked_ = false;
  };

  // SIGTERM to the command's group, SIGKILL to what is left of it after
  // kKillAfter; the job fails as not confirmed.
  void stop() {
    ::kill(-pid_, SIGTERM);
    int status = 0;
    bool reaped = false;
    const auto until = Clock::now() + kKillAfter;
    while (Clock::now() < until) {
      if (!reaped && waitpid(pid_, &status, WNOHANG) == pid_) reaped = true;
      if (reaped && ::kill(-pid_, 0) != 0) break;  // the whole group is gone
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid_, SIGKILL);
    if (!reaped)
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    pid_ = -1;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    close_errors();
    broken_ = true;
    failure_ = cp("|" + command_ + ": mit F8 abgebrochen, der Ausdruck ist nicht bestätigt");
  }

  bool fail(int err) {
    broken_ = true;
    failure_ = cp("|" + command_ + ": " + os_reason(err));
    return false;
  }

  void close_errors() {
    if (err_fd_ >= 0) ::close(err_fd_);
    err_fd_ = -1;
  }

  std::string first_line_of_errors() const {
    if (err_fd_ < 0) return {};
    char buf[200];
    ssize_t n = ::pread(err_fd_, buf, sizeof buf, 0);
    if (n <= 0) return {};
    std::string s(buf, static_cast<std::size_t>(n));
    if (auto nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
    return text::trim(s);
  }

  std::filesystem::path dir_;
  std::string command_;
  PrintWaitHook hook_;
  pid_t pid_ = -1;
  int fd_ = -1;
  int err_fd_ = -1;
  bool broken_ = false;
  std::string buf_;
  std::string failure_;
};

}  // namespace

std::unique_ptr<PrintSink> make_print_sink(const std::filesystem::path& dir,
                                           std::string_view setting,
                                           std::shared_ptr<FileSystem> fs) {
  if (!setting.empty() && setting[0] == '|')
    return std::make_unique<PipeSink>(dir, std::string(setting.substr(1)));
  if (setting.empty()) return std::make_unique<FileSink>(dir / "DRUCKER.TXT", "DRUCKER.TXT");
  std::filesystem::path p(setting);
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (ext == ".pdf")
    return make_pdf_sink(p.is_absolute() ? p : dir / p, std::string(setting),
                         page_placement_from_environment(), std::move(fs));
  return std::make_unique<FileSink>(p.is_absolute() ? p : dir / p, std::string(setting));
}

}  // namespace kw
