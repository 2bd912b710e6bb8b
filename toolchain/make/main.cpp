#include <string>
#include <vector>

#include "toolchain/make/host.h"
#include "toolchain/make/make.h"

int main(int argc, char** argv) {
  buildx::SystemHost host;
  buildx::Make make(host, stdout, stderr);
  return make.Run(std::vector<std::string>(argv, argv + argc));
}
