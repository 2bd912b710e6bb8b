// Diagnostics of the code generator.
//
// Warnings and errors go to the console (standard output in the program, a
// string in tests) behind the prefix "<file> <line>: " of the current
// source position, which is omitted while the current line is 0. A warning
// makes the pass exit with 2 unless an error was reported; an error makes
// it exit with 1. A fatal error ends the pass at once: Fatal() throws
// GenFatal, and the pass driver writes it and exits with 1.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace gen86 {

class GenFatal : public std::runtime_error {
 public:
  explicit GenFatal(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] void Fatal(const std::string& message);
// "gen error (<tag>)": an internal step failed.
[[noreturn]] void GenError(const char* tag);

struct Diagnostics {
  std::string console;    // everything written to standard output
  std::string file;       // current source file as the last directive named it
  std::int32_t line = 0;  // current source line
  int status = 0;         // pending exit status: 0, 2 or 1
  int messages = 0;       // warnings and errors written

  std::string Prefix() const;
  void Warning(const std::string& message);
  void Error(const std::string& message);
};

// The diagnostics of the running pass (one pass per process; tests run one
// at a time).
Diagnostics& Diag();

}  // namespace gen86
