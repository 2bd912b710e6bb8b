/*
 * Passes the words after the program name to RunCpp and exits with the status it returns.
 */
#include <iostream>
#include <string>
#include <vector>

#include "bindr.h"
#include "cppwrap.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return outside::RunCpp(args, outside::SelfDir(), std::cerr);
}
