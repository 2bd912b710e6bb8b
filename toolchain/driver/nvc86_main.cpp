#include <string>
#include <vector>

#include "driver.h"

int main(int argc, char** argv) {
  return nvc86::DriverMain(std::vector<std::string>(argv + 1, argv + argc), nvc86::SystemHost());
}
