// A replacement for a user's file while it is being written. The bytes go to
// a new temporary file beside the file being replaced (same directory, so
// the same file system); Commit flushes it to the disk and renames it over
// the old file in one step, so a reader sees either the old file or the new
// one and a failure part-way leaves the old one as it was.
//
// What Open decides:
// - a symbolic link is followed (through a chain of links, even to a name
//   that does not exist yet): the file it names is replaced, the link stays
//   (/dev/stdout, a link to a pipe or terminal, is opened as given);
// - a directory is refused (EISDIR);
// - an existing file we may not write is refused (EACCES), although a
//   rename in a writable directory could replace it: a read-only file is
//   its owner's way of saying "keep this";
// - a device or a pipe (/dev/null, /dev/stdout, a fifo) cannot be renamed
//   over: it is opened and written in place, or refused when the caller
//   wants only plain files;
// - a name of one of the process's descriptors (/dev/stdout, /dev/fd/N,
//   /proc/self/fd/N, or a link to one) is written through that descriptor
//   even when it leads to a plain file: "prog /dev/stdout >> log" appends
//   to the log and never replaces or removes it;
// - anything else gets a temporary with the old file's permission bits, or
//   0666 less the umask for a new file.
#pragma once
#include <string>
#include <string_view>

// The file a write to `path` replaces: for a symbolic link to a plain file
// the file's real name; for a link to a name that does not exist yet the
// end of its chain of links (at most 40); else `path` itself (a link to a
// device, pipe or directory, and a name of a descriptor, is used as given).
std::string ReplacedFileOf(const std::string& path);

// The descriptor of this process that `path` names (directly or through
// links), or -1: such an output is the caller's, to be written through.
int DescriptorNamedBy(const std::string& path);

class ReplacementFile {
 public:
  struct Options {
    // A device or pipe is written in place; when false, Open refuses
    // anything but a plain file or a new name (EINVAL).
    bool devicesInPlace = true;
    // When the final rename fails the temporary stays, complete and on
    // the disk, and KeptTemporary() names it; otherwise it is removed.
    bool keepTemporaryOnFailedRename = false;
  };

  ReplacementFile() = default;
  explicit ReplacementFile(Options options) : options_(options) {}
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile() { Abandon(); }

  // Decides where the bytes for `path` go and opens it. False with errno
  // set when the file cannot be replaced; nothing is created then.
  bool Open(const std::string& path);
  // The descriptor the bytes go to, -1 when not open.
  int Fd() const { return fd_; }
  // Writes all of `bytes`; false with errno set.
  bool Write(std::string_view bytes);
  // Finishes the replacement: flushes the temporary, renames it over the
  // target and makes the rename durable (a device or pipe is just
  // closed). False with errno set; the old file is then as it was and the
  // temporary is removed, or kept as the options say.
  bool Commit();
  // Gives up: closes and removes the temporary, leaving the old file as
  // it was. Nothing happens when not open.
  void Abandon();

  // Whether the bytes go straight to a device or pipe.
  bool InPlace() const { return inPlace_; }
  // The file being replaced (links followed), once Open succeeded.
  const std::string& Target() const { return target_; }
  // After a Commit whose rename failed with keepTemporaryOnFailedRename:
  // the complete temporary left on the disk; empty otherwise.
  const std::string& KeptTemporary() const { return kept_; }

 private:
  Options options_;
  std::string target_;
  std::string temp_;
  std::string kept_;
  int fd_ = -1;
  bool inPlace_ = false;
  bool descriptor_ = false;  // fd_ is a copy of a descriptor we were given
};
