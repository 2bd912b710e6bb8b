// gen86's command line: gen86 [options] input output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gen86 {

class Coke;

struct Options {
  bool verbose = false;          // -v: progress on standard output
  bool line_markers = false;     // -g and up
  bool symbol_mode = false;      // -g2, -gp, -g3
  bool equ_symbols = false;      // -g2, -gp: EQU/PUBLIC debug symbols, hexadecimal 'D' items
  bool regalo_default = true;    // off with -q, -g2, -gp, -g3
  bool stack_check = false;      // -s
  bool far_code = false;         // -mp
  std::string source;            // -nSOURCE: the C file compiled (names the far code segment)
  std::uint32_t trace = 0;       // bit n: trace letter 'A' + n
  bool keep_code_lists = false;  // tests: keep each function's code list
  // tests: called with the code list after each register allocation
  std::function<void(const Coke&)> after_allocation;
  std::string input;
  std::string output;

  bool Trace(char letter) const { return (trace >> (letter - 'A')) & 1; }
};

// False for a bad command line (the caller prints the usage text).
bool ParseCommandLine(const std::vector<std::string>& args, Options* options);

extern const char kBanner[];
extern const char kUsage[];

}  // namespace gen86
