#include <iostream>
#include <string>
#include <vector>

#include "oar.h"

int main(int argc, char** argv) {
  return oar::OarMain(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout,
                      std::cerr);
}
