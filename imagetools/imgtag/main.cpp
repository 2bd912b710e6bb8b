#include "imgtag.h"

#include <ctime>
#include <iostream>

#include "platform/base/runfiles.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::time_t t = std::time(nullptr);
  std::tm now{};
  localtime_r(&t, &now);
  int status = imgtag::RunImgtag(args, now, std::cout);
  // The messages (the tool's on standard output) must arrive.
  return FinishStandardOutput("imgtag", status, imgtag::kFailure);
}
