#include "platform/base/singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace {

// A directory from the environment is used only when it is absolute (a
// relative one would give each working directory a lock of its own) and we
// can create the lock file in it.
bool UsableDirectory(const char* path, struct stat& st) {
  return path && path[0] == '/' && stat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
         access(path, W_OK | X_OK) == 0;
}

}  // namespace

std::string SingleInstanceGuard::LockPathFor(const std::string& name) {
  std::string safe = name;
  for (char& c : safe)
    if (c == '/') c = '_';
  // The runtime directory must be our own: after "su" without a login it
  // still names the first user's directory, where we may not write (or,
  // as root, should not).
  struct stat st;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (UsableDirectory(runtime, st) && st.st_uid == getuid())
    return std::string(runtime) + "/" + safe + ".lock";
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = UsableDirectory(tmp, st) ? tmp : "/tmp";
  return dir + "/" + safe + "-" + std::to_string(getuid()) + ".lock";
}

SingleInstanceGuard::SingleInstanceGuard(const std::string& name) : path_(LockPathFor(name)) {
  // In a shared temporary directory another user may have put a file or a
  // link there: never follow a link, and use only a regular file of our own.
  fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    error_ = fd_ < 0 ? errno : EPERM;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return;
  }
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    error_ = errno;
    state_ = error_ == EWOULDBLOCK ? State::kAlreadyRunning : State::kFailed;
    close(fd_);
    fd_ = -1;
    return;
  }
  state_ = State::kAcquired;
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (fd_ >= 0) close(fd_);
}
