/*
 * Runs SrcmergeMain on the standard streams and passes its status through FinishStandardOutput,
 * whose result is the exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "platform/base/runfiles.h"
#include "srcmerge.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = srcmerge::SrcmergeMain(args, std::cin, std::cout, std::cerr);
  return FinishStandardOutput("srcmerge", status);
}
