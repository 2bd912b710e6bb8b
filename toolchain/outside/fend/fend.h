// fend: the C front end. It reads the preprocessor's output (C89 with line
// markers), lets clang parse, check and lay it out for a 16-bit target, and
// writes the statement-tree file that gen86 reads (toolchain/codegen/TREES.md).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include <clang/Basic/SourceLocation.h>

namespace clang {
class ASTContext;
class DiagnosticsEngine;
class TranslationUnitDecl;
}  // namespace clang

namespace fend {

struct Options {
  char model = 's';                // -ms (near code) or -mp (far code)
  bool symbols = false;            // -g4: symbol-mode line directives and debug names
  bool noWarnings = false;         // -w
  bool moreWarnings = false;       // -wi
  bool unsignedChar = false;       // -cu
  std::vector<std::string> files;  // input, tree file, second output
};

// A `#pragma` of the source that clang has no use for: its words as
// written, for the code generator, which acts on its own and warns of the
// others. It goes into the tree file at its place among the items and the
// lines of a body.
struct SourcePragma {
  clang::SourceLocation at;
  std::string text;
};

// Reads the command line words after the program name. "" or the problem.
std::string ParseOptions(const std::vector<std::string>& args, Options& out);

// Writes the tree text of a checked translation unit. Refusals (constructs
// the code generator cannot take) are reported through the diagnostics
// engine as errors, which then discard the text.
std::string WriteTrees(clang::ASTContext& ctx, clang::DiagnosticsEngine& diags,
                       clang::TranslationUnitDecl* tu, const Options& opts,
                       const std::vector<SourcePragma>& pragmas);

// fend [options] input tree second: status 0, 2 after warnings only, 1 after
// errors (then no tree file is left).
int RunFend(const std::vector<std::string>& args, std::ostream& err);

}  // namespace fend
