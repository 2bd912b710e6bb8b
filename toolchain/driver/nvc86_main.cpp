#include <string>
#include <vector>

#include "driver.h"
#include "platform/base/runfiles.h"

int main(int argc, char** argv) {
  const int status =
      nvc86::DriverMain(std::vector<std::string>(argv + 1, argv + argc), nvc86::SystemHost());
  return FinishStandardOutput("nvc86", status);
}
