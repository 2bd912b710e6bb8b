/*
 * Runs the tool on the arguments after the program name, flushes its messages and returns its
 * status.
 */
#include "segmove.h"

#include <iostream>

int main(int argc, char** argv) {
  int status = segmove::RunSegmove({argv + 1, argv + argc}, std::cout);
  std::cout.flush();
  return status;
}
