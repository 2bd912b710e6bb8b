#include "retitle.h"

#include <iostream>

#include "platform/base/runfiles.h"

int main(int argc, char** argv) {
  int status = retitle::RunRetitle({argv + 1, argv + argc}, std::cout);
  // The messages (the tool's on standard output) must arrive.
  return FinishStandardOutput("retitle", status, 1);
}
