// Watches: the expression evaluator, the reference methods that turn a watch
// expression into a segment:offset or a value, the reading and formatting of
// the seven display types, the re-basing of automatic variables to the
// current stack frame with their scope test, and the watch list with its
// project sections "WATCH" and "WATCH_HISTORY". The "Watch" window and the
// "Watch Edit" dialog are thin views over this.
//
// The registers and memory come in through WatchMachine (the processor's
// registers and the debugger reads in the program, fakes in tests); symbols
// through the symbol tables, which may be missing (no map loaded).
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "symbols.h"

class IniFile;

class WatchMachine {
 public:
  virtual ~WatchMachine() = default;
  // "AX".."IP", "FG" and "AL".."BH", either case; false for any other name.
  virtual bool RegisterValue(std::string_view name, int32_t& value) const = 0;
  // A byte as the debugger reads it (no side effects on chips).
  virtual uint8_t ReadByte(uint16_t offset, uint16_t segment) const = 0;
};

// The display types, in the order of the dialog's radio group.
enum TDisplayType : int {
  kDtCharacter = 0,
  kDtByte = 1,
  kDtWord = 2,
  kDtDword = 3,
  kDtInteger = 4,
  kDtString = 5,
  kDtDump = 6,
};
constexpr int kDisplayTypeCount = 7;
// "Character" ... "DUMP"; the type of an index outside 0-6 is BYTE's.
const char* DisplayTypeName(int type);

inline constexpr const char* kEvaluationErrorText = "Evaluation error.";
inline constexpr const char* kIllegalNumberText = "Illegal Number";
inline constexpr const char* kIllegalOperationText = "Illegal Operation";
inline constexpr const char* kIllegalCloseText = "Illegal ')' reference";
inline constexpr const char* kIllegalPositionText = "Illegal position ')'";
inline constexpr const char* kSymbolNotFoundText = "Symbol not found";
// The evaluator defines no quotient for a zero divisor; the watch shows this.
inline constexpr const char* kDivisionByZeroText = "Division by zero";
inline constexpr const char* kOutOfScopeText = "????";
inline constexpr const char* kAlreadyExistingText = "Already Existing";
inline constexpr const char* kStringValueText =
    "Cannot Select String-type Evaluation returned Value";

// Hexadecimal numbers, registers, + - * / and parentheses, unary minus
// before an operand; 32-bit arithmetic that wraps. At most 255 characters
// of the text are read. `usedBP`: the register BP was read.
bool Eval(std::string_view text, const WatchMachine& machine, int32_t& value, std::string& error,
          bool& usedBP);

struct OperandResult {
  bool ok = false;
  std::string error;
  bool isValue = false;  // a plain value: segment = high word, offset = low word
  uint16_t segment = 0;
  uint16_t offset = 0;
  uint32_t Value() const { return uint32_t{segment} << 16 | offset; }
};
// Segment prefix, symbol, symbol[index], [address] or a plain value.
OperandResult OperandEvaluation(std::string_view expression, const SymbolTables* symbols,
                                const WatchMachine& machine);

// The expression without blanks; its symbol part: after the first ':' and
// before the first '['.
std::string RemoveBlanks(std::string_view text);
std::string SymbolPartOf(std::string_view expression);

// Whether the expression's symbol, when it is a local, is in scope at CS:IP.
bool JudgeWatchV(std::string_view expression, const SymbolTables* symbols,
                 const WatchMachine& machine);
// The automatics of the function at CS:IP moved to SS:BP + their frame offset.
void LocalAddrTranscription(SymbolTables* symbols, const WatchMachine& machine);
// The text of one type: `value` for the numeric types, `text` the string
// read for String, `dump` the dump text for DUMP.
std::string DispFormat(int type, uint32_t value, std::string_view text, std::string_view dump);
// The row's Value text ("????", an error text, or the formatted reading).
std::string GetValue(std::string_view expression, int type, std::string_view dumpCount,
                     const SymbolTables* symbols, const WatchMachine& machine);
// A decimal number from 1 to 255.
bool JudgeByteDisplay(std::string_view text);

struct TWatchRow {
  std::string Method;     // the expression (the row's caption)
  int Type = kDtByte;     // display type index
  std::string Value;      // the last evaluation
  std::string DumpBytes;  // the byte count of a DUMP row, else empty
};

// What an Add or Edit of the window makes of the dialog's answer.
enum class WatchCheck { kOk, kDuplicate, kIllegalNumber };

class WatchList {
 public:
  WatchList(const WatchMachine& machine) : machine_(machine) {}
  void SetSymbols(SymbolTables* symbols) { symbols_ = symbols; }
  SymbolTables* Symbols() const { return symbols_; }

  const std::vector<TWatchRow>& Rows() const { return rows_; }
  // The row whose caption equals `text` ignoring case, -1 when none.
  int FindCaption(std::string_view text) const;
  // Add's checks; `edited` is the row an Edit rewrites (-1 for Add).
  WatchCheck Check(const std::string& method, int type, const std::string& dumpBytes,
                   int edited = -1) const;
  // Appends a row (no checks) with its value; `dumpBytes` is kept for DUMP rows only.
  void Append(const std::string& method, int type, const std::string& dumpBytes);
  void Rewrite(int row, const std::string& method, int type, const std::string& dumpBytes);
  void Delete(int row);
  void Clear() { rows_.clear(); }
  // Re-bases the automatics, then evaluates every row.
  void RefreshWatchView();
  // "&Jump Dump View": enabled when the row's symbol part names a map symbol
  // and its value is not "????"; the address to show, false for a value.
  bool JumpEnabled(int row) const;
  bool JumpTarget(int row, uint16_t& segment, uint16_t& offset) const;

  void SaveWatchList(IniFile& file) const;
  void LoadWatchList(const IniFile& file);

 private:
  std::string Evaluate(const TWatchRow& row) const;

  const WatchMachine& machine_;
  SymbolTables* symbols_ = nullptr;
  std::vector<TWatchRow> rows_;
};

// The Watch Edit dialog's history: the most recent first, at most eight. A
// text already held (ignoring case) stays where it is; a new one goes on top.
class WatchHistory {
 public:
  static constexpr size_t kSize = 8;
  void AddHistory(const std::string& text);
  void LoadHistory(const IniFile& file);
  void SaveHistory(IniFile& file) const;
  const std::deque<std::string>& Items() const { return items_; }

 private:
  std::deque<std::string> items_;
};

// The local-variable command: the keys of the locals of `function` declared
// in `source`, in key order.
std::vector<std::string> LocalsFor(const SymbolTables& symbols, const std::string& function,
                                   const std::string& source);
// Whether the function of the address has locals at all (any source).
bool LocalVarJudge(const SymbolTables* symbols, uint16_t segment, uint16_t offset);
// The listing of LocalVarToWatch: the function of the address and its locals
// in the address's source; empty when the address has no function.
std::vector<std::string> LocalVarList(const SymbolTables& symbols, uint16_t segment,
                                      uint16_t offset, std::string& function);
// Adds the checked keys as WORD watches; the warning text about the keys
// already watched, empty when none was.
std::string AddLocalWatches(WatchList& list, const std::vector<std::string>& keys);
