#include <unistd.h>

#include <string>
#include <vector>

#include "toolchain/make/host.h"
#include "toolchain/make/make.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // $(MAKE) starts this program again, often after a "cd" in the same
  // line: a name started relative to a folder ("../bin/buildx") is made
  // absolute so that it still names this program from there. A bare name
  // was found along PATH and is kept as it is.
  if (!args.empty() && args[0].find('/') != std::string::npos && !args[0].starts_with('/')) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) args[0] = std::string(cwd) + "/" + args[0];
  }
  buildx::SystemHost host;
  buildx::Make make(host, stdout, stderr);
  return make.Run(args);
}
