// One run of the code generator over one tree file: the items of the file
// (externals, publics, directives and pragmas, debug bytes, data, function
// bodies), the assembler text frame around them, and the exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arena.h"
#include "coke.h"
#include "format.h"
#include "input.h"
#include "options.h"
#include "regalloc.h"
#include "tokens.h"
#include "yoke.h"

namespace gen86 {

struct PassResult {
  int status = 0;       // 0, 2 after warnings only, 1 after errors or a fatal stop
  bool fatal = false;   // the text is incomplete and must not be kept
  std::string text;     // the assembler text
  std::string console;  // what went to standard output
  // With Options::keepCodeLists: per function, the chosen covers and the
  // code list of its last generation pass, before register allocation.
  std::vector<std::string> codeLists;
  // Per function, the generation passes its body took.
  std::vector<int> generations;
};

// Runs the pass over the tree file's text.
PassResult RunPass(const Options& options, std::string input);

class Pass {
 public:
  Pass(const Options& options, std::string input);
  void Run();  // throws GenFatal
  std::string& text() { return out_; }

 private:
  struct OutSink : Sink {
    explicit OutSink(std::string& s) : s_(s) {}
    void Put(char c) override { s_.push_back(c); }
    std::string& s_;
  };
  enum class Segment { kNone, kText, kData, kBss, kFar };

  void Emit(const char* format, std::initializer_list<FmtArg> args = {}) {
    Format(sink_, format, args);
  }
  void write_segment_header();
  void read_t_item();
  void ReadExternal();
  void read_t_directive();
  void read_t_debug_bytes();
  void ReadData(bool isPublic);
  std::uint32_t read_size_code();
  void SkipData();
  // What a function body's every generation pass starts from again: the
  // input position and the file, line and nesting state at the header.
  struct BodyStart {
    TreeInput::Position input;
    std::int32_t line;
    std::string file;
    std::string base;
    std::uint32_t level;
    bool fileNamed;
    // The pragmas' flags: a pragma inside a body acts from there on, on
    // the following functions, and every pass starts from the same ones.
    bool regalo;
    bool stackCheck;
    bool even;
  };
  BodyStart SaveBodyStart() const;
  void RestoreBodyStart(const BodyStart& start);
  void read_t_function(bool isPublic);
  void ReadBody();
  bool AllocateBody(int pass, bool& allMemory, bool& spareCopies);
  bool NextPassRepeats(int pass, bool allMemory, std::uint32_t labels, int messages) const;
  void CompileStatement();
  void CompileInitialiser();
  void WriteFunction(const std::string& firstMarker);
  std::string FunctionCode();

  void open_text_segment();
  void open_data_segment(bool far);
  void open_bss_segment(bool far);
  std::string MarkerText(std::int32_t line, bool withFile, const std::string& file) const;
  void write_line_marker();
  void SetFile(const std::string& name);
  static std::string BaseName(const std::string& name);

  std::string find_storage_mark(const std::string& debugName, char storage) const;
  void debug_data_symbol(const std::string& debugName, char storage, const std::string& label);
  void debug_function_symbol(const std::string& debugName, const std::string& label);
  void debug_static_symbol(const SourceVariable& v);
  void debug_auto_symbol(const SourceVariable& v);
  void end_function_debug();

  Options opts_;
  TreeInput in_;
  Arena itemArena_;
  TokenReader tokens_;
  std::string out_;
  OutSink sink_;

  Segment segment_ = Segment::kNone;
  bool codeOpen_ = false;
  std::string segmentName_;
  std::uint32_t farCounter_ = 0;

  std::string base_;  // base name of the current source file
  // Base name of the module's own source: the C file compiled (-n), else
  // the first file the tree names. The far code segment is named after it,
  // so that two modules whose first function comes from one header keep
  // segments of their own.
  std::string moduleBase_;
  std::uint32_t level_ = 0;  // nesting level (symbol mode)
  bool fileNamed_ = false;   // a file was named since the last written pending marker
  bool markerPending_ = false;

  bool regalo_ = true;
  bool stackCheck_ = false;
  bool even_ = true;

  bool inBody_ = false;
  bool firstPass_ = true;

  // The register allocator's range list of the current function, and the
  // statement being generated.
  Ranges ranges_;
  std::vector<int> rangeNumbers_;
  int statement_ = 0;
  bool useRanges_ = true;

  Coke coke_;
  Yoke yoke_;
  std::string covers_;                  // with keepCodeLists: the covers of the current pass
  std::vector<std::string> codeLists_;  // with keepCodeLists
  std::vector<int> generations_;

  friend PassResult RunPass(const Options& options, std::string input);
};

}  // namespace gen86
