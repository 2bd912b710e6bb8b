#include <iostream>
#include <string>
#include <vector>

#include "platform/base/runfiles.h"
#include "tallyrep.h"

int main(int argc, char** argv) {
  const int status =
      tallyrep::TallyrepMain(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
  // The report must arrive: a full disk or device fails the run.
  return FinishStandardOutput("tallyrep", status);
}
