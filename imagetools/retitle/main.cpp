#include "retitle.h"

#include <iostream>

int main(int argc, char** argv) {
  int status = retitle::RunRetitle({argv + 1, argv + argc}, std::cout);
  std::cout.flush();
  return status;
}
