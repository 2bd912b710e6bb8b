#include "cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assembler.h"
#include "messages.h"
#include "platform/base/replacefile.h"

namespace tas86 {

namespace {

// A directory part ends at the last '/', ':' or '\'.
size_t BaseStart(const std::string& path) {
  const size_t p = path.find_last_of("/:\\");
  return p == std::string::npos ? 0 : p + 1;
}

// The name up to its last '.', looking only at the last path component.
std::string StripExtension(const std::string& path) {
  const size_t base = BaseStart(path);
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < base) return path;
  return path.substr(0, dot);
}

// The object of a failed run goes, so that the make utility cannot take a
// stale one for up to date; only a regular file is ever removed (never a
// directory, a device, a read-only file or the link that names the object).
void RemoveStaleObject(const std::string& path) {
  if (DescriptorNamedBy(path) >= 0) return;  // the caller's descriptor, never ours to remove
  const std::string target = ReplacedFileOf(path);
  struct stat st;
  if (lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(target.c_str(), W_OK) == 0)
    unlink(target.c_str());
}

bool ReadSource(const std::string& path, std::string& text) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  const int saved = errno;
  std::fclose(f);
  errno = saved;
  return !failed;
}

// Two names of one existing file (an output must never replace the source).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Two names that one write would reach as the same file: the same existing
// file, or one new name reached twice (through links or "./"). A device or
// pipe is written in place and may well take both outputs.
bool SameTarget(const std::string& a, const std::string& b) {
  struct stat st;
  if (SameFile(a, b)) return stat(a.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const std::string ta = ReplacedFileOf(a), tb = ReplacedFileOf(b);
  if (lstat(ta.c_str(), &st) == 0 || lstat(tb.c_str(), &st) == 0) return false;
  auto resolved = [](const std::string& path) {
    const size_t base = path.find_last_of('/');
    const std::string dir = base == std::string::npos ? "." : path.substr(0, base + 1);
    char* real = realpath(dir.c_str(), nullptr);
    if (!real) return path;
    std::string r = std::string(real) + "/" + path.substr(base == std::string::npos ? 0 : base + 1);
    std::free(real);
    return r;
  };
  return resolved(ta) == resolved(tb);
}

}  // namespace

void PrintUsage(std::ostream& err) {
  err << msg::kUsage;
}

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& out) {
  size_t i = 0;
  bool haveObject = false, haveModule = false;
  while (i < args.size() && !args[i].empty() && args[i][0] == '-') {
    const std::string letters = args[i++].substr(1);
    if (letters.empty()) return false;
    // Several value options in one argument take the following arguments in
    // the order of their letters.
    for (char c : letters) {
      switch (c) {
        case 'o':
        case 'O':
        case 'p':
        case 'P':
        case 'm':
        case 'M': {
          if (i >= args.size()) return false;
          const std::string& v = args[i++];
          const char l = static_cast<char>(c | 0x20);
          if (l == 'o') {
            out.object = v;
            haveObject = true;
          } else if (l == 'p') {
            out.listing = v;
          } else {
            out.module = v;
            haveModule = true;
          }
          break;
        }
        case 'q':
        case 'Q': out.noJumpOptimisation = true; break;
        case 'g':
        case 'G': out.debug = true; break;
        default: return false;
      }
    }
  }
  if (args.size() - i != 1) return false;
  out.source = args[i];
  if (out.source.empty()) return false;
  if (out.source.find('.', BaseStart(out.source)) == std::string::npos) out.source += ".a86";
  if (!haveObject) out.object = StripExtension(out.source) + ".obj";
  if (!haveModule) out.module = StripExtension(out.object.substr(BaseStart(out.object)));
  return true;
}

int Tas86Main(const std::vector<std::string>& args, std::ostream& err) {
  CommandLine cl;
  if (!ParseCommandLine(args, cl)) {
    PrintUsage(err);
    return 1;
  }
  if (cl.module.size() > 255) {
    err << msg::kProgram << ": " << msg::kModuleNameTooLong << "\n";
    return 1;
  }
  std::string text;
  if (!ReadSource(cl.source, text)) {
    err << msg::kProgram << ": " << cl.source << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  for (const std::string* out : {&cl.object, &cl.listing}) {
    if (!out->empty() && SameFile(cl.source, *out)) {
      err << msg::kProgram << ": " << *out << ": " << msg::kOverwritesSource << "\n";
      return 1;
    }
  }
  if (!cl.listing.empty() && SameTarget(cl.object, cl.listing)) {
    err << msg::kProgram << ": " << cl.listing << ": " << msg::kListingOverObject << "\n";
    return 1;
  }

  // Each output is written beside its target and renamed over it once
  // complete; a device or a pipe (-o /dev/null, -p /dev/stdout) is written
  // in place.
  ReplacementFile object, listing;
  AsmOptions opt;
  opt.sourceName = cl.source;
  opt.moduleName = cl.module;
  opt.noJumpOptimisation = cl.noJumpOptimisation;
  opt.debugRecords = cl.debug;
  opt.listing = !cl.listing.empty();
  bool openFailed = false;
  opt.openOutputs = [&]() {
    const std::string* failed = !object.Open(cl.object)                    ? &cl.object
                                : opt.listing && !listing.Open(cl.listing) ? &cl.listing
                                                                           : nullptr;
    if (failed) {
      err << msg::kProgram << ": " << *failed << ": " << std::strerror(errno) << "\n";
      openFailed = true;
      return false;
    }
    return true;
  };

  AsmResult r = Assemble(text, opt);
  err << r.diagnostics;
  if (openFailed) return 1;
  // An abort leaves the listing half made: it is not written.
  if (r.reportingPass && opt.listing && !r.fatal &&
      !(listing.Write(r.listing) && listing.Commit())) {
    err << msg::kProgram << ": " << msg::kCantWrite << "\n";
    r.status = 1;
  }
  if (r.status != 0) {
    // No object of a failed run is left behind: an old one would look up
    // to date to the make utility.
    object.Abandon();
    RemoveStaleObject(cl.object);
    return 1;
  }
  if (!object.Write(
          std::string_view(reinterpret_cast<const char*>(r.object.data()), r.object.size())) ||
      !object.Commit()) {
    err << msg::kProgram << ": " << msg::kCantWrite << "\n";
    object.Abandon();
    return 1;
  }
  return 0;
}

}  // namespace tas86
