// buildx: reads makefiles into a symbol table and remakes out-of-date targets.
//
// One class, its stages in one file each: options.cpp (command line and
// start-up), reader.cpp (lines, conditionals, statements, the -d dump),
// expand.cpp (dollar constructs), update.cpp (targets, source search, file
// times), execute.cpp (running command lines).
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "toolchain/make/host.h"
#include "toolchain/make/symbols.h"

namespace buildx {

// A name's extension: from the last '.' of its last path component on
// ("" when there is none, so "sub.d/x" has none). $*, $>, $& and the
// source search all cut names here.
std::string Extension(const std::string& name);
std::string WithoutExtension(const std::string& name);

// The reader's scan of a statement line (reader.cpp).
enum class Tok;
class Scanner;

// Thrown after a fatal message has been printed; Run turns it into exit 1.
struct FatalStop {};

class Make {
 public:
  // The expansion area of one line: an expansion that would make a line
  // longer than this fails.
  static constexpr size_t kExpansionArea = 16384;
  // Command lines this long or longer are not run.
  static constexpr size_t kCommandLimit = 1024;

  Make(Host& host, FILE* out, FILE* err);

  // The whole program: arguments as started (args[0] the program name);
  // returns the exit status.
  int Run(const std::vector<std::string>& args);

  // Reads one makefile held in memory, as the defaults file or the makefile
  // would be read (includes go through the Host). Errors are counted, fatal
  // ones thrown as FatalStop.
  void ReadText(const std::string& name, std::string text);
  int errors() const { return errors_; }
  const SymbolTable& symbols() const { return symbols_; }

 private:
  friend class Expansion;

  struct Line {
    std::string text;  // one logical line, ending in '\n'
    const std::string* file;
    int line;
  };
  struct OpenFile {
    const std::string* name;
    std::string text;
    size_t pos = 0;
    int line = 0;
  };
  struct Conditional {
    const std::string* file;
    int line;
  };

  // options.cpp
  int Usage();
  void Predefine(const std::vector<std::string>& macroArgs, const std::string& makeText,
                 const std::string& makeFlags);
  void ReadMakefile(const std::string& name);

  // reader.cpp
  void ReadTop(const std::string* name, std::string text);
  bool ReadLogical(Line& out);
  bool NextLine(Line& out);
  void SkipConditional(bool stopAtElse);
  void CheckOpenConditionals();
  void Statement(const Line& line);
  bool IncludeStatement(Scanner& sc, Tok& t, std::string& word, std::vector<std::string>& names);
  void MacroStatement(Scanner& sc, Tok t, const std::string& word,
                      const std::vector<std::string>& names);
  void RuleStatement(Scanner& sc, const Line& line, Tok t, std::string& word,
                     const std::vector<std::string>& names);
  void CollectCommands(std::vector<CommandLine>& commands);
  void Define(Symbol* s);
  void Dump(const std::vector<Symbol*>& names);
  const std::string* FileName(const std::string& name);

  // expand.cpp (with class Expansion)
  std::string ExpandText(const std::string& text);
  bool NextCommandText(std::string& text);

  // update.cpp
  int MakeTopLevel(const std::string& name);
  int MakeTarget(Symbol* t, int depth);
  void SearchSource(Symbol* t);
  int RunCommands(Symbol* t);
  void TouchTarget(Symbol* t);
  int64_t FileTime(Symbol* s);
  void PlanReadAhead(Symbol* top);
  void ReadAhead(size_t from);
  void CommandsRun();

  // execute.cpp
  int ExecuteLine(const std::string& line);

  // Shared helpers.
  Symbol* Intern(const std::string& name);       // find or create, no environment
  Symbol* LookupMacro(const std::string& name);  // find, else take the environment's value
  void Error(const std::string& message);        // a counted diagnostic at the current place
  [[noreturn]] void Fatal(const std::string& message);
  void SetPlace(const std::string* file, int line) {
    placeFile_ = file;
    placeLine_ = line;
  }

  Host& host_;
  FILE* out_;
  FILE* err_;
  SymbolTable symbols_;
  std::deque<std::string> fileNames_;
  int errors_ = 0;

  // Flags.
  bool trace_ = false, ignore_ = false, keepGoing_ = false, printOnly_ = false;
  bool noDefaults_ = false, silent_ = false, touch_ = false;
  bool macroBraces_ = false;  // ".MACRO": ${NAME} is a macro reference

  // Reader state.
  std::vector<OpenFile> files_;
  size_t baseDepth_ = 0;  // files_ below this belong to an outer read
  std::vector<Conditional> conditionals_;
  std::optional<Line> pending_;
  int readIndex_ = 0;
  std::vector<std::vector<Symbol*>> defined_;  // per top-level read, in definition order
  const std::string* placeFile_ = nullptr;
  int placeLine_ = 0;

  // Command state.
  Symbol* makeMacro_ = nullptr;
  Symbol* suffixes_ = nullptr;
  Symbol* current_ = nullptr;  // target whose commands are being run
  size_t nextCommand_ = 0;
  int commandSets_ = 0;
  int lastError_ = 0;
  // File times are read ahead, in blocks, in the order the walk asks for
  // them: every target and dependency reachable from the first top-level
  // target, depth first, dependencies before their target. A value read
  // before a command (or touch) ran is stale afterwards, as the command may
  // have changed any file: it stands in only for a name asked in the same
  // round. The blocks start small and double, and start small again after
  // a command, so a run that remakes target after target reads little twice.
  bool readAheadPlanned_ = false;
  std::vector<Symbol*> walkOrder_;
  size_t readAheadNext_ = 0;  // first place in walkOrder_ not read ahead yet
  size_t readAheadBlock_ = 0;
  uint32_t round_ = 1;  // bumped by every command set and touch
};

}  // namespace buildx
