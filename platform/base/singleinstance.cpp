#include "platform/base/singleinstance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsDirectory(const char* path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string SingleInstanceGuard::LockPathFor(const std::string& name) {
    std::string safe = name;
    for (char& c : safe)
        if (c == '/') c = '_';
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (IsDirectory(runtime)) return std::string(runtime) + "/" + safe + ".lock";
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = IsDirectory(tmp) ? tmp : "/tmp";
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
        state_ = error_ == EWOULDBLOCK ? State::AlreadyRunning : State::Failed;
        close(fd_);
        fd_ = -1;
        return;
    }
    state_ = State::Acquired;
}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (fd_ >= 0) close(fd_);
}
