/*
 * Starts bindr with its arguments, the kit directory and standard error.
 */
#include <iostream>
#include <string>
#include <vector>

#include "bindr.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return outside::RunBindr(args, outside::KitLibDirOfSelf(), std::cerr);
}
