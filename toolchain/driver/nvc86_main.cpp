#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"
#include "platform/base/runfiles.h"

namespace {

// On a long function gen86's per-function sets grow to tens of megabytes,
// touched page by page; where the system gives huge pages only to memory
// that asks for them, the C library's malloc asks when this tunable is set,
// which spares most of those page faults. The passes inherit it; tunables
// the user set stay, and a setting of this one of the user's own wins.
void AskHugePagesForThePasses() {
  constexpr char kTunables[] = "GLIBC_TUNABLES";
  constexpr char kHugePages[] = "glibc.malloc.hugetlb";
  const char* old = std::getenv(kTunables);
  std::string value = old ? old : "";
  if (value.find(std::string(kHugePages) + "=") != std::string::npos) return;
  if (!value.empty()) value += ':';
  value += std::string(kHugePages) + "=1";
  setenv(kTunables, value.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  AskHugePagesForThePasses();
  const int status =
      nvc86::DriverMain(std::vector<std::string>(argv + 1, argv + argc), nvc86::SystemHost());
  return FinishStandardOutput("nvc86", status);
}
