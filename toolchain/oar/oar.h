// oar, the librarian: deletes, replaces, appends, lists and extracts the
// object modules of an OMF library.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace oar {

// Runs oar over its arguments (without the program name); `in` serves a
// response file named "-". Returns the exit status.
int OarMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err);

// The stand-in for the outside librarian: its one argument
// "<library>+<object>;" appends the object as oar's quick append does.
int LibMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err);

}  // namespace oar
