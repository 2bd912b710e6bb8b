/*
 * Keeps advisory locks on image files by holding one open descriptor per locked file. Lock
 * identifies a file by device and inode, so different names for it share one entry in held_. A
 * lock lasts as long as its descriptor, which KeepOnly, ReleaseAll and the destructor close.
 */
#include "imagelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// stat follows links, so a link and its target give the same pair. The outputs are set only on
// success.
bool Identify(const std::string& path, dev_t& device, ino_t& inode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  device = st.st_dev;
  inode = st.st_ino;
  return true;
}

// flock's answer: taken, refused because another holds it, or not offered.
ImageLocks::Result Take(int fd, bool exclusive) {
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
    return ImageLocks::Result::kLocked;
  return errno == EWOULDBLOCK ? ImageLocks::Result::kHeldElsewhere : ImageLocks::Result::kNotLocked;
}

}  // namespace

ImageLocks& ImageLocks::operator=(ImageLocks&& other) noexcept {
  if (this != &other) {
    // The current descriptors must be closed before the list is replaced, or their locks would
    // stay held with nothing left to release them.
    ReleaseAll();
    held_ = std::move(other.held_);
    other.held_.clear();
  }
  return *this;
}

ImageLocks::Result ImageLocks::Lock(const std::string& path, bool exclusive) {
  dev_t device = 0;
  ino_t inode = 0;
  if (!Identify(path, device, inode)) return Result::kNotLocked;
  for (Held& h : held_) {
    if (h.device != device || h.inode != inode) continue;
    if (!exclusive || h.exclusive) return Result::kLocked;
    // The upgrade uses the descriptor already held: a second open would count as another holder
    // and clash with our own shared lock.
    const Result r = Take(h.fd, true);
    if (r == Result::kLocked) h.exclusive = true;
    return r == Result::kNotLocked ? Result::kLocked : r;
  }
  // Read-only and without blocking: a lock needs no write access, and a
  // name that became a FIFO since the check must not hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Result::kNotLocked;
  // The path may name another file by now, so the type is checked again, and the identity recorded
  // below comes from the descriptor actually locked.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Result::kNotLocked;
  }
  const Result r = Take(fd, exclusive);
  if (r != Result::kLocked) {
    ::close(fd);
    return r;
  }
  held_.push_back({st.st_dev, st.st_ino, fd, exclusive});
  return r;
}

void ImageLocks::KeepOnly(const std::vector<std::string>& kept) {
  std::vector<std::pair<dev_t, ino_t>> ids;
  for (const std::string& path : kept) {
    dev_t device = 0;
    ino_t inode = 0;
    if (Identify(path, device, inode)) ids.emplace_back(device, inode);
  }
  // The predicate also closes the descriptor of each entry it rejects; remove_if calls it once per
  // element, so none is closed twice.
  auto unused = [&](const Held& h) {
    const bool keep =
        std::find(ids.begin(), ids.end(), std::make_pair(h.device, h.inode)) != ids.end();
    if (!keep) ::close(h.fd);
    return !keep;
  };
  held_.erase(std::remove_if(held_.begin(), held_.end(), unused), held_.end());
}

void ImageLocks::ReleaseAll() {
  for (const Held& h : held_) ::close(h.fd);
  held_.clear();
}
