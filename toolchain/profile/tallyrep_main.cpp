#include <iostream>
#include <string>
#include <vector>

#include "tallyrep.h"

int main(int argc, char** argv) {
  return tallyrep::TallyrepMain(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                std::cerr);
}
