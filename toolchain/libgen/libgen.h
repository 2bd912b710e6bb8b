// libgen: builds a library from a library source (.l) holding a shared
// header and many small C members. Each member becomes a C file with the
// header in front and #line lines pointing back into the .l file; it is
// compiled with the compiler driver, archived and removed again.
#pragma once
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace libgen {

// Starts a program searched along PATH and waits: its exit status, or -1
// with errno set when it could not be started.
using Runner = std::function<int(const std::vector<std::string>& argv)>;

Runner SystemRunner();

// Runs libgen over its arguments (without the program name).
int LibgenMain(const std::vector<std::string>& args, const Runner& run, std::ostream& out,
               std::ostream& err);

}  // namespace libgen
