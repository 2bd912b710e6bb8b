#include <iostream>
#include <string>
#include <vector>

#include "oar.h"
#include "platform/base/runfiles.h"

int main(int argc, char** argv) {
  // What t and tv list must arrive: a full disk or device fails the run.
  const int status =
      oar::OarMain(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout, std::cerr);
  return FinishStandardOutput("oar", status);
}
