#include <string>
#include <vector>

#include "hexrun.h"

int main(int argc, char** argv) {
  return hexrun::HexrunMain(std::vector<std::string>(argv + 1, argv + argc));
}
