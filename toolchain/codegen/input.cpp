/*
 * Loads a whole file into memory in blocks of up to 64 KB, counting line lengths on the way so
 * that endless input is refused early; on failure, `out` may already hold earlier blocks.
 */
#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace gen86 {

ReadStatus ReadTreeFile(const std::string& path, std::string* out, std::size_t* badLine) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadStatus::kCantOpen;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    // close() may change errno, which main turns into the printed reason.
    errno = error;
    return ReadStatus::kCantOpen;
  }
  // Both counts live outside the read loop, since a line may span blocks.
  std::size_t lineLength = 0, line = 1;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return ReadStatus::kCantOpen;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') {
        lineLength = 0;
        ++line;
      } else if (++lineLength > kMaxTreeLineLength) {
        ::close(fd);
        *badLine = line;
        return ReadStatus::kLineTooLong;
      }
    }
    out->append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ReadStatus::kOk;
}

}  // namespace gen86
