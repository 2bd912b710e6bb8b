#include <iostream>
#include <string>
#include <vector>

#include "libgen.h"

int main(int argc, char** argv) {
  return libgen::LibgenMain(std::vector<std::string>(argv + 1, argv + argc), libgen::SystemRunner(),
                            std::cout, std::cerr);
}
