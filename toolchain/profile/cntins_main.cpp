/*
 * Passes the arguments after the program name to CntinsMain and exits with its status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cntins.h"

int main(int argc, char** argv) {
  return cntins::CntinsMain(std::vector<std::string>(argv + 1, argv + argc), std::cerr);
}
