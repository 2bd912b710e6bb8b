#include "platform/base/atomicfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file a write to `path` should replace: the target of a symbolic link,
// else the path itself.
std::string ReplacedFile(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char buf[PATH_MAX];
        if (realpath(path.c_str(), buf)) return buf;
    }
    return path;
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Creates a new temporary file beside `target`; never opens an existing one.
// The name keeps at most 200 bytes of the target's so that it stays a legal
// file name.
int CreateTemporary(const std::string& target, std::string& name) {
    const std::string dir = DirectoryOf(target);
    const std::string base = target.substr(target.rfind('/') + 1).substr(0, 200);
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = dir + "/" + base + ".tmp" + std::to_string(rd() % 1000000);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

bool AtomicWriteFile(const std::string& path, std::string_view bytes) {
    const std::string target = ReplacedFile(path);
    struct stat existing;
    if (stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        if (S_ISDIR(existing.st_mode)) {
            errno = EISDIR;
            return false;
        }
        // A device or a pipe is written to, never renamed over.
        int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        bool ok = WriteAll(fd, bytes);
        int err = errno;
        if (close(fd) != 0 && ok) return false;
        errno = err;
        return ok;
    }
    // Renaming needs only the directory's permission; a file its owner made
    // read-only is still not ours to replace.
    if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) return false;
    std::string temp;
    int fd = CreateTemporary(target, temp);
    if (fd < 0) return false;

    struct stat old;
    bool ok = (stat(target.c_str(), &old) != 0 || fchmod(fd, old.st_mode & 07777) == 0) &&
              WriteAll(fd, bytes) && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        errno = err;
        return false;
    }
    // Make the rename itself durable.
    int dir = open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}
