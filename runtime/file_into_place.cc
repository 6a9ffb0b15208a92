/*
 * Writes new contents beside a target and swaps them in at the end, or writes straight through
 * when the target is a descriptor or a node such as a FIFO. open() settles which way applies and
 * leaves a stream in file_, write() appends at the running offset at_, and commit() syncs and
 * gives the file its name. Once failed_ or done_ is set, write() and commit() refuse. While a
 * temporary file has a name, its path also stands in a process-wide table that the signal handler
 * unlinks from; a mutex orders the threads that change the table, and the handler reads only the
 * atomic flags and the paths they release.
 */
#include "runtime/file_into_place.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>

#include "runtime/os_reason.h"

namespace kw {
namespace {

// ---- named new files, removed when the process is ended by a signal ----

constexpr int kSlots = 16;
constexpr std::size_t kPathMax = 4096;
char g_paths[kSlots][kPathMax];
std::atomic<bool> g_used[kSlots];
std::mutex g_slots_mutex;
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Takes no lock, since the interrupted thread may hold the mutex. The raised signal stays blocked
// until the handler returns; then the default action ends the process, so the parent sees a death
// by that signal.
void on_end_signal(int sig) {
  for (int i = 0; i < kSlots; ++i)
    if (g_used[i].load(std::memory_order_acquire)) ::unlink(g_paths[i]);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Ours where nothing else handles the signal; a program with handlers of its
// own ends in order, and the destructor removes the file then.
void watch_end_signals() {
  for (int sig : kEndSignals) {
    struct sigaction now = {};
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    // Also true on later calls, when our own handler is already installed, so repeating the set-up
    // changes nothing.
    if ((now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL) continue;
    struct sigaction sa = {};
    sa.sa_handler = on_end_signal;
    sigemptyset(&sa.sa_mask);
    // Blocks the other end signals during the handler, so that a second one cannot cut the removal
    // short.
    for (int s : kEndSignals) sigaddset(&sa.sa_mask, s);
    ::sigaction(sig, &sa, nullptr);
  }
}

// Returns the slot taken, or -1 if the path cannot be made absolute, is too long or all slots are
// in use; the caller then goes on without removal by signal. The path is made absolute so that a
// later change of working directory does not mislead the handler.
int hold_for_removal(const std::filesystem::path& p) {
  std::error_code ec;
  std::string abs = std::filesystem::absolute(p, ec).string();
  if (ec || abs.size() >= kPathMax) return -1;
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  watch_end_signals();
  for (int i = 0; i < kSlots; ++i)
    if (!g_used[i].load(std::memory_order_relaxed)) {
      std::memcpy(g_paths[i], abs.c_str(), abs.size() + 1);
      // Set only after the path is complete, so the handler cannot see a used slot with half a
      // path.
      g_used[i].store(true, std::memory_order_release);
      return i;
    }
  return -1;
}

void let_go(int& slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  g_used[slot].store(false, std::memory_order_release);
  slot = -1;
}

// The permission bits a new file gets: 0666 less the umask.
unsigned new_file_mode() {
  // Reading the mask here leaves it unchanged; umask() can only report it by setting another,
  // which for a moment affects files made by other threads. With "Umask: 0027" the result is 0666
  // & ~027 = 0640.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return 0666u & ~std::stoul(line.substr(6), nullptr, 8);
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

// Where p leads: symbolic links followed, also to a name that does not
// exist yet. Stops after 40 links (the loop shows then as ELOOP).
std::filesystem::path followed(std::filesystem::path p) {
  namespace fs = std::filesystem;
  for (int i = 0; i < 40; ++i) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    fs::path to = fs::read_symlink(p, ec);
    if (ec) return p;
    // A relative link counts from the directory that holds it: a/l leading to b/x gives a/b/x.
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p;
}

std::string temp_suffix(pid_t pid) { return ".kontaktwart-" + std::to_string(pid); }

// The descriptor a name of the process's own descriptors stands for
// (/dev/stdout, /dev/fd/3, /proc/self/fd/3), or -1. Written through that
// descriptor, its file offset and O_APPEND hold: a reopened name would
// start at the beginning of a file the shell opened for appending.
int own_descriptor(const std::filesystem::path& p) {
  const std::string s = p.lexically_normal().string();
  if (s == "/dev/stdout") return 1;
  if (s == "/dev/stderr") return 2;
  for (const char* head : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::string h = head;
    // At least one digit and at most five, so stoi neither throws nor overflows.
    if (s.size() > h.size() && s.compare(0, h.size(), h) == 0 &&
        s.find_first_not_of("0123456789", h.size()) == std::string::npos && s.size() - h.size() < 6)
      return std::stoi(s.substr(h.size()));
  }
  return -1;
}

// Errors after which open() falls back to a named file; any other is reported as a failure.
bool no_unnamed_files(int err) {
  return err == EOPNOTSUPP || err == ENOTSUP || err == EISDIR || err == EINVAL || err == ENOSYS;
}

}  // namespace

std::vector<FileId> file_ids_in(FileSystem& fs, const std::filesystem::path& dir,
                                const std::vector<std::string>& exts) {
  std::vector<FileId> out;
  std::error_code ec;
  // With ec given, a directory that cannot be opened yields no entries, hence an empty list,
  // rather than an exception.
  for (const auto& e : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec)) {
    std::string ext = e.path().extension().string();
    for (char& c : ext)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (std::find(exts.begin(), exts.end(), ext) == exts.end()) continue;
    FileSystem::Node n;
    if (fs.node(e.path(), n)) out.push_back({n.dev, n.ino});
  }
  return out;
}

FileIntoPlace::FileIntoPlace(FileSystem& fs, std::filesystem::path target, std::string name)
    : fs_(fs), target_(std::move(target)), name_(std::move(name)) {}

FileIntoPlace::FileIntoPlace(FileSystem& fs, int fd, std::string name)
    : fs_(fs), name_(std::move(name)), fd_(fd) {}

FileIntoPlace::~FileIntoPlace() { abandon(); }

void FileIntoPlace::keep_off(std::vector<FileId> ids, std::string why) {
  keep_off_ = std::move(ids);
  keep_off_why_ = std::move(why);
}

// Returns false so that callers can write "return fail(errno)".
bool FileIntoPlace::fail(int err, std::string_view what) {
  failed_ = true;
  error_ = name_ + ": " + (what.empty() ? "" : std::string(what) + ": ") + os_reason(err);
  return false;
}

// Files of a kill before (named after a process that is gone) beside the
// destination.
void FileIntoPlace::remove_stale() {
  namespace fs = std::filesystem;
  const std::string head = dest_.filename().string() + ".kontaktwart-";
  fs::path dir = dest_.parent_path();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir.empty() ? "." : dir, ec)) {
    std::string n = e.path().filename().string();
    if (n.size() <= head.size() || n.compare(0, head.size(), head) != 0) continue;
    std::string digits = n.substr(head.size());
    // Nine digits at most keep the number within a 32-bit pid_t.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(digits));
    // Signal 0 only asks whether the process exists. EPERM means it does, under another user, so
    // only ESRCH lets the file be removed.
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;  // still at work
    fs_.remove(e.path());
  }
}

bool FileIntoPlace::open() {
  if (fd_ < 0 && own_descriptor(target_) >= 0) {
    FileSystem::Node n;
    if (fs_.node(target_, n) && n.kind == FileSystem::Node::Kind::Directory) return fail(EISDIR);
    fd_ = own_descriptor(target_);
  }
  if (fd_ >= 0) {
    FileSystem::Node n;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (fs_.node(self, n) &&
        std::find(keep_off_.begin(), keep_off_.end(), FileId{n.dev, n.ino}) != keep_off_.end()) {
      failed_ = true;
      error_ = name_ + ": " + keep_off_why_;
      return false;
    }
    in_place_ = true;
    file_ = stream_file(fd_);
    return file_ != nullptr || fail(errno);
  }
  // The rename must hit the file at the end of the links; onto target_ it would replace the link
  // itself.
  dest_ = followed(target_);
  FileSystem::Node n;
  if (fs_.node(target_, n)) {
    if (std::find(keep_off_.begin(), keep_off_.end(), FileId{n.dev, n.ino}) != keep_off_.end()) {
      failed_ = true;
      error_ = name_ + ": " + keep_off_why_;
      return false;
    }
    if (n.kind == FileSystem::Node::Kind::Directory) return fail(EISDIR);
    if (n.kind == FileSystem::Node::Kind::Other) {
      in_place_ = true;
      dest_ = target_;
      file_ = fs_.open_stream(target_);
      return file_ != nullptr || fail(errno);
    }
    existed_ = true;
    mode_ = n.mode;
  } else if (errno != ENOENT) {
    return fail(errno);
  } else {
    mode_ = new_file_mode();
  }
  remove_stale();
  file_ = fs_.open_unnamed(dest_.parent_path());
  if (file_) return true;
  if (!no_unnamed_files(errno)) return fail(errno);
  // A file system without unnamed files: a name of our own beside it.
  named_temp_ = dest_;
  named_temp_ += temp_suffix(::getpid());
  // Entered before the file exists, so a signal right after its creation still finds it.
  slot_ = hold_for_removal(named_temp_);
  file_ = fs_.create_new(named_temp_);
  // remove_stale() passes over our own pid, so a file left by an earlier process of the same
  // number can still be here.
  if (!file_ && errno == EEXIST && fs_.remove(named_temp_)) file_ = fs_.create_new(named_temp_);
  if (file_) return true;
  // Kept at once, because the clean-up calls may change errno.
  int err = errno;
  let_go(slot_);
  named_temp_.clear();
  return fail(err);
}

bool FileIntoPlace::write(std::string_view bytes) {
  if (failed_ || done_ || !file_) return false;
  if (bytes.empty()) return true;
  if (!file_->write_at(at_, bytes.data(), bytes.size())) return fail(errno, "Schreibfehler");
  at_ += bytes.size();
  return true;
}

bool FileIntoPlace::commit() {
  if (failed_ || done_ || !file_) return false;
  // The contents must be on the disk before the name points to them, or a crash could leave the
  // target with incomplete data.
  if (!file_->sync()) return fail(errno, "Schreibfehler");
  if (in_place_) {
    file_.reset();
    done_ = true;
    return true;
  }
  if (!file_->set_mode(mode_)) return fail(errno);
  std::filesystem::path from = named_temp_;
  if (from.empty()) {
    // A new target gets the unnamed file straight; otherwise it is named
    // beside it first, for the rename over the old contents.
    if (!existed_ && file_->link(dest_)) {
      file_.reset();
    } else if (!existed_ && errno != EEXIST) {
      return fail(errno);
    } else {
      // Reached when the target existed at open() or has appeared since (EEXIST). A link cannot
      // replace a name, so the file gets a temporary one to rename.
      from = dest_;
      from += temp_suffix(::getpid());
      slot_ = hold_for_removal(from);
      if (!file_->link(from) && !(errno == EEXIST && fs_.remove(from) && file_->link(from))) {
        int err = errno;
        let_go(slot_);
        return fail(err);
      }
      named_temp_ = from;
    }
  }
  file_.reset();
  // On failure named_temp_ and slot_ stay set, and abandon() then removes the file.
  if (!from.empty() && !fs_.rename(from, dest_)) return fail(errno);
  named_temp_.clear();
  let_go(slot_);
  done_ = true;
  std::filesystem::path dir = dest_.parent_path();
  // The rename itself is durable only once the directory is synced. The new contents are already
  // in place here, which is why this failure has its own message.
  if (!fs_.sync_dir(dir.empty() ? "." : dir)) {
    int err = errno;
    failed_ = true;
    error_ = name_ + ": geschrieben, aber nicht sicher auf dem Datenträger (" + os_reason(err) +
             "); nach einem Stromausfall fehlt die Datei vielleicht";
    return false;
  }
  return true;
}

// Removes the file before giving up its slot, so a signal in between still covers it. After a
// successful commit() no name or slot is left, and the destructor's call removes nothing.
void FileIntoPlace::abandon() {
  file_.reset();
  if (!named_temp_.empty()) fs_.remove(named_temp_);
  named_temp_.clear();
  let_go(slot_);
  done_ = true;
}

}  // namespace kw
