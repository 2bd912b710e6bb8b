/*
 * Runs the join on the command line's arguments and exits with its status.
 */
#include "hexjoin.h"

#include <iostream>

int main(int argc, char** argv) {
  int status = hexjoin::RunHexjoin({argv + 1, argv + argc}, std::cout);
  std::cout.flush();
  return status;
}
