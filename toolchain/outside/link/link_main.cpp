/*
 * Hands the words after argv[0] to RunLink, whose result becomes the exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "linkcmd.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return outside::RunLink(args, outside::KitLibDirOfSelf(), std::cerr);
}
