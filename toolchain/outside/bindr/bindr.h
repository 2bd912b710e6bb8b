// bindr, the default linker the compiler driver starts: its command line and
// response file, the search for -l items and the run-time library, and the
// writing of the image and the debugger's files.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace outside {

struct BindrRequest {
  struct Input {
    std::string name;     // as given (an -l item without its "-l")
    bool fromL = false;   // named by -l, found through the library directories
    bool object = false;  // linked whole; else searched as a library
  };
  std::vector<Input> inputs;
  std::vector<std::string> libDirs;  // -L, in order
  std::string output;                // -o
  bool map = false;                  // -M
  std::string mapName;               // the map's own name (link's map field); else the image's
  bool debug = false;                // -g, -gN
  uint16_t loadSegment = 0x2000;     // -b
  char model = 's';                  // the model letter of the first -l item
};

// Expands "@file" words (whitespace-separated words, quotes keep blanks) and
// sorts the words into a request. "" or what is wrong.
std::string ParseBindrArgs(const std::vector<std::string>& args, BindrRequest& out);

// The names the outputs get: the -o name, else the first object not named by
// -l, with .HEX, .MAP, .DBG and .LIN (an -o name with an extension names the
// image itself); a request's map name names the map.
struct BindrOutputs {
  std::string hex, map, dbg, lin;
};
BindrOutputs OutputNames(const BindrRequest& r);

// Runs the whole link; `kitLibDir` is the kit's library directory (searched
// after the -L directories). Returns the exit status.
int RunBindr(const std::vector<std::string>& args, const std::string& kitLibDir, std::ostream& err);

// Links what a request names and writes the outputs; messages start with
// `program`. Returns the exit status.
int LinkRequest(const BindrRequest& req, const std::string& kitLibDir, const std::string& program,
                std::ostream& err);

// The running program's directory; the kit's library directory beside it,
// <its dir>/../lib.
std::string SelfDir();
std::string KitLibDirOfSelf();

// Reads a whole file; false with errno set.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);

}  // namespace outside
