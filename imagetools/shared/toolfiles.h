// File handling the image tools share: whole-file reads, replacing a file
// through a temporary beside it (platform/base/replacefile.h), and the upper-case extensions the
// tools add to names on a case-sensitive file system.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace imagetools {

// How much of an outside file a tool takes before it refuses it: endless
// input (/dev/zero, a pipe, a line that never ends) must meet a clear error,
// not fill the memory. Each tool names its own limits beside its reader.
struct ReadLimits {
  size_t maxBytes = 0;
  size_t maxLine = 0;  // longest line without its line end; 0: lines unchecked
};

// Why a bounded read stopped.
struct ReadOutcome {
  enum Status { kOk, kCannotOpen, kTooLarge, kLineTooLong } status = kOk;
  int line = 0;   // the over-long line, counted from 1
  int error = 0;  // errno of kCannotOpen
  // The file with what is wrong with it: "path: ..." or "path:line: ...".
  std::string Describe(const std::string& path, const ReadLimits& limits) const;
};

// Takes a file in pieces and stops at the first piece past a limit; the
// bounded read below and the fuzz targets feed it.
class BoundedText {
 public:
  explicit BoundedText(const ReadLimits& limits) : limits_(limits) {}
  // Appends `piece`; false (and nothing more taken) once a limit is passed.
  bool Feed(std::string_view piece);
  const ReadOutcome& Outcome() const { return outcome_; }
  std::string& Text() { return text_; }

 private:
  ReadLimits limits_;
  ReadOutcome outcome_;
  std::string text_;
  size_t lineLength_ = 0;  // of the unfinished last line
  int lines_ = 1;
};

// Reads the whole file within `limits`. On
// any failure `out` is empty.
ReadOutcome ReadBoundedFile(const std::string& path, const ReadLimits& limits, std::string& out);
// The same through an open descriptor, read from where it stands.
ReadOutcome ReadBoundedFd(int fd, const ReadLimits& limits, std::string& out);

// An Intel HEX file of the tools: no line longer than the longest record
// (255 data bytes) with a little room, and no more text than an image of
// the whole 1 MB address space in records of one byte, each after a
// segment record of its own, would take (1 M x (15 + 17) bytes, and the
// end record).
inline constexpr size_t kHexLineLimit = 1 + 2 * (255 + 5) + 16;
inline constexpr size_t kHexFileLimit = (size_t{32} << 20) + 64;
inline constexpr ReadLimits kHexReadLimits{kHexFileLimit, kHexLineLimit};

// Writes `data` to a temporary beside `path` and renames it over `path`
// (an OutputFile of platform/base/runfiles.h: a link is followed, a device or pipe written in
// place, a directory or a write-protected file refused). On failure `path` is as it was, no
// temporary is left, and `error` says what failed.
bool ReplaceFile(const std::string& path, std::string_view data, std::string& error);

// `path` with the extension of its file name (from the last '.') replaced
// by `ext`, or `ext` appended when the name has none. Directories are left
// alone: "../a/b" becomes "../a/b.HEX".
std::string ReplaceExtension(const std::string& path, std::string_view ext);

// The path as given when it exists; otherwise the one file in the same
// directory whose name differs only in letter case (the first in name
// order when several do); otherwise the path as given.
std::string FindFileIgnoringCase(const std::string& path);

// The file a tool opens for a name to which it gives the extension `ext`:
// the name as typed when it already has that extension in some letter case
// and exists; otherwise what FindFileIgnoringCase finds for the name with
// `ext`.
std::string FindWithExtension(const std::string& given, std::string_view ext);

// Whether two paths name the same file: the same inode when both exist,
// otherwise the same absolute, normalised path.
bool SameFile(const std::string& a, const std::string& b);

// Whether two paths name the same file or would where letter case does not
// count: the same file, or names that differ only in case in one directory.
bool SameFileIgnoringCase(const std::string& a, const std::string& b);

}  // namespace imagetools
