// masm, the other assembler's command line, run by tas86.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace outside {

// masm [/options] source[,object][;]: runs `tas86` -o object source and
// passes its status on. An argument is an option when it is '/' and letters
// (and names no file); a path may begin with '/'. tas86 is taken from masm's
// own directory when it is there, else from PATH.
int RunMasm(const std::vector<std::string>& args, const std::string& selfDir, std::ostream& err);

// masm's arguments into the source and the object tas86 is given (the
// object: the source's base name with .obj when the field is empty, .obj
// added to a name without extension). "" or what is wrong.
std::string ParseMasmCommand(const std::vector<std::string>& args, std::string& source,
                             std::string& object);

}  // namespace outside
