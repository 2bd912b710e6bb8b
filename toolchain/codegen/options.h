// gen86's command line: gen86 [options] input output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gen86 {

class Coke;

struct Options {
  bool verbose = false;        // -v: progress on standard output
  bool lineMarkers = false;    // -g and up
  bool symbolMode = false;     // -g2, -gp, -g3
  bool equSymbols = false;     // -g2, -gp: EQU/PUBLIC debug symbols, hexadecimal 'D' items
  bool regaloDefault = true;   // off with -q, -g2, -gp, -g3
  bool stackCheck = false;     // -s
  bool farCode = false;        // -mp
  std::string source;          // -nSOURCE: the C file compiled (names the far code segment)
  std::uint32_t trace = 0;     // bit n: trace letter 'A' + n
  bool keepCodeLists = false;  // tests: keep each function's code list
  // tests: a body is generated again after every late memory mark, also
  // where that pass would repeat the one before
  bool everyPass = false;
  // tests: called with the code list after each register allocation
  std::function<void(const Coke&)> afterAllocation;
  std::string input;
  std::string output;

  bool Trace(char letter) const { return (trace >> (letter - 'A')) & 1; }
};

// False for a bad command line (the caller prints the usage text).
bool ParseCommandLine(const std::vector<std::string>& args, Options* options);

extern const char kBanner[];
extern const char kUsage[];

}  // namespace gen86
