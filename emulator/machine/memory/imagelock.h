// Locks on chip image files while a corvium runs on them. Two corviums of
// one user need not see each other (another session, another runtime
// directory): without a lock both would load the same RAM image and the
// one that closes last would write its whole memory over what the other
// had saved. The locks are flock(2) locks: they belong to the open file,
// end with this process however it ends (a crash leaves none behind), and
// stay when another descriptor of the same file closes, as the page
// transfers open and close the images all the time. They are advisory: only
// programs that ask for them are kept out.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

class ImageLocks {
 public:
  enum class Result {
    kLocked,         // held here now (or already was)
    kHeldElsewhere,  // another open of the file holds a lock that excludes this one
    kNotLocked,      // nothing to lock: no such regular file, or no locks on its file system
  };

  ImageLocks() = default;
  ~ImageLocks() { ReleaseAll(); }
  ImageLocks(const ImageLocks&) = delete;
  ImageLocks& operator=(const ImageLocks&) = delete;
  ImageLocks(ImageLocks&& other) noexcept : held_(std::move(other.held_)) { other.held_.clear(); }
  ImageLocks& operator=(ImageLocks&& other) noexcept;

  // An exclusive lock for an image this corvium writes, a shared one for an
  // image it only reads (a ROM). A file held here already, under any of its
  // names, is not opened again; its shared lock becomes exclusive when asked.
  Result Lock(const std::string& path, bool exclusive);
  // Lets go of every file that none of `kept` names.
  void KeepOnly(const std::vector<std::string>& kept);
  void ReleaseAll();
  size_t size() const { return held_.size(); }

 private:
  struct Held {
    dev_t device;
    ino_t inode;
    int fd;
    bool exclusive;
  };
  std::vector<Held> held_;
};
