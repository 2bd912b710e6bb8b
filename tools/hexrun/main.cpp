#include <string>
#include <vector>

#include "hexrun.h"
#include "platform/base/runfiles.h"

int main(int argc, char** argv) {
  const int status = hexrun::HexrunMain(std::vector<std::string>(argv + 1, argv + argc));
  // The program's console text must arrive: a full disk or device fails the run.
  return FinishStandardOutput("hexrun", status);
}
