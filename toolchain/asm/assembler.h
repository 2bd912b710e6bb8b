// tas86's assembler core: the passes over one source text, the statements
// and directives, expressions, the instruction encoder, diagnostics and the
// listing. File handling lives in cli.cpp; this part works on memory only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "insn_table.h"
#include "lexer.h"
#include "messages.h"
#include "objwriter.h"
#include "symbols.h"

namespace tas86 {

struct AsmOptions {
  std::string sourceName = "source.a86";  // shown in diagnostics
  std::string moduleName = "source";      // THEADR
  bool noJumpOptimisation = false;        // -q
  bool debugRecords = false;              // -g
  bool listing = false;                   // -p
  // A run whose labels or sizes still change after this many passes, plus
  // one per jump whose size follows its distance, ends with an error. Jump
  // sizes settle a few jumps per pass, so long sources need many passes;
  // values defined in a circle never settle.
  int maxPasses = 50;
  // Called once before the first reporting pass (where the object and listing
  // files are opened); returning false ends the run with status 1.
  std::function<bool()> openOutputs;
};

struct AsmResult {
  int status = 0;              // 0 no error reported, 1 otherwise
  bool fatal = false;          // ended by an abort
  bool reportingPass = false;  // a pass after the first ran
  int passes = 0;
  Bytes object;             // the last pass's module
  std::string listing;      // the last pass's listing
  std::string diagnostics;  // what goes to the standard error stream
};

AsmResult Assemble(std::string_view source, const AsmOptions& options);

// One operand value: a node of an expression.
enum class OpKind : uint8_t { kAbs, kReg, kReloc, kExt, kGrp };

struct Operand {
  OpKind kind = OpKind::kAbs;
  bool indirect = false;
  bool segFlag = false;
  bool undef = false;    // an undefined name took part
  bool forward = false;  // a label not yet reached in this pass: its value is the last pass's
  uint8_t size = 0;      // 0 unknown, 1 byte, 2 word, 3 dword, 4 qword, 5 tbyte
  uint8_t override = 0;
  uint8_t reg = 0;    // kind Reg: the register (st: 21 with value i)
  uint8_t base = 0;   // bx or bp
  uint8_t index = 0;  // si or di
  uint32_t value = 0;
  Segment* seg = nullptr;
  Group* grp = nullptr;
  External* ext = nullptr;

  bool IsRef() const {
    return kind == OpKind::kReloc || kind == OpKind::kExt || kind == OpKind::kGrp;
  }
  bool IsRegister() const { return kind == OpKind::kReg && !indirect; }
  bool Plain() const { return !indirect && !base && !index && kind != OpKind::kReg; }
  int32_t Signed() const { return static_cast<int32_t>(value); }
};

class Assembler {
 public:
  explicit Assembler(const AsmOptions& options);
  AsmResult Run(std::string_view source);

 private:
  struct SyntaxError {
    const char* text;
  };
  struct FatalAbort {
    std::string text;
  };

  // passes.cpp
  void RunPass(const std::vector<std::string_view>& lines, bool lastTerminated);
  void Report(bool warning, const char* msg, const std::string& detail);
  void Error(const char* msg, const std::string& detail = "") { Report(false, msg, detail); }
  void Warning(const char* text) { Report(true, msg::kWarningPrefix, text); }
  [[noreturn]] void Abort(const std::string& text) { throw FatalAbort{text}; }
  // The line that ends the run, after an abort or when memory runs out.
  void Aborted(const std::string& text);
  void ListLine(std::string_view text);

  // Tokens.
  void Advance();
  const Token& Peek();
  bool Accept(int kind);
  void Expect(int kind);
  [[noreturn]] void Syntax() { throw SyntaxError{msg::kSyntaxError}; }

  // expr.cpp
  Operand Expression();
  Operand Binary(int minLevel);
  Operand Unary();
  Operand Postfix();
  Operand Primary();
  Operand Enclosed(int close);
  Operand NameValue(const std::string& name, Symbol* known);
  void CountNode();
  Operand Add(Operand l, const Operand& r);
  Operand Sub(Operand l, const Operand& r);
  Operand Arith(int op, Operand l, const Operand& r);
  void MakeIndirect(Operand& e);
  bool MergeRegister(Operand& into, uint8_t reg);

  // statements.cpp
  void Statement(bool afterLabel);
  void LabelStatement(const std::string& name);
  void DefineValue(Symbol* s, bool label, Segment* seg, uint32_t value, bool provisional);
  void EquStatement(const std::string& name);
  void GroupStatement(const std::string& name);
  void SegmentStatement(int directive, const std::string* name);
  void DataStatement(int directive);
  void ReserveStatement();
  void EndStatement();
  void DebugStatement();
  void MarkerStatement();
  void LineDirective();
  void DeclarationStatement(int directive);
  void InstructionStatement();
  void DeclareExternal(Symbol* s);

  // Emission (passes.cpp).
  void EmitBytes(const uint8_t* b, size_t n, const FixupRequest* fix = nullptr, size_t at = 0);
  void Byte(uint8_t b) { EmitBytes(&b, 1); }
  void EmitImm8(const Operand& v);
  void EmitImm16(const Operand& v);
  // The immediate of an operation of word (w) or byte size.
  void EmitImm(bool w, const Operand& v) { w ? EmitImm16(v) : EmitImm8(v); }
  void EmitFarPointer(const Operand& v);
  void ReserveBytes(uint32_t n);
  // The location counter after n more bytes ("segment exceeds 64k").
  uint32_t Advanced(uint32_t offset, uint64_t n);
  static FixupTarget TargetOf(const Operand& v);

  // encoder.cpp
  void Instruction(const std::string& mnemonic, std::vector<Operand>& ops);
  bool Matches(OpClass c, const Operand& op) const;
  void Encode(const Form& f, std::vector<Operand>& ops);
  void EmitPrefixes(const Form& f, const Operand* mem);
  void EmitModRM(int regField, const Operand& rm);
  void EmitByteOrWordImm(uint8_t wordOpcode, uint8_t byteOpcode, bool w, int regField,
                         const Operand* rm, const Operand& imm);
  void Jump(const Form& f, const Operand& target);
  void EmitRel16(const Operand& target, uint32_t next, bool inCurrent, bool other);
  int SizeOf(const Operand& op) const;
  int Meet(const Operand& a, const Operand& b);
  int Alone(const Operand& a);

  AsmOptions opt_;
  AsmResult result_;

  SymbolTable symbols_;
  NameList names_;
  std::vector<std::unique_ptr<Segment>> segments_;
  std::vector<std::unique_ptr<Group>> groups_;
  std::vector<std::unique_ptr<External>> externals_;
  ObjWriter writer_;

  // Per pass.
  int pass_ = 0;
  bool phase_ = false;
  int sizedJumps_ = 0;  // jumps of this pass that may be short or long
  // While the layout is still settling, distances and sizes may still hold
  // the long forms of jumps that will be short: a short-only jump (jcxz,
  // loop, jmps) out of reach, or a segment past 64 KB, is judged again in
  // the settled layout. Until then the location counter does not wrap.
  bool deferLayoutErrors_ = false;
  bool layoutErrorDeferred_ = false;
  // Whether this pass moved a label, resized a segment or changed a group;
  // passes in a row that changed only constants, and the equ lines that
  // could explain them.
  bool layoutChanged_ = false;
  int stablePasses_ = 0;
  int equLines_ = 0;
  // Where each line began in the pass before (segment and offset), and how
  // far the current line has moved since: code before it that shrank in
  // this pass moves a forward label by as much.
  struct LineStart {
    const Segment* seg = nullptr;
    uint32_t offset = 0;
  };
  std::vector<LineStart> lineStarts_, lastLineStarts_;
  int64_t lineMoved_ = 0;
  bool errorReported_ = false;
  Segment* cur_ = nullptr;
  bool endSeen_ = false;
  StartAddress start_;
  int cpuLevel_ = 0;
  int fpuLevel_ = 0;
  std::string srcName_;
  int lineNo_ = 0;
  int nextLine_ = 0;  // set by a "#" directive
  bool haveNextLine_ = false;
  bool markerSeen_ = false;
  std::string markerFile_;
  int markerLine_ = 0;
  std::string listing_;

  // Per line.
  Lexer lexer_;
  Token tok_;
  Token peek_;
  bool havePeek_ = false;
  int nodes_ = 0;
  int depth_ = 0;
  std::vector<std::string> lineMsgs_;
  std::vector<uint8_t> lineBytes_;
};

}  // namespace tas86
