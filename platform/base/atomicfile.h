// Replacing a user's file without ever leaving it half-written: the bytes go
// to a temporary file beside the target (same directory, so the same file
// system), are flushed to the disk, and the temporary is renamed over the
// target. A reader sees either the old file or the new one.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Writes `bytes` to `path` atomically. The new file keeps the old file's
// permission bits (a new file gets 0666 less the umask); a symbolic link is
// followed, so the file it names is replaced and the link stays. A file we
// may not write (read-only) is not replaced either; a device or pipe is
// written in place and a directory is refused (EISDIR). On failure
// returns false with errno set; the old file is untouched and the temporary
// file is removed.
bool AtomicWriteFile(const std::string& path, std::string_view bytes);
inline bool AtomicWriteFile(const std::string& path, const void* data, size_t size) {
  return AtomicWriteFile(path, std::string_view(static_cast<const char*>(data), size));
}
