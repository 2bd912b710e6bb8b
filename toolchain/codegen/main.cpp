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
#include "platform/base/runfiles.h"

namespace {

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
  // The output never replaces the tree file, whatever name or link leads
  // to it, and must be creatable before any work is done. A file gets the
  // text through a temporary beside it that replaces it only when complete,
  // so a failed pass leaves the old file as it was; a link is followed, so
  // that it stays a link to the new text; a device or pipe (such as
  // /dev/stdout) is written in place, never renamed over or removed.
  RunFiles files("gen86");
  if (!files.Input(options.input)) return CantOpen(options.input, files.Reason().c_str());
  if (!files.Output(options.output))
    return CantOpen(options.output, files.LastRefusal() == RunFiles::Refusal::kInput
                                        ? "it is the input file"
                                        : files.Reason().c_str());
  OutputFile output("gen86", options.output);
  if (!output.Open()) return CantOpen(options.output, std::strerror(errno));
  gen86::PassResult r = gen86::RunPass(options, std::move(input));
  std::fwrite(r.console.data(), 1, r.console.size(), stdout);
  if (r.fatal || r.status == 1) {
    // Errors: no text is written, and a file there before stays as it was
    // (0 and warnings-only 2 write the text).
    output.Abandon();
    return FinishStandardOutput("gen86", 1);
  }
  if (!output.Write(r.text) || !output.Commit()) {
    std::printf("\ngen: can't write\n");
    return FinishStandardOutput("gen86", 1);
  }
  return FinishStandardOutput("gen86", r.status);
}
