/*
 * Passes the command line to RunFend and exits with its status, messages going to stderr.
 */
#include <iostream>
#include <string>
#include <vector>

#include "fend.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return fend::RunFend(args, std::cerr);
}
