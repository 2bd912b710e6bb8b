/*
 * Reads outside files under size and line limits, replaces files through an OutputFile, and finds
 * or compares files by name. ReadBoundedFile hands its descriptor to ReadBoundedFd, which passes
 * pieces of up to 64 KB to a BoundedText until end of file or the first refusal; Describe turns
 * the ReadOutcome that comes back into a message. For names, FindWithExtension builds the wanted
 * name with ReplaceExtension and looks it up with FindFileIgnoringCase, while SameFileIgnoringCase
 * widens SameFile to names that differ in letter case.
 */
#include "toolfiles.h"

#include "platform/base/paths.h"
#include "platform/base/runfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <algorithm>
#include <cstring>
#include <vector>

namespace imagetools {

std::string ReadOutcome::Describe(const std::string& path, const ReadLimits& limits) const {
  switch (status) {
    case kOk: return path;
    case kCannotOpen: return path + ": " + std::strerror(error);
    case kTooLarge:
      return path + ": more than " + std::to_string(limits.maxBytes) +
             " bytes, larger than any file of its kind";
    case kLineTooLong:
      return path + ":" + std::to_string(line) + ": line longer than " +
             std::to_string(limits.maxLine) + " characters, more than any record takes";
  }
  return path;
}

bool BoundedText::Feed(std::string_view piece) {
  // A refusal is final: later pieces are turned away, so the cleared text does not fill again.
  if (outcome_.status != ReadOutcome::kOk) return false;
  // Feed does not let text_ outgrow maxBytes, so this subtraction cannot wrap.
  if (piece.size() > limits_.maxBytes - text_.size()) {
    outcome_.status = ReadOutcome::kTooLarge;
    text_.clear();
    return false;
  }
  // A line's length is counted without its line end (LF or CR LF); an
  // unfinished line may still have the CR of its line end at its end.
  for (size_t pos = 0; limits_.maxLine != 0 && pos < piece.size();) {
    size_t nl = piece.find('\n', pos);
    size_t stop = nl == std::string_view::npos ? piece.size() : nl;
    lineLength_ += stop - pos;
    size_t length = lineLength_;
    if (nl == std::string_view::npos) {
      // One character is let off while no LF has come, as it may be a CR: with maxLine 4, "abcd\r"
      // counts as 4 and passes.
      length = length > 0 ? length - 1 : 0;
    } else if (length > 0 && (stop > pos ? piece[stop - 1] : text_.back()) == '\r') {
      // When the LF opens a piece, its CR is the last character of the piece before, text_.back();
      // text_ cannot be empty there because length is above 0.
      --length;
    }
    if (length > limits_.maxLine) {
      outcome_ = {ReadOutcome::kLineTooLong, lines_};
      text_.clear();
      return false;
    }
    if (nl == std::string_view::npos) break;
    lineLength_ = 0;
    ++lines_;
    pos = nl + 1;
  }
  text_.append(piece);
  return true;
}

ReadOutcome ReadBoundedFd(int fd, const ReadLimits& limits, std::string& out) {
  BoundedText text(limits);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.clear();
      // A failed read shares kCannotOpen, so Describe prints its errno text.
      return {ReadOutcome::kCannotOpen, 0, errno};
    }
    if (n == 0) break;
    if (!text.Feed({buf, static_cast<size_t>(n)})) {
      out.clear();
      return text.Outcome();
    }
  }
  out = std::move(text.Text());
  return {};
}

ReadOutcome ReadBoundedFile(const std::string& path, const ReadLimits& limits, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {ReadOutcome::kCannotOpen, 0, errno};
  struct stat st {};
  // Opening a directory read-only succeeds, so it has to be turned away here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return {ReadOutcome::kCannotOpen, 0, EISDIR};
  }
  ReadOutcome r = ReadBoundedFd(fd, limits, out);
  ::close(fd);
  return r;
}

bool ReplaceFile(const std::string& path, std::string_view data, std::string& error) {
  OutputFile tmp("", path);
  if (!tmp.Open()) {
    error = "cannot create a temporary file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!tmp.Write(data)) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!tmp.Commit()) {
    error = "cannot replace " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string ReplaceExtension(const std::string& path, std::string_view ext) {
  size_t slash = path.rfind('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  // The dot must lie past the first character of the name: with ".HEX", "out.d/prog" becomes
  // "out.d/prog.HEX" and ".cfg" becomes ".cfg.HEX".
  std::string out = (dot != std::string::npos && dot > nameStart) ? path.substr(0, dot) : path;
  out += ext;
  return out;
}

std::string FindFileIgnoringCase(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return path;
  size_t slash = path.rfind('/');
  std::string dir = DirectoryOf(path);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return path;
  std::vector<std::string> hits;
  while (dirent* e = ::readdir(d))
    if (::strcasecmp(e->d_name, name.c_str()) == 0) hits.emplace_back(e->d_name);
  ::closedir(d);
  if (hits.empty()) return path;
  // readdir promises no order; sorting makes the choice repeatable, with "PROG.HEX" ahead of
  // "Prog.hex" by byte value.
  std::sort(hits.begin(), hits.end());
  return slash == std::string::npos ? hits.front() : path.substr(0, slash + 1) + hits.front();
}

std::string FindWithExtension(const std::string& given, std::string_view ext) {
  const std::string withExt = ReplaceExtension(given, ext);
  struct stat st {};
  // Without this, "prog.hex" typed for ".HEX" would be looked up as "prog.HEX" and could open that
  // file although the typed one exists.
  if (withExt != given && ::strcasecmp(withExt.c_str(), given.c_str()) == 0 &&
      ::stat(given.c_str(), &st) == 0)
    return given;
  return FindFileIgnoringCase(withExt);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // Inode numbers repeat across devices, so both are compared; stat follows links, so a link
  // equals its target.
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ec;
  auto na = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec), ec);
  auto nb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec), ec);
  return na == nb;
}

bool SameFileIgnoringCase(const std::string& a, const std::string& b) {
  if (SameFile(a, b)) return true;
  const auto name = [](const std::string& p) {
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
  };
  return ::strcasecmp(name(a).c_str(), name(b).c_str()) == 0 &&
         SameFile(DirectoryOf(a), DirectoryOf(b));
}

}  // namespace imagetools
