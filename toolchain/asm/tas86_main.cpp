/*
 * Runs Tas86Main on the arguments after the program name.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tas86::Tas86Main(args, std::cerr);
}
