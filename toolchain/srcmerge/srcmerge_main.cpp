#include <iostream>
#include <string>
#include <vector>

#include "srcmerge.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return srcmerge::SrcmergeMain(args, std::cin, std::cout, std::cerr);
}
