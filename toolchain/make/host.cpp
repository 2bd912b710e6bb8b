#include "toolchain/make/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "toolchain/make/messages.h"

namespace buildx {
namespace {

constexpr const char* kMakeI = "make.i";

// Set while a make.i of this run exists. A run stopped by Ctrl-C, a hang-up
// or kill would otherwise leave it behind, and every later run that writes
// make.i would refuse to start ("File exists") until it is removed by hand.
volatile sig_atomic_t makeIOwned = 0;

void RemoveMakeIAndDie(int sig) {
  if (makeIOwned) unlink(kMakeI);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Installed once, for the signals that end a run from outside; a signal the
// caller had ignored (nohup, a background job) stays ignored.
void CatchEndingSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa = {};
    sa.sa_handler = RemoveMakeIAndDie;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

}  // namespace

SystemHost::~SystemHost() {
  RemoveMakeI();
}

const char* SystemHost::GetEnv(const std::string& name) {
  return std::getenv(name.c_str());
}

bool SystemHost::ReadFile(const std::string& name, std::string& text, std::string& error) {
  int fd = name == "-" ? 0 : open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (fd != 0) close(fd);
    error = std::strerror(EISDIR);
    return false;
  }
  text.clear();
  char buf[65536];
  size_t lineStart = 0;  // where the line being read began in `text`
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      if (fd != 0) close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buf, size_t(n));
    bool tooLong = false;
    for (size_t e; !tooLong && (e = text.find('\n', lineStart)) != std::string::npos;
         lineStart = e + 1)
      tooLong = e - lineStart > kMaxLineBytes;
    if (tooLong || text.size() - lineStart > kMaxLineBytes) {
      error = msg::kBufferOverflow;
      if (fd != 0) close(fd);
      text.clear();
      return false;
    }
  }
  if (fd != 0) close(fd);
  return true;
}

bool SystemHost::FileExists(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0;
}

int64_t SystemHost::FileTime(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return 0;
  int64_t t = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return t > 0 ? t : 1;  // a file dated at the epoch still exists
}

int64_t SystemHost::Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool SystemHost::Touch(const std::string& name, int64_t time, std::string& error) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time / 1000000000;
  times[0].tv_nsec = times[1].tv_nsec = time % 1000000000;
  // An existing target gets its times set by name: that works for folders
  // and for read-only files of the user's too, and opens nothing.
  if (utimensat(AT_FDCWD, name.c_str(), times, 0) == 0) return true;
  if (errno != ENOENT) {
    error = std::strerror(errno);
    return false;
  }
  // O_CREAT without O_TRUNC: a file that appeared meanwhile keeps its contents.
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  int rc = futimens(fd, times);
  int e = errno;
  close(fd);
  if (rc != 0) {
    error = std::strerror(e);
    return false;
  }
  return true;
}

bool SystemHost::WriteMakeI(const std::string& text, std::string& error) {
  // Our own make.i from an earlier construct is replaced; anything else by
  // that name (a user's file, a planted link) makes the write fail.
  RemoveMakeI();
  CatchEndingSignals();
  int fd = open(kMakeI, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  ownMakeI_ = true;
  makeIOwned = 1;
  bool ok = WriteAll(fd, text);
  int e = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    error = std::strerror(e);
    RemoveMakeI();
  }
  return ok;
}

void SystemHost::RemoveMakeI() {
  if (ownMakeI_) unlink(kMakeI);
  makeIOwned = 0;
  ownMakeI_ = false;
}

const char* MemoryHost::GetEnv(const std::string& name) {
  auto it = env.find(name);
  return it == env.end() ? nullptr : it->second.c_str();
}

bool MemoryHost::ReadFile(const std::string& name, std::string& text, std::string& error) {
  auto it = files.find(name);
  if (it == files.end()) {
    error = std::strerror(ENOENT);
    return false;
  }
  text = it->second;
  return true;
}

bool MemoryHost::Touch(const std::string& name, int64_t time, std::string& error) {
  files.emplace(name, "");
  return true;
}

bool MemoryHost::WriteMakeI(const std::string& text, std::string& error) {
  makeI = text;
  return true;
}

}  // namespace buildx
