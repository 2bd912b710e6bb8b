// retitle: gives a binary add-in file a new program name. The name is
// converted to device characters and written into the header's name field;
// every other byte of the file stays as it was.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace retitle {

int RunRetitle(const std::vector<std::string>& args, std::ostream& out);

}  // namespace retitle
