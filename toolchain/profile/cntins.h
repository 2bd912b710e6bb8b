// cntins: execution counters for the assembler text of one C source. A
// 32-bit counter increment goes in at the start of every block that begins
// at a source line; the module's counter table, a COUNT segment entry that
// lets the run time find it, and a counter map (.sl) are written too.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace cntins {

struct Result {
  std::string text;  // the instrumented assembler text
  std::string map;   // the counter map
  unsigned counters = 0;
};

// Instruments an assembler text; `source` is the C source's name as the
// counter table gives it. `keepMarkers` keeps the line markers.
Result Instrument(const std::string& input, const std::string& source, bool keepMarkers);

// The counter map's name: the source's extension replaced by ".sl".
std::string MapNameOf(const std::string& source);

int CntinsMain(const std::vector<std::string>& args, std::ostream& err);

}  // namespace cntins
