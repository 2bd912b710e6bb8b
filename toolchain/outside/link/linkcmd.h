// link, the other linker the compiler driver can start (-mslink): its
// command line and "link.i" response file, turned into bindr's request so
// that both link alike. masm: the assembler command line, run by tas86.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bindr.h"

namespace outside {

// The fields of a link command: objects joined by '+', the output, the map
// file and the libraries, separated by ',' or line ends ("+" at a line's end
// continues the field), ended by ';'; options begin with '/' (/li: line
// numbers and debug files, /map: a map). '\' separates directories; a word
// with a '/' after its first character, or one naming a file that is there,
// is a path all the same, though a known option may end it ("prog/map").
// The map field names the map (.MAP when it has no extension). "" or what
// is wrong.
std::string ParseLinkCommand(const std::string& text, BindrRequest& out);

// link [@file | fields...]: the exit status.
int RunLink(const std::vector<std::string>& args, const std::string& kitLibDir, std::ostream& err);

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
