// gen86: the code generator pass, tree file in, assembler text out.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "options.h"
#include "pass.h"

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

// The text goes to a temporary beside the output and replaces it only when
// complete, so a failed pass never leaves a half-written file behind.
bool WriteFileAtomically(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp" + std::to_string(::getpid());
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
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
  // The output must be creatable before any work is done.
  {
    std::string probe = options.output + ".tmp" + std::to_string(::getpid());
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) {
      std::printf("\ngen: can't open: %s\n", options.output.c_str());
      return 1;
    }
    std::fclose(f);
    std::remove(probe.c_str());
  }
  gen86::PassResult r = gen86::RunPass(options, std::move(input));
  std::fwrite(r.console.data(), 1, r.console.size(), stdout);
  if (r.fatal) return 1;
  if (!WriteFileAtomically(options.output, r.text)) {
    std::printf("\ngen: can't write\n");
    return 1;
  }
  std::fflush(stdout);
  return r.status;
}
