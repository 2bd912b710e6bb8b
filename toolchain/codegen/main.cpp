// gen86: the code generator pass, tree file in, assembler text out.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "options.h"
#include "pass.h"
#include "platform/base/replacefile.h"

namespace {

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  if (f.bad()) return false;
  *out = s.str();
  return true;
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
  if (!ReadFile(options.input, &input)) {
    std::printf("\ngen: can't open: %s\n", options.input.c_str());
    return 1;
  }
  // The output must be creatable before any work is done. A file gets the
  // text through a temporary beside it that replaces it only when complete,
  // so a failed pass never leaves a half-written file behind; a link is
  // followed, so that it stays a link to the new text; a device or pipe
  // (such as /dev/stdout) is written in place, never renamed over; a
  // directory cannot take it.
  ReplacementFile output;
  if (!output.Open(options.output)) {
    std::printf("\ngen: can't open: %s\n", options.output.c_str());
    return 1;
  }
  gen86::PassResult r = gen86::RunPass(options, std::move(input));
  std::fwrite(r.console.data(), 1, r.console.size(), stdout);
  if (r.fatal) return 1;
  if (!output.Write(r.text) || !output.Commit()) {
    std::printf("\ngen: can't write\n");
    return 1;
  }
  std::fflush(stdout);
  return r.status;
}
