// gen86: the code generator pass, tree file in, assembler text out.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "input.h"
#include "options.h"
#include "pass.h"
#include "platform/base/replacefile.h"

namespace {

// Two names of one existing plain file, links followed.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && S_ISREG(sa.st_mode) && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The output of a failed pass goes, so that the make utility cannot take
// a stale one for up to date; only a plain, writable file is removed
// (never a directory, a device or the link that names the output).
void RemoveStaleOutput(const std::string& path) {
  if (DescriptorNamedBy(path) >= 0) return;  // the caller's descriptor, never ours to remove
  const std::string target = ReplacedFileOf(path);
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      ::access(target.c_str(), W_OK) == 0)
    ::unlink(target.c_str());
}

// The file and the reason, on standard error.
int CantOpen(const std::string& name, const char* reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "gen86: can't open: %s: %s\n", name.c_str(), reason);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  gen86::Options options;
  if (!gen86::ParseCommandLine(args, &options)) {
    std::printf("%s\n%s\n", gen86::kBanner, gen86::kUsage);
    return 1;
  }
  std::string input;
  std::size_t badLine = 0;
  switch (gen86::ReadTreeFile(options.input, &input, &badLine)) {
    case gen86::ReadStatus::kOk: break;
    case gen86::ReadStatus::kCantOpen: return CantOpen(options.input, std::strerror(errno));
    case gen86::ReadStatus::kLineTooLong:
      std::printf("\n%s %zu: bad .t file\n", options.input.c_str(), badLine);
      return 1;
  }
  // The output never replaces the tree file, whatever name or link
  // leads to it.
  if (SameFile(options.input, options.output))
    return CantOpen(options.output, "it is the input file");
  // The output must be creatable before any work is done. A file gets the
  // text through a temporary beside it that replaces it only when complete,
  // so a failed pass never leaves a half-written file behind; a link is
  // followed, so that it stays a link to the new text; a device or pipe
  // (such as /dev/stdout) is written in place, never renamed over; a
  // directory cannot take it.
  ReplacementFile output;
  if (!output.Open(options.output)) return CantOpen(options.output, std::strerror(errno));
  gen86::PassResult r = gen86::RunPass(options, std::move(input));
  std::fwrite(r.console.data(), 1, r.console.size(), stdout);
  if (r.fatal || r.status == 1) {
    // Errors: no text is kept, and an old one goes (0 and warnings-only
    // 2 write the text).
    output.Abandon();
    RemoveStaleOutput(options.output);
    return 1;
  }
  if (!output.Write(r.text) || !output.Commit()) {
    std::printf("\ngen: can't write\n");
    return 1;
  }
  std::fflush(stdout);
  return r.status;
}
