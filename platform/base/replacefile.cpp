#include "platform/base/replacefile.h"

#include "platform/base/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Closes `fd` keeping the errno of an earlier failure; false when the close
// itself fails (errno then says why).
bool CloseKeepingErrno(int fd, bool ok) {
  int err = errno;
  if (close(fd) != 0) return false;
  errno = err;
  return ok;
}

// The descriptor number a name of one of the process's own descriptors
// stands for ("/dev/stdout", "/dev/fd/3", "/proc/self/fd/1"), or -1.
int DescriptorOfName(const std::string& name) {
  if (name == "/dev/stdin") return 0;
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  const std::string self = "/proc/" + std::to_string(getpid()) + "/fd/";
  for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"), self}) {
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) continue;
    int n = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9' || n > 100000) return -1;
      n = n * 10 + (name[i] - '0');
    }
    return n;
  }
  return -1;
}

}  // namespace

int DescriptorNamedBy(const std::string& path) {
  // Along the chain of links, any name that stands for a descriptor.
  std::string p = path;
  for (int links = 0; links < 40; ++links) {
    int fd = DescriptorOfName(p);
    if (fd >= 0) return fcntl(fd, F_GETFD) == -1 ? -1 : fd;
    struct stat lst;
    if (lstat(p.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return -1;
    char buf[PATH_MAX];
    ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return -1;
    std::string to(buf, static_cast<size_t>(n));
    if (to[0] == '/' || p.find('/') == std::string::npos)
      p = to;
    else
      p = p.substr(0, p.rfind('/') + 1) + to;
  }
  return -1;
}

std::string ReplacedFileOf(const std::string& path) {
  // A descriptor the process was given (a shell's "> file" or ">> file"
  // behind /dev/stdout) is written through as it is, never replaced.
  if (DescriptorNamedBy(path) >= 0) return path;
  struct stat lst;
  if (lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return path;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    // Only a plain file is replaced through its real name. Anything else
    // is opened through the link as given: /dev/stdout names a pipe by
    // way of /proc/self/fd/1, whose "target" is no path at all.
    char buf[PATH_MAX];
    if (S_ISREG(st.st_mode) && realpath(path.c_str(), buf)) return buf;
    return path;
  }
  // A link to a name that does not exist yet: the file is created under
  // the name at the end of the chain.
  std::string p = path;
  for (int links = 0; links < 40; ++links) {
    if (lstat(p.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) break;
    char buf[PATH_MAX];
    ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
    if (n <= 0) break;
    std::string to(buf, static_cast<size_t>(n));
    if (to[0] == '/' || p.find('/') == std::string::npos)
      p = to;
    else
      p = p.substr(0, p.rfind('/') + 1) + to;
  }
  return p;
}

bool ReplacementFile::Open(const std::string& path) {
  Abandon();
  kept_.clear();
  inPlace_ = false;
  descriptor_ = false;
  target_ = ReplacedFileOf(path);
  if (int given = DescriptorNamedBy(path); given >= 0) {
    // Written through a copy of the descriptor, so that its offset and
    // append mode are the ones the shell set up.
    if (!options_.devicesInPlace) {
      errno = EINVAL;
      return false;
    }
    int flags = fcntl(given, F_GETFL);
    if (flags == -1) return false;
    if ((flags & O_ACCMODE) == O_RDONLY) {
      errno = EBADF;
      return false;
    }
    fd_ = fcntl(given, F_DUPFD_CLOEXEC, 0);
    inPlace_ = descriptor_ = fd_ >= 0;
    return inPlace_;
  }
  struct stat st;
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    if (!options_.devicesInPlace) {
      errno = EINVAL;
      return false;
    }
    fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    inPlace_ = fd_ >= 0;
    return inPlace_;
  }
  // Renaming needs only the directory's permission; a file its owner made
  // read-only is still not ours to replace.
  if (exists && access(target_.c_str(), W_OK) != 0) return false;

  // A new file of our own, never an existing one. The name starts like the
  // target's (at most 200 bytes of it, so that it stays a legal name).
  const std::string base = target_.substr(target_.rfind('/') + 1).substr(0, 200);
  std::string name = DirectoryOf(target_) + "/.tmp-" + base + "-XXXXXX";
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return false;
  temp_ = name;
  if (fchmod(fd_, exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask())) != 0) {
    int err = errno;
    Abandon();
    errno = err;
    return false;
  }
  return true;
}

bool ReplacementFile::Write(std::string_view bytes) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  // What the program printed before goes first on a shared descriptor.
  if (descriptor_) std::fflush(nullptr);
  while (!bytes.empty()) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ReplacementFile::Commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (inPlace_) {
    inPlace_ = false;
    descriptor_ = false;
    return CloseKeepingErrno(fd, true);
  }
  bool ok = CloseKeepingErrno(fd, fsync(fd) == 0);
  if (ok && rename(temp_.c_str(), target_.c_str()) != 0) {
    ok = false;
    if (options_.keepTemporaryOnFailedRename) {
      kept_ = temp_;
      temp_.clear();
    }
  }
  if (!ok) {
    Abandon();
    return false;
  }
  temp_.clear();
  // Make the rename itself durable.
  int dir = open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

void ReplacementFile::Abandon() {
  int err = errno;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  inPlace_ = false;
  descriptor_ = false;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  errno = err;
}
