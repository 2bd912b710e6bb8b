/*
 * Runs libgen on the command line with real child processes and lets FinishStandardOutput settle
 * the exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "libgen.h"
#include "platform/base/runfiles.h"

int main(int argc, char** argv) {
  const int status = libgen::LibgenMain(std::vector<std::string>(argv + 1, argv + argc),
                                        libgen::SystemRunner(), std::cout, std::cerr);
  return FinishStandardOutput("libgen", status);
}
