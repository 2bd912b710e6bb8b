/*
 * Turns the text of a watch into the text shown beside it, and keeps the list, its history and the
 * listing of locals. A row goes through GetValue: JudgeWatchV decides whether a local is in scope,
 * OperandEvaluation finds an address or a plain value with the help of Eval, memory is read, and
 * DispFormat writes the result. The symbol tables are shared state: LocalAddrTranscription writes
 * the current frame's addresses into them, so it has to run before the rows are evaluated, as
 * RefreshWatchView does. Rows and history are stored in sections of the project's INI file under
 * numbered keys, and loading stops at the first gap.
 */
#include "watches.h"

#include <cctype>
#include <cstdio>

#include "cpu/registers.h"
#include "platform/base/inifile.h"
#include "platform/base/intparse.h"

namespace {

// Indexed by the kDt display types, whose numbers are also written to project files, so the order
// here must follow them.
constexpr const char* kTypeNames[kDisplayTypeCount] = {"Character", "BYTE",   "WORD", "DWORD",
                                                       "Integer",   "String", "DUMP"};
// The Evaluator cuts its text to this length; characters past it take no part.
constexpr size_t kMaxEvalText = 255;
// Bounds a String read when no zero byte follows the address.
constexpr size_t kMaxStringRead = 255;
// Used when a DUMP count is not a decimal number, and for DUMP rows loaded from a project, whose
// counts are not saved.
constexpr int kDefaultDumpBytes = 8;
constexpr const char* kWatchSection = "WATCH";
constexpr const char* kWatchHistorySection = "WATCH_HISTORY";

// The cast matters because the cctype functions are undefined for negative char values.
bool IsHexDigit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}
// Hexadecimal digits and the letters of the register names.
bool IsOperandChar(char c) {
  const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // G is not among the letters, so "FG" reads as the digit F followed by something that is no
  // operator.
  return IsHexDigit(c) || u == 'X' || u == 'S' || u == 'P' || u == 'I' || u == 'L' || u == 'H';
}
bool SameText(std::string_view a, std::string_view b) {
  // Equal lengths are settled first, so the loop can index both texts with one counter.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}
// Up to eight hexadecimal digits, nothing else.
bool ParseHex32(std::string_view text, uint32_t& value) {
  // Eight digits fill 32 bits, so the shift below cannot push a digit out. Leading zeros count:
  // nine digits are refused whatever they are.
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    if (!IsHexDigit(c)) return false;
    value = value << 4 |
            static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                      ? c - '0'
                                      : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
  }
  return true;
}

// The evaluator's state while one text is read. Arithmetic is done on
// unsigned 32-bit values (wrapping), the quotient in 64 bits.
class Evaluator {
 public:
  // Holds a view of the text and a reference to the machine, so both must outlive the object; Eval
  // uses it within a single expression.
  Evaluator(std::string_view text, const WatchMachine& machine)
      : text_(text.substr(0, kMaxEvalText)), machine_(machine) {}

  // Reading may stop before the end of the text: a ")" with no "(" before it ends the expression,
  // so "1)" gives 1. The value is written even on failure and means nothing then.
  bool Run(int32_t& value, std::string& error, bool& usedBP) {
    const uint32_t v = Expression(0);
    value = static_cast<int32_t>(v);
    error = error_;
    usedBP = usedBP_;
    return !failed_;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  // The callers test failed_ after each nested call and unwind without reading on, so the first
  // failure's text is the one reported.
  void Fail(const char* text) {
    error_ = text;
    failed_ = true;
  }
  // 0 for "(", ")" and the end; -1 for a character that is no operator.
  static int Precedence(char c) {
    switch (c) {
      case '+':
      case '-': return 1;
      case '*':
      case '/': return 2;
      // Rank 0 is not above any level, so a parenthesis ends the loop in Expression at whatever
      // depth it is met.
      case '(':
      case ')': return 0;
      default: return -1;
    }
  }

  // Reads an operand and then the operators that bind tighter than level. For "10+2*3", level 0
  // reads 10 and takes "+"; the call at level 1 reads 2, takes "*" and returns 6; the sum is 0x16.
  uint32_t Expression(int level) {
    uint32_t left = Primary();
    while (!failed_ && !AtEnd()) {
      const char op = text_[pos_];
      const int precedence = Precedence(op);
      if (precedence < 0) {
        Fail(kIllegalOperationText);
        break;
      }
      // Stopping at equal rank groups from the left: in "10-4-3" the call for the right side
      // returns 4 at the second minus, giving (10-4)-3 = 9 and not 10-(4-3) = 0xF.
      if (precedence <= level) break;
      ++pos_;
      const uint32_t right = Expression(precedence);
      if (failed_) break;
      left = Apply(op, left, right);
    }
    return left;
  }

  // Sum, difference and product have the same low 32 bits for signed and unsigned operands, so
  // only the division has to go back to signed values. Expression passes on only the four
  // operators, so the default case is "/".
  uint32_t Apply(char op, uint32_t a, uint32_t b) {
    switch (op) {
      case '+': return a + b;
      case '-': return a - b;
      case '*': return a * b;
      default: break;
    }
    if (b == 0) {
      Fail(kDivisionByZeroText);
      return 0;
    }
    // INT_MIN / -1 is 2^31, which wraps back to INT_MIN.
    const int64_t q = int64_t{static_cast<int32_t>(a)} / int64_t{static_cast<int32_t>(b)};
    return static_cast<uint32_t>(q);
  }

  uint32_t Primary() {
    if (AtEnd()) {
      Fail(kEvaluationErrorText);
      return 0;
    }
    const char c = text_[pos_];
    if (c == '(') {
      ++pos_;
      // Starts again at level 0, so inside the parentheses each operator may be taken: "(10+2)*3"
      // is 12h * 3 = 0x36.
      const uint32_t v = Expression(0);
      if (failed_) return v;
      if (!AtEnd() && text_[pos_] == ')') {
        ++pos_;
      } else {
        // Without the ")" the text must have ended; otherwise the caller
        // reads the character again as an operator.
        error_ = kIllegalCloseText;
        if (AtEnd()) failed_ = true;
      }
      return v;
    }
    // A ")" where an operand is due, as in ")" or "()".
    if (c == ')') {
      Fail(kIllegalPositionText);
      return 0;
    }
    return Operand();
  }

  // Primary has made sure that a character is left, so the first access is in range. After a minus
  // the text may be at its end; the run is then empty and gives the illegal-number error, as it
  // does for "-(1)".
  uint32_t Operand() {
    bool negate = false;
    if (text_[pos_] == '-') {
      negate = true;
      ++pos_;
    }
    const size_t start = pos_;
    while (!AtEnd() && IsOperandChar(text_[pos_])) ++pos_;
    const std::string_view run = text_.substr(start, pos_ - start);
    uint32_t v = 0;
    int32_t reg = 0;
    // A register name is tried before a number: "ah" is a register, while "abc" is no register and
    // becomes 0xABC.
    if (!run.empty() && machine_.RegisterValue(run, reg)) {
      v = static_cast<uint32_t>(reg);
      // Remembered for the whole text, wherever BP stands in it, because it decides the default
      // segment of a bracketed reference.
      if (SameText(run, "BP")) usedBP_ = true;
    } else if (!ParseHex32(run, v)) {
      Fail(kIllegalNumberText);
      return 0;
    }
    // Negation in unsigned arithmetic is defined for each value: 1 becomes FFFFFFFF, and 80000000
    // stays as it is.
    return negate ? 0u - v : v;
  }

  std::string_view text_;
  const WatchMachine& machine_;
  size_t pos_ = 0;
  std::string error_;
  bool failed_ = false;
  bool usedBP_ = false;
};

uint16_t Register(const WatchMachine& machine, const char* name) {
  int32_t v = 0;
  machine.RegisterValue(name, v);
  return static_cast<uint16_t>(v);
}

// Sets only the error and relies on a new OperandResult not being marked ok.
OperandResult Failure(std::string text) {
  OperandResult r;
  r.error = std::move(text);
  return r;
}

OperandResult Address(uint16_t segment, uint16_t offset) {
  OperandResult r;
  r.ok = true;
  r.segment = segment;
  r.offset = offset;
  return r;
}

}  // namespace

const char* DisplayTypeName(int type) {
  // An unknown type is named BYTE, in line with the default format in DispFormat.
  return type >= 0 && type < kDisplayTypeCount ? kTypeNames[type] : kTypeNames[kDtByte];
}

bool Eval(std::string_view text, const WatchMachine& machine, int32_t& value, std::string& error,
          bool& usedBP) {
  return Evaluator(text, machine).Run(value, error, usedBP);
}

// Eval takes a blank for a bad operator, so OperandEvaluation strips the text first. "es : [ di ]"
// becomes "es:[di]".
std::string RemoveBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t') out += c;
  return out;
}

// "ES:tbl[2]" gives "tbl" and "[10]" gives an empty text. The form is not checked, so a plain
// value such as "1234" comes back whole and is simply looked up as a name.
std::string SymbolPartOf(std::string_view expression) {
  std::string text = RemoveBlanks(expression);
  std::string_view rest = text;
  const size_t colon = rest.find(':');
  if (colon != std::string_view::npos) rest.remove_prefix(colon + 1);
  const size_t bracket = rest.find('[');
  if (bracket != std::string_view::npos) rest = rest.substr(0, bracket);
  return std::string(rest);
}

OperandResult OperandEvaluation(std::string_view expression, const SymbolTables* symbols,
                                const WatchMachine& machine) {
  // The views below point into this string, so it has to live until the end of the function.
  const std::string text = RemoveBlanks(expression);
  std::string_view rest = text;
  bool hasPrefix = false;
  uint16_t prefixSegment = 0;
  const size_t colon = rest.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view prefix = rest.substr(0, colon);
    hasPrefix = true;
    bool named = false;
    // The segment register names are compared first; another two-character prefix, such as "12",
    // is read as a number.
    if (prefix.size() == 2) {
      for (const char* name : kSegmentRegisterNames)
        if (SameText(prefix, name)) {
          prefixSegment = Register(machine, name);
          named = true;
        }
    }
    uint32_t v = 0;
    if (!named) {
      // Leading zeros may make the text longer than four digits.
      size_t skip = 0;
      while (skip + 1 < prefix.size() && prefix[skip] == '0') ++skip;
      // "01234" has been cut to 1234, and a prefix of zeros keeps its last one. An empty prefix
      // fails in ParseHex32, and 10000 fails the range check.
      if (!ParseHex32(prefix.substr(skip), v) || v > 0xFFFF) return Failure(kEvaluationErrorText);
      prefixSegment = static_cast<uint16_t>(v);
    }
    rest.remove_prefix(colon + 1);
  }

  std::string_view symbolPart = rest;
  std::string_view index;
  const size_t open = rest.find('[');
  const bool hasBrackets = open != std::string_view::npos;
  if (hasBrackets) {
    // The first "]" must be the last character and enclose at least one: "[1", "[1]2" and "[]" are
    // all refused.
    const size_t close = rest.find(']');
    if (close == std::string_view::npos || close != rest.size() - 1 || close < open + 2)
      return Failure(kEvaluationErrorText);
    symbolPart = rest.substr(0, open);
    index = rest.substr(open + 1, close - open - 1);
  }

  bool haveSymbol = false;
  uint16_t symbolSegment = 0, symbolOffset = 0;
  // The symbol is looked up before the text is tried as a value, so a symbol spelled like a
  // hexadecimal number wins over the number.
  if (!symbolPart.empty()) {
    haveSymbol =
        symbols && symbols->GetSymbolAddress(std::string(symbolPart), symbolSegment, symbolOffset);
    if (haveSymbol && !hasBrackets)
      return Address(hasPrefix ? prefixSegment : symbolSegment, symbolOffset);
    // An unknown name is an error when brackets or a prefix show that an address was meant.
    // Otherwise the text goes on and is evaluated as a plain value.
    if (!haveSymbol) {
      if (hasBrackets) return Failure(kSymbolNotFoundText);
      if (hasPrefix) return Failure(kEvaluationErrorText);
    }
  }
  if (!hasBrackets) {
    // No symbol: the rest is a plain value ("DS:" with nothing after it
    // has no value to give).
    if (hasPrefix) return Failure(kEvaluationErrorText);
    int32_t v = 0;
    std::string error;
    bool usedBP = false;
    if (!Eval(rest, machine, v, error, usedBP)) return Failure(error);
    OperandResult r;
    r.ok = true;
    r.isValue = true;
    // A value travels in the address fields, high word in segment and low word in offset; isValue
    // keeps callers from reading memory there.
    r.segment = static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16);
    r.offset = static_cast<uint16_t>(v);
    return r;
  }
  int32_t v = 0;
  std::string error;
  bool usedBP = false;
  if (!Eval(index, machine, v, error, usedBP)) return Failure(error);
  // The sum is cut to 16 bits and so wraps within the segment: "[FFFF+2]" is offset 0001. Without
  // a symbol its offset is 0.
  const uint16_t offset = static_cast<uint16_t>(symbolOffset + static_cast<uint32_t>(v));
  // A written prefix comes first, then the symbol's own segment. Only a bare bracket falls back to
  // a register, SS if BP was used and DS otherwise.
  uint16_t segment = 0;
  if (hasPrefix)
    segment = prefixSegment;
  else if (haveSymbol)
    segment = symbolSegment;
  else
    segment = Register(machine, usedBP ? "SS" : "DS");
  return Address(segment, offset);
}

namespace {

// The function at CS:IP and whether a local belongs to it: its own
// function name, or (a static function) the name with its source in braces.
bool OfFunction(const TSymbolMap& local, const std::string& function, const std::string& source) {
  // For a local of f in OTHER.C the second form is "f{OTHER.C}", which tells a static f from the f
  // of another source.
  return local.Function == function || local.Function + "{" + source + "}" == function;
}

}  // namespace

bool JudgeWatchV(std::string_view expression, const SymbolTables* symbols,
                 const WatchMachine& machine) {
  // Scope applies only to known locals. Without tables, and for globals, registers and numbers,
  // the answer is true, and errors are left to OperandEvaluation.
  if (!symbols) return true;
  const std::string name = SymbolPartOf(expression);
  auto it = symbols->LocalSymbols.find(name);
  if (it == symbols->LocalSymbols.end() || it->first != name) return true;
  const TSymbolMap& local = *it->second;
  const uint16_t cs = Register(machine, "CS"), ip = Register(machine, "IP");
  int32_t index = -1;
  const int32_t level = symbols->GetNestLevel(cs, ip, index);
  const std::string function = symbols->GetFuncName(cs, ip);
  int32_t count = 0;
  std::string source;
  symbols->GetLineNumber(cs, ip, count, source);
  // The source has to agree as well, because a function of the same name may exist in another
  // source.
  if (local.Source != source || !OfFunction(local, function, source)) return false;
  // The current level must reach the local's own. From level 2 on that is not enough, since two
  // separate blocks can have the same level, so InBlockScope decides whether this block is the one
  // that declares it.
  if (!symbols->NestLevels.empty() && level != -1)
    return level >= local.Level &&
           (level < 2 || local.Level < 2 ||
            symbols->InBlockScope(index, local.Source, local.Line, local.Level));
  // With no level known for this address, only locals below level 2 count as visible; those of
  // inner blocks stay hidden.
  return local.Level < 2;
}

void LocalAddrTranscription(SymbolTables* symbols, const WatchMachine& machine) {
  if (!symbols) return;
  const uint16_t cs = Register(machine, "CS"), ip = Register(machine, "IP");
  const std::string function = symbols->GetFuncName(cs, ip);
  if (function.empty()) return;
  const uint16_t ss = Register(machine, "SS"), bp = Register(machine, "BP");
  for (auto& [key, s] : symbols->LocalSymbols) {
    // Entries marked Listed keep the address they have; the rest of the function's locals are
    // moved to the current frame.
    if (s->Listed || !OfFunction(*s, function, s->Source)) continue;
    s->Segment = ss;
    // Wraps to 16 bits like the machine's own addressing: with BP at 0100, a local at BP-4 gets
    // 00FC.
    s->Offset = static_cast<uint16_t>(s->FrameOffset + bp);
  }
}

std::string DispFormat(int type, uint32_t value, std::string_view text, std::string_view dump) {
  // Enough for the numeric and character forms. String and DUMP can be longer and are returned
  // without going through it.
  char out[64];
  const unsigned low = value & 0xFF;
  switch (type) {
    case kDtCharacter: {
      // Blanks, control codes and other bytes without a visible shape show as a blank; the number
      // beside it still tells them apart.
      const char shown = std::isgraph(static_cast<int>(low)) ? static_cast<char>(low) : ' ';
      std::snprintf(out, sizeof out, "CHAR='%c' (0x%.2x)", shown, low);
      return out;
    }
    case kDtWord: std::snprintf(out, sizeof out, "0x%.4x", value & 0xFFFF); return out;
    case kDtDword: std::snprintf(out, sizeof out, "0x%.8x", value); return out;
    case kDtInteger:
      // The mask makes the word unsigned, so FFFF shows as 65535.
      std::snprintf(out, sizeof out, "%d", static_cast<int>(value & 0xFFFF));
      return out;
    case kDtString: return "String='" + std::string(text) + "'";
    case kDtDump: return std::string(dump);
    default: std::snprintf(out, sizeof out, "0x%.2x", low); return out;
  }
}

std::string GetValue(std::string_view expression, int type, std::string_view dumpCount,
                     const SymbolTables* symbols, const WatchMachine& machine) {
  // Checked first, so that a local of another function does not show whatever lies at its last
  // known address.
  if (!JudgeWatchV(expression, symbols, machine)) return kOutOfScopeText;
  const OperandResult r = OperandEvaluation(expression, symbols, machine);
  if (!r.ok) return r.error;
  // Both buffers start empty for every evaluation: a value result of type
  // String or DUMP shows nothing read.
  std::string text, dump;
  uint32_t value = r.Value();
  if (!r.isValue) {
    if (type == kDtString) {
      for (size_t i = 0; i < kMaxStringRead; ++i) {
        const uint8_t b = machine.ReadByte(static_cast<uint16_t>(r.offset + i), r.segment);
        if (b == 0) break;
        text += static_cast<char>(b);
      }
    } else if (type == kDtDump) {
      int32_t count = 0;
      // A count that is no decimal number falls back to the default. The range of 1 to 255 is
      // checked by WatchList::Check, not here; a count of 0 or less reads nothing.
      if (!ParseDecimal32(dumpCount, count)) count = kDefaultDumpBytes;
      for (int32_t i = 0; i < count; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%.2x ",
                      machine.ReadByte(static_cast<uint16_t>(r.offset + i), r.segment));
        dump += hex;
      }
    } else {
      // Low byte first. The second offset is cut to 16 bits, so a word at FFFF takes its high byte
      // from offset 0 of the same segment.
      auto word = [&](uint16_t at) {
        return uint32_t{machine.ReadByte(at, r.segment)} |
               uint32_t{machine.ReadByte(static_cast<uint16_t>(at + 1), r.segment)} << 8;
      };
      // Four bytes are read whatever the type, and DispFormat uses as many as it needs. A BYTE
      // watch therefore reads the three bytes after it too.
      value = word(r.offset) | word(static_cast<uint16_t>(r.offset + 2)) << 16;
    }
  }
  return DispFormat(type, value, text, dump);
}

bool JudgeByteDisplay(std::string_view text) {
  int32_t v = 0;
  return ParseDecimal32(text, v) && v >= 1 && v <= 255;
}

// ---------------------------------------------------------------------------
// The watch list

int WatchList::FindCaption(std::string_view text) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (SameText(rows_[i].Method, text)) return static_cast<int>(i);
  return -1;
}

// A negative edited index stands for a new row. When a row is being changed, its own caption is
// allowed in either case of letters, but not one held by another row.
WatchCheck WatchList::Check(const std::string& method, int type, const std::string& dumpBytes,
                            int edited) const {
  const int found = FindCaption(method);
  if (found >= 0 && (edited < 0 || !SameText(method, rows_[edited].Method)))
    return WatchCheck::kDuplicate;
  if (type == kDtDump && !JudgeByteDisplay(dumpBytes)) return WatchCheck::kIllegalNumber;
  return WatchCheck::kOk;
}

std::string WatchList::Evaluate(const TWatchRow& row) const {
  return GetValue(row.Method, row.Type, row.DumpBytes, symbols_, machine_);
}

// Duplicates are not looked for here; callers use Check or FindCaption first. The value is
// computed at once, with the addresses the locals have from the last transcription.
void WatchList::Append(const std::string& method, int type, const std::string& dumpBytes) {
  TWatchRow row;
  row.Method = method;
  row.Type = type;
  row.DumpBytes = type == kDtDump ? dumpBytes : "";
  row.Value = Evaluate(row);
  rows_.push_back(std::move(row));
}

void WatchList::Rewrite(int index, const std::string& method, int type,
                        const std::string& dumpBytes) {
  if (index < 0 || static_cast<size_t>(index) >= rows_.size()) return;
  TWatchRow& row = rows_[index];
  row.Method = method;
  row.Type = type;
  row.DumpBytes = type == kDtDump ? dumpBytes : "";
  row.Value = Evaluate(row);
}

void WatchList::Delete(int index) {
  if (index >= 0 && static_cast<size_t>(index) < rows_.size()) rows_.erase(rows_.begin() + index);
}

void WatchList::RefreshWatchView() {
  // Has to come before the evaluation, which would otherwise read the locals through the addresses
  // of an earlier frame.
  LocalAddrTranscription(symbols_, machine_);
  for (TWatchRow& row : rows_) row.Value = Evaluate(row);
}

bool WatchList::JumpEnabled(int index) const {
  if (!symbols_ || index < 0 || static_cast<size_t>(index) >= rows_.size()) return false;
  const TWatchRow& row = rows_[index];
  uint16_t segment = 0, offset = 0;
  // Scope is taken from the stored value, so it is as recent as the row's last evaluation. A row
  // without a symbol, such as "[10]", offers no jump.
  return symbols_->GetSymbolAddress(SymbolPartOf(row.Method), segment, offset) &&
         row.Value != kOutOfScopeText;
}

bool WatchList::JumpTarget(int index, uint16_t& segment, uint16_t& offset) const {
  if (index < 0 || static_cast<size_t>(index) >= rows_.size()) return false;
  // Evaluates again with the registers as they are now. A plain value has no address to jump to.
  const OperandResult r = OperandEvaluation(rows_[index].Method, symbols_, machine_);
  if (!r.ok || r.isValue) return false;
  segment = r.segment;
  offset = r.offset;
  return true;
}

void WatchList::SaveWatchList(IniFile& file) const {
  // Without this, entries of a longer list saved earlier would stay behind the new ones and be
  // loaded again.
  file.EraseSection(kWatchSection);
  for (size_t i = 0; i < rows_.size(); ++i) {
    const std::string n = std::to_string(i);
    file.WriteString(kWatchSection, "WATCH_METHOD" + n, rows_[i].Method);
    file.WriteInteger(kWatchSection, "WATCH_DISPTYPE" + n, rows_[i].Type);
  }
}

void WatchList::LoadWatchList(const IniFile& file) {
  rows_.clear();
  for (size_t i = 0;; ++i) {
    const std::string n = std::to_string(i);
    // A missing key reads as an empty text or as -1, which ends the loop; rows behind a gap in the
    // numbering are not loaded.
    const std::string method = file.ReadString(kWatchSection, "WATCH_METHOD" + n, "");
    int32_t type = file.ReadInteger(kWatchSection, "WATCH_DISPTYPE" + n, -1);
    if (method.empty() || type < 0) break;
    if (type >= kDisplayTypeCount) type = kDtByte;
    // Counts are not saved, so the default is passed each time; Append drops it for types other
    // than DUMP.
    Append(method, type, std::to_string(kDefaultDumpBytes));
  }
}

// A text already held, in either case of letters, keeps its place and spelling. A new one goes to
// the front, and a full history first loses its last entry.
void WatchHistory::AddHistory(const std::string& text) {
  if (text.empty()) return;
  for (const std::string& item : items_)
    if (SameText(item, text)) return;
  if (items_.size() == kSize) items_.pop_back();
  items_.push_front(text);
}

void WatchHistory::LoadHistory(const IniFile& file) {
  items_.clear();
  while (items_.size() < kSize) {
    // The number of items held so far is also the number of the next key.
    std::string v =
        file.ReadString(kWatchHistorySection, "ITEM" + std::to_string(items_.size()), "");
    if (v.empty()) break;
    items_.push_back(std::move(v));
  }
}

void WatchHistory::SaveHistory(IniFile& file) const {
  file.EraseSection(kWatchHistorySection);
  for (size_t i = 0; i < items_.size(); ++i)
    file.WriteString(kWatchHistorySection, "ITEM" + std::to_string(i), items_[i]);
}

// ---------------------------------------------------------------------------
// Local variables

std::vector<std::string> LocalsFor(const SymbolTables& symbols, const std::string& function,
                                   const std::string& source) {
  std::vector<std::string> keys;
  // Both function and source must match, so at an address in PROG.C's f the locals of a static f
  // in another source are left out. The keys, such as "a{f}", can be used as watch texts.
  for (const auto& [key, s] : symbols.LocalSymbols)
    if (OfFunction(*s, function, source) && s->Source == source) keys.push_back(key);
  return keys;
}

bool LocalVarJudge(const SymbolTables* symbols, uint16_t segment, uint16_t offset) {
  if (!symbols) return false;
  const std::string function = symbols->GetFuncName(segment, offset);
  if (function.empty()) return false;
  // Compares each local with its own source, so no line lookup is needed; one match answers the
  // question.
  for (const auto& [key, s] : symbols->LocalSymbols)
    if (OfFunction(*s, function, s->Source)) return true;
  return false;
}

std::vector<std::string> LocalVarList(const SymbolTables& symbols, uint16_t segment,
                                      uint16_t offset, std::string& function) {
  // Set even when the function has no locals, and left empty when no function covers the address.
  function = symbols.GetFuncName(segment, offset);
  if (function.empty()) return {};
  int32_t count = 0;
  std::string source;
  symbols.GetLineNumber(segment, offset, count, source);
  return LocalsFor(symbols, function, source);
}

std::string AddLocalWatches(WatchList& list, const std::vector<std::string>& keys) {
  std::string collected;
  for (const std::string& key : keys) {
    if (list.FindCaption(key) >= 0) {
      // The line break before each key also parts the first one from the heading: "Already
      // Existing", then "t{f}" on its own line.
      collected += "\n" + key;
      continue;
    }
    list.Append(key, kDtWord, "");
  }
  return collected.empty() ? "" : kAlreadyExistingText + collected;
}
