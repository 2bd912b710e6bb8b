/*
 * Moves a byte range between memory and an existing regular file, looping over short transfers;
 * each call opens and closes its own descriptor.
 */
#include "chipfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool IsRegular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool ReadChipImage(const std::string& path, uint64_t position, uint8_t* dest, size_t length,
                   size_t* got) {
  if (got) *got = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = IsRegular(fd);
  size_t done = 0;
  while (ok && done < length) {
    ssize_t n = ::pread(fd, dest + done, length - done, static_cast<off_t>(position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    // Zero is end of file: the loop stops with ok still true, and got tells how much arrived.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got) *got = done;
  return ok;
}

bool WriteChipImage(const std::string& path, uint64_t position, const uint8_t* src, size_t length) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = IsRegular(fd);
  size_t done = 0;
  while (ok && done < length) {
    ssize_t n = ::pwrite(fd, src + done, length - done, static_cast<off_t>(position + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero progress fails here, as retrying could loop forever.
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  // Closing can report a delayed write error, so its result counts.
  if (::close(fd) != 0) ok = false;
  return ok;
}
