// tas86's command line: options, file names, and the files it writes.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tas86 {

struct CommandLine {
  std::string source;  // with ".a86" added when the name has no '.'
  std::string object;
  std::string listing;  // empty: none
  std::string module;
  bool noJumpOptimisation = false;
  bool debug = false;
};

// False on a usage error.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& out);
void PrintUsage(std::ostream& err);

// The whole program; returns the exit status.
int Tas86Main(const std::vector<std::string>& args, std::ostream& err);

}  // namespace tas86
