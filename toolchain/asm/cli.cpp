#include "cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assembler.h"
#include "messages.h"
#include "platform/base/runfiles.h"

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
  // Neither output may replace the source, nor the listing the object, by
  // any name or link; a directory is no source.
  RunFiles files(msg::kProgram);
  if (!files.Input(cl.source)) {
    err << files.Error() << "\n";
    return 1;
  }
  for (const std::string* out : {&cl.object, &cl.listing}) {
    if (out->empty() || files.Output(*out)) continue;
    const RunFiles::Refusal why = files.LastRefusal();
    err << msg::kProgram << ": " << *out << ": "
        << (why == RunFiles::Refusal::kDirectory ? files.Reason().c_str()
            : why == RunFiles::Refusal::kInput   ? msg::kOverwritesSource
                                                 : msg::kListingOverObject)
        << "\n";
    return 1;
  }
  std::string text;
  if (!ReadSource(cl.source, text)) {
    err << msg::kProgram << ": " << cl.source << ": " << std::strerror(errno) << "\n";
    return 1;
  }

  // Each output is written beside its target and renamed over it once
  // complete; a device or a pipe (-o /dev/null, -p /dev/stdout) is written
  // in place.
  OutputFile object(msg::kProgram, cl.object), listing(msg::kProgram, cl.listing);
  AsmOptions opt;
  opt.sourceName = cl.source;
  opt.moduleName = cl.module;
  opt.noJumpOptimisation = cl.noJumpOptimisation;
  opt.debugRecords = cl.debug;
  opt.listing = !cl.listing.empty();
  bool openFailed = false;
  opt.openOutputs = [&]() {
    OutputFile* failed = !object.Open()                   ? &object
                         : opt.listing && !listing.Open() ? &listing
                                                          : nullptr;
    if (failed) {
      err << failed->Error() << "\n";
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
    // A failed run writes no object: a file there before stays as it was.
    object.Abandon();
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
