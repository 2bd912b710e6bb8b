// srcmerge: puts the C source lines beside the assembler text gen86 wrote.
// Every line marker ("%N" or "%N \"file\"") in the assembler text is
// replaced by the lines of that C source up to line N, each behind the C
// prefix; every other line is copied behind the assembler prefix.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace srcmerge {

// Runs srcmerge over its arguments (without the program name). `in` is read
// when no file is named; `out` is written when there is no -o. Diagnostics
// go to `err`. Returns the exit status.
int SrcmergeMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err);

}  // namespace srcmerge
