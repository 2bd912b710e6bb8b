// The cpp the compiler driver starts: GNU cpp underneath, given the words it
// understands for the driver's, and its line markers rewritten into the
// plain `# n "file"` form that tas86 and the front end read.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace outside {

// The system's preprocessor, by absolute name: the wrapper itself is the
// one a PATH search finds.
inline constexpr const char* kSystemCpp = "/usr/bin/cpp";

struct CppCommand {
  std::vector<std::string> argv;  // GNU cpp's command line, without -o
  std::string output;             // the -o file; empty: standard output
  std::string input;
  std::vector<std::string> dropped;  // "word: reason" for each word left out
  std::string error;                 // a command line that cannot be run
};

// Maps the driver's words: -D, -I, -o and -w as they are; -c, -s, -j, -B...
// and -y... dropped (each with its reason). Adds -undef -nostdinc, the C89
// dialect for C, and for .a86/.p86 the traditional mode for assembler text
// (';' comments and apostrophes pass untouched); the kit's include directory
// (empty: none) comes after the -I ones.
CppCommand MapCppArgs(const std::vector<std::string>& args, const std::string& kitInclude);

// GNU cpp's output with its line markers rewritten: `# n "file"` only,
// flags dropped, markers of "<built-in>" and "<command-line>" and markers of
// line 0 left out.
std::string RewriteLineMarkers(const std::string& text);

// cpp [options] source: the exit status (cpp's own when it ran).
int RunCpp(const std::vector<std::string>& args, const std::string& selfDir, std::ostream& err);

}  // namespace outside
