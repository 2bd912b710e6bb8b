// Code templates, grammar actions and the code list: the chosen cover of
// every statement is expanded into instruction lines whose register
// operands are still variables, with marks that tell the register
// allocator what each instruction reads and writes.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "format.h"
#include "grammar/registers.h"
#include "input.h"
#include "yoke.h"

namespace gen86 {

// Registers: AX 0, BX 1, CX 2, DX 3, SI 4, DI 5, ES 6; 7 uncoloured, 8 memory.
inline constexpr int kUncoloured = kRegisterCount;
inline constexpr int kInMemory = 8;
// Mnemonic codes 0x80 to 0xAB and their text.
extern const char* const kMnemonicText[44];

// A register candidate: a source variable (number > 0) or a temporary of
// a template (number < 0).
struct Variable {
  int number = 0;
  std::uint8_t allowed = 0x7F;
  int colour = kUncoloured;
};

struct SourceVariable {
  // Bits of `flags`.
  static constexpr std::uint8_t kPartlyInMemory = 1;  // kept in memory for part of the function
  static constexpr std::uint8_t kInMemory = 2;
  static constexpr std::uint8_t kLocalStatic = 4;

  int number = 0;
  std::uint8_t flags = 0;
  std::uint32_t size = 0;
  bool offsetSet = false;
  std::int32_t bpOffset = 0;
  std::string debugName;
  bool parameter = false;
  // Its in-memory test was read while clear: some code of this pass took
  // it for a register.
  bool takenForRegister = false;
};

// Marks of a code entry.
enum class MarkKind : std::uint8_t { kUse = 2, kDef = 3, kUseDef = 4, kCopy = 5, kStackAdjust = 8 };
struct Mark {
  MarkKind kind;
  int a = 0, b = 0;  // variable indices (copy: source, destination); stack adjust: words
};

// Text bytes: characters, mnemonic codes 0x80-0xAB, block references
// kBlockRef + block index (2 bytes) and register references kRegRef +
// variable index (2 bytes).
inline constexpr char kRegRef = '\x0E';
inline constexpr char kBlockRef = '\x0F';

// The one reader and writer of those 3-byte references: the kind byte,
// then the index low byte first.
inline std::string RefText(char kind, int index) {
  return {kind, static_cast<char>(index & 0xFF), static_cast<char>(index >> 8)};
}
// A reference starts at text[i]: its kind byte with both index bytes after it.
inline bool IsRefAt(const std::string& text, std::size_t i) {
  return (text[i] == kRegRef || text[i] == kBlockRef) && i + 2 < text.size();
}
// The index of the reference at text[i] (IsRefAt holds).
inline int RefIndexAt(const std::string& text, std::size_t i) {
  return static_cast<unsigned char>(text[i + 1]) | (static_cast<unsigned char>(text[i + 2]) << 8);
}

struct CodeEntry {
  std::vector<Mark> marks;
  std::string text;
  bool stackAdjust = false;
};

struct Block {
  int number = 0;  // the front end's block number (30000: the return block)
  int id = 0;      // label id, in order of creation
  std::vector<CodeEntry> entries;
  int jumpTarget = -1;   // block index
  int fallThrough = -1;  // block index
  std::vector<int> successors;
};

inline constexpr int kReturnBlock = 30000;
// Blocks open at once: conditions nested in conditions, ?: chains and && or
// || chains hold up to three a level (a chain of 127 terms about 380). The
// stack grows; past this a diagnostic names the file and line.
inline constexpr std::size_t kBlockStackSize = 512;

struct FunctionState {
  std::string label;
  bool isPublic = false;
  bool far = false;
  std::string debugName;
  bool varParams = false;  // V: every parameter on the stack
  bool allMemory = false;  // mode I
  bool bodyStarted = false;
  std::uint8_t paramRegs = 0;  // registers taken by register parameters
  std::int32_t paramOffset = 4;
  std::int32_t frameSize = 0;
  bool bpNeeded = false;
  bool stackCheck = false;
  std::uint8_t registersWritten = 0;  // from the allocator
};

class Coke : public RuleHooks {
 public:
  Coke(TreeInput& input, TokenReader& tokens);

  // Per generation pass of a body.
  void BeginBody(const std::string& label, bool isPublic, bool far, bool stackCheck);
  // Expands the cover of one statement; the open line is closed after it.
  void Generate(Alt* cover);
  // Data mode: an initialiser's code straight to `out`, 0x0D as a newline.
  void GenerateData(Alt* cover, Sink& out);
  // A body's "gJ n" line.
  void JumpLine(int blockNumber);
  // A line of text of its own (a line marker inside a body). After a jump
  // it waits for the next block's label: code after a jump is dead and
  // dropped, and the marker with it, when it stays there.
  void TextLine(const std::string& text);

  // RuleHooks
  bool Predicate(int number, Alt& c, Yoke& yoke) override;
  bool Action(int number, Alt& c, Yoke& yoke, std::uint32_t* replaced) override;
  void Needs(Alt& c) override;

  // The code list as text before register allocation: blocks as "@id:",
  // registers as "v<n>" (source variables) or "t<n>" (temporaries), marks
  // in brackets at the end of the line.
  std::string DumpCodeList() const;
  std::string PrologueText() const;
  std::string EpilogueText() const;

  FunctionState& function() { return fn_; }
  // Trace B: block-stack pushes and pops and block starts.
  void SetBlockTrace(Sink* trace) { traceB_ = trace; }
  const std::vector<Block>& blocks() const { return blocks_; }
  std::vector<Block>& mutableBlocks() { return blocks_; }  // the allocator's brackets and webs
  // Block indices in the order the code begins them (the text's order).
  const std::vector<int>& layout() const { return layout_; }
  const std::vector<Variable>& variables() const { return vars_; }
  std::vector<Variable>& mutableVariables() { return vars_; }
  // Per function, over all its generation passes: the source variables
  // that register allocation keeps in memory, and whether it runs at all
  // (without it every source variable lives in memory).
  void BeginFunction(bool regalo) {
    keptInMemory_.clear();
    regalo_ = regalo;
  }
  // The pass after one that left a temporary without a register even with
  // every variable in memory: the rules that trade a copy for a register
  // restriction apply (predicate SpareCopies).
  void SetSpareCopies(bool on) { spareCopies_ = on; }
  void KeepInMemory(int number) { keptInMemory_.insert(number); }
  // Its address is taken: in memory at every use, whatever the ranges say.
  bool KeptInMemory(int number) const { return keptInMemory_.count(number) != 0; }
  // Whether this pass found a variable that must live in memory (its
  // address taken) after code that held it in a register.
  bool MarkedInMemoryLate() const { return markedLate_; }
  // Whether such a variable had been taken for a register by code before
  // the mark. When none had, no choice of this pass depended on the
  // variable's place: a pass with it in memory from the start reads the
  // body the same way and makes the same code list.
  bool LateMarkChangesCode() const { return lateMarkChangesCode_; }
  // Tests: a code list made by hand, blocks in layout order.
  void LoadCodeList(std::vector<Block> blocks, std::vector<Variable> vars) {
    blocks_ = std::move(blocks);
    vars_ = std::move(vars);
    varIndex_.clear();
    varsIndexed_ = 0;
    layout_.clear();
    for (std::size_t i = 0; i < blocks_.size(); ++i) layout_.push_back(static_cast<int>(i));
  }
  const std::vector<SourceVariable>& sources() const { return sources_; }
  SourceVariable* FindSource(int number) { return Source(number); }  // the allocator's ranges
  static std::uint32_t labelCounter;  // fresh labels and block labels of the module

 private:
  void gencoke(Alt* node);
  void Expand(Alt* node, const std::uint8_t* t, Sink* data);
  void genvalue(Alt* node, int part, Sink* data);
  void Emission(int number, Alt* node, Sink* data);
  void BlockEmission(int number, Alt* node, Sink* data);
  std::int32_t FrameOffset(std::uint32_t number);
  void RemoveArguments(std::uint32_t bytes, Sink* data);
  static bool IndirectCall(const Alt* node);
  // Reduction actions by family.
  void FoldAction(int number, Alt& c);
  void FloatAction(int number, Alt& c);
  void FrameAction(int number, Alt& c, Yoke& yoke);
  void OperandAction(int number, Alt& c, Yoke& yoke);
  void RewriteAction(int number, Alt& c);
  void Declare(Alt& c, Yoke& yoke);
  int ParameterRegister(std::uint32_t size);
  // The value of the slot `depth` below the handle, `missing` without one.
  static std::uint32_t SlotValueBelow(Yoke& yoke, int depth, std::uint32_t missing);
  bool SlotVariableInMemory(Yoke& yoke);
  void PutText(const std::string& s);
  void PutRef(int var);
  void EndLine(Sink* data);
  int NewTemp();
  int VarIndex(int number);
  SourceVariable* Source(int number);
  int NewBlock(int number);
  int BlockByNumber(int number);
  void BeginBlock(int index);
  void BlockReference(int index);
  void PushBlock(int index);
  int PopBlock();

  TreeInput& in_;
  TokenReader& tokens_;
  FunctionState fn_;
  std::vector<Variable> vars_;
  std::unordered_map<int, int> varIndex_;  // VarIndex: number to index, of the first varsIndexed_
  std::size_t varsIndexed_ = 0;
  std::vector<SourceVariable> sources_;
  std::vector<Block> blocks_;
  std::vector<int> layout_;
  std::vector<std::string> heldLines_;  // markers after a jump, for the next block
  int current_ = 0;
  std::vector<int> blockStack_;
  CodeEntry line_;
  bool lineOpen_ = false;
  // while writing a mark: its kind and the references it still takes
  int markKind_ = 0;
  int markRefs_ = 0;
  int markFirst_ = 0;
  int lastRef_ = -1;
  Sink* traceB_ = nullptr;
  bool dataMode_ = false;
  bool dataError_ = false;
  std::set<int> keptInMemory_;
  bool regalo_ = true;
  bool spareCopies_ = false;
  bool markedLate_ = false;
  bool lateMarkChangesCode_ = false;
  int variant_ = -1;  // selected comma part while writing a value, -1 none
  int variantPart_ = 0;
};

}  // namespace gen86
