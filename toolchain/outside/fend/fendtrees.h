// The walk over clang's checked syntax tree that writes statement trees,
// shared by its four stages: places (fendtrees_places.cpp), expressions
// (fendtrees_expressions.cpp), statements (fendtrees_statements.cpp) and
// the top level (fendtrees_toplevel.cpp). clang has already applied the C
// conversions (each one is a cast node with its kind), folded constants at
// the target's widths and laid out every structure; what is left here is
// spelling each node in the tree language and lowering statements to
// blocks and jumps.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <clang/AST/APValue.h>
#include <clang/AST/ASTContext.h>
#include <clang/AST/Decl.h>
#include <clang/AST/Expr.h>
#include <clang/AST/RecordLayout.h>
#include <clang/AST/Stmt.h>
#include <clang/AST/StmtVisitor.h>
#include <clang/Basic/Diagnostic.h>
#include <clang/Basic/SourceManager.h>
#include <clang/Lex/Lexer.h>

#include "fend.h"
#include "fendtarget.h"

namespace fend::trees {

using namespace clang;

// Block 30000 is the function's end in the tree language.
constexpr int kReturnBlock = 30000;

// The refusals more than one kind of node gives.
inline constexpr char kOperatorNotSupported[] = "operator not supported";
inline constexpr char kCompoundFormNotSupported[] = "compound assignment form not supported";
inline constexpr char kFloatOutOfRange[] = "floating constant out of range";
inline constexpr char kInitialiserNotConstant[] = "initialiser is not constant";

// The tree's letter for a compound assignment's operation: division,
// remainder and right shift have an unsigned letter of their own (a shift's
// signedness is the caller's to give). nullptr for an operator without one.
inline const char* CompoundLetter(BinaryOperatorKind op, bool unsignedOp, bool unsignedShift) {
  switch (op) {
    case BO_AddAssign: return "+";
    case BO_SubAssign: return "-";
    case BO_MulAssign: return "*";
    case BO_DivAssign: return unsignedOp ? "\\" : "/";
    case BO_RemAssign: return unsignedOp ? "u" : "%";
    case BO_AndAssign: return "&";
    case BO_OrAssign: return "|";
    case BO_XorAssign: return "^";
    case BO_ShlAssign: return "l";
    case BO_ShrAssign: return unsignedShift ? "r" : "s";
    default: return nullptr;
  }
}

inline std::string Num(int64_t v) {
  return "#" + std::to_string(v);
}

// A power of two, 2^k for k <= 63, as a floating constant: its decimal
// digits, which gen86 reads exactly.
inline std::string PowerOfTwo(int k) {
  return "#" + std::to_string(uint64_t{1} << k) + ".0";
}

// A finite floating value as a constant tree that gen86 reads and folds
// without rounding, so that the bytes it writes are the value's own:
// gen86 turns decimals into the 80-bit form digit by digit (exact up to
// 2^64) and divides by the power of ten (exact up to 10^27), and its
// folding of a product or quotient by a power of two is exact. So a value
// M * 2^e (M odd) is its exact decimal where that is short enough, else
// M multiplied or divided by powers of two.
inline std::string FloatConstant(double x) {
  if (std::signbit(x)) return "n " + FloatConstant(-x);
  if (x == 0) return "#0.0";
  int e = 0;
  const double m = std::frexp(x, &e);
  uint64_t mant = static_cast<uint64_t>(std::ldexp(m, 53));
  e -= 53;
  while (!(mant & 1)) {
    mant >>= 1;
    ++e;
  }
  const int bits = 64 - __builtin_clzll(mant);
  if (e >= 0) {
    if (bits + e <= 64) return "#" + std::to_string(mant << e) + ".0";
    std::string tree = "#" + std::to_string(mant) + ".0";
    for (; e > 63; e -= 63) tree = "* " + tree + " " + PowerOfTwo(63);
    return "* " + tree + " " + PowerOfTwo(e);
  }
  const int k = -e;
  // The exact decimal: mant * 5^k digits with k of them after the point.
  unsigned __int128 digits = mant;
  bool fits = k <= 27;
  for (int i = 0; fits && i < k; ++i) {
    digits *= 5;
    fits = digits <= UINT64_MAX;
  }
  if (fits) {
    std::string text = std::to_string(static_cast<uint64_t>(digits));
    if (text.size() < static_cast<size_t>(k) + 1) text.insert(0, k + 1 - text.size(), '0');
    text.insert(text.size() - k, ".");
    return "#" + text;
  }
  std::string tree = "#" + std::to_string(mant) + ".0";
  int left = k;
  for (; left > 63; left -= 63) tree = "/ " + tree + " " + PowerOfTwo(63);
  return "/ " + tree + " " + PowerOfTwo(left);
}

// A character of a source name that is not a letter, digit, '.' or '_' is
// written '$' and two hexadecimal digits in debug names.
inline std::string EscapeSource(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char b[4];
      std::snprintf(b, sizeof b, "$%02X", c);
      out += b;
    }
  }
  return out;
}

// A bit field: `width` bits from bit `shift` of its storage unit, a word
// (or a byte, or a long, after the field's declared type) that the field
// does not cross.
struct BitField {
  int shift = 0;
  int width = 0;
  int unitBits = 0;
  bool isSigned = false;
  uint32_t Low() const { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }
  uint32_t Mask() const { return Low() << shift; }
  uint32_t Clear() const {
    const uint32_t all = unitBits >= 32 ? 0xFFFFFFFFu : (1u << unitBits) - 1;
    return all & ~Mask();
  }
};

// A constant of a unit's width as the tree writes it: words as signed
// numbers (as every word constant of the file), longs with their size.
inline std::string UnitConstant(uint32_t v, int unitBits) {
  if (unitBits == 32) return "I4 #" + std::to_string(static_cast<int32_t>(v));
  if (unitBits == 16) return "#" + std::to_string(static_cast<int16_t>(v));
  return "#" + std::to_string(static_cast<int8_t>(v));
}

// An lvalue: a variable of the function (by number) or memory at an address.
struct Place {
  bool variable = false;
  int number = 0;
  std::string type;     // type letter of the object
  std::string address;  // memory: the address tree
  bool isBitField = false;
  BitField field;  // a bit field of the unit at `address`, of type `type`
  std::string Unit() const { return "@ " + type + " " + address; }
  std::string Read() const {
    if (isBitField) return FieldRead();
    return variable ? "' #" + std::to_string(number) + " " + type : "@ " + type + " " + address;
  }
  std::string Address() const {
    return variable ? "e #" + std::to_string(number) + " " + type : address;
  }
  // The field's value at the unit's width. A byte unit is taken as a word
  // (gen86's shifts and masks work on words and longs) and the result
  // made a byte again. Unsigned: shifted down and masked; signed: its top
  // bit moved to the top of the word, then shifted down arithmetically.
  std::string FieldRead() const { return field.unitBits == 8 ? "C " + FieldValue() : FieldValue(); }
  // The same at least a word wide: a field of a byte unit as a word.
  std::string FieldValue() const {
    const BitField& f = field;
    const bool byte = f.unitBits == 8;
    const int bits = byte ? 16 : f.unitBits;
    const std::string unit = byte ? "z I " + Unit() : Unit();
    std::string v;
    if (f.isSigned) {
      const int up = bits - f.shift - f.width;
      const std::string raised = up ? "l " + unit + " #" + std::to_string(up) : unit;
      v = "s " + raised + " #" + std::to_string(bits - f.width);
    } else {
      const std::string down = f.shift ? "r " + unit + " #" + std::to_string(f.shift) : unit;
      v = f.shift + f.width == bits ? down : "& " + down + " " + UnitConstant(f.Low(), bits);
    }
    return v;
  }
  // The statement that stores `value` into the field and keeps the unit's
  // other bits. `value` is a tree of the unit's type, but a word for a
  // byte unit.
  std::string FieldStore(const std::string& value) const {
    const BitField& f = field;
    const bool byte = f.unitBits == 8;
    const int bits = byte ? 16 : f.unitBits;
    const std::string& in = value;
    const std::string shifted = f.shift ? "l " + in + " #" + std::to_string(f.shift) : in;
    // A field that fills its unit is the unit.
    if (f.Clear() == 0) return ": " + Unit() + " " + (byte ? "C " + shifted : shifted);
    const std::string placed = "& " + shifted + " " + UnitConstant(f.Mask(), bits);
    const std::string kept =
        "& " + (byte ? "z I " + Unit() : Unit()) + " " + UnitConstant(f.Clear(), bits);
    const std::string merged = "| " + kept + " " + placed;
    return ": " + Unit() + " " + (byte ? "C " + merged : merged);
  }
};

// Statements are written by one Visit method per kind (through clang's
// visitor, which dispatches on the statement's class without virtual calls).
class Writer : private ConstStmtVisitor<Writer> {
  friend class StmtVisitorBase<llvm::make_const_ptr, Writer, void>;

 public:
  Writer(ASTContext& ctx, DiagnosticsEngine& diags, const Options& opts,
         const std::vector<SourcePragma>& pragmas)
      : ctx_(ctx), diags_(diags), opts_(opts), sm_(ctx.getSourceManager()), pragmas_(pragmas) {}

  std::string Run(TranslationUnitDecl* tu);

 private:
  // ------------------------------------------------------------ reporting
  void Refuse(SourceLocation loc, const std::string& what) {
    const unsigned id = diags_.getCustomDiagID(DiagnosticsEngine::Error, "%0");
    diags_.Report(loc, id) << what;
  }

  // A warning of the writer's own; -w leaves it out (it is no warning of
  // clang's, which the engine's settings would decide).
  void Warn(SourceLocation loc, const std::string& what) {
    if (opts_.noWarnings) return;
    const unsigned id = diags_.getCustomDiagID(DiagnosticsEngine::Warning, "%0");
    diags_.Report(loc, id) << what;
  }

  // ---------------------------------------------------------------- types
  int64_t Size(QualType t) const { return ctx_.getTypeSizeInChars(t).getQuantity(); }

  std::string Letter(QualType t, SourceLocation loc) {
    t = t.getCanonicalType();
    if (t->isVoidType()) return "V";
    // A code pointer in far code is a far pointer: offset, then segment.
    if (t->isPointerType()) return IsFarPointer(t) || Size(t) == 4 ? "R4" : "R";
    if (t->isRealFloatingType()) return Size(t) == 4 ? "F" : "F8";
    if (t->isIntegerType()) {
      switch (Size(t)) {
        case 1: return "C";
        case 2: return "I";
        case 4: return "I4";
        default: Refuse(loc, "long long not supported"); return "I4";
      }
    }
    if (t->isStructureOrClassType() || t->isUnionType() || t->isArrayType()) {
      if (const RecordType* r = t->getAs<RecordType>()) CheckRecord(r->getDecl(), loc);
      return "S" + std::to_string(Size(t));
    }
    if (t->isFunctionType()) return opts_.model == 'p' ? "R4" : "R";
    Refuse(loc, "type not supported");
    return "I";
  }

  void CheckRecord(const RecordDecl* rd, SourceLocation loc) {
    if (!checkedRecords_.insert(rd).second) return;
    for (const FieldDecl* f : rd->fields()) {
      Letter(f->getType(), f->getLocation());
      BitField b;
      if (!f->isBitField()) continue;
      if (Size(f->getType()) > 2)
        Refuse(f->getLocation(), "bit fields of long type not supported");
      else if (FieldUnit(f, b) < 0)
        Refuse(f->getLocation(), "bit field crosses its storage unit");
    }
  }

  // A bit field's storage unit: an object of the field's declared type
  // (1, 2 or 4 bytes) at an even offset, or any offset for a byte, that
  // holds the whole field. clang has laid the field out the target's way:
  // from the unit's low bit up, a field that would not fit in what is left
  // of a unit starting the next one. The unit's byte offset in the record,
  // -1 when no unit holds the field.
  int64_t FieldUnit(const FieldDecl* f, BitField& out) {
    const int64_t bit = ctx_.getFieldOffset(f);
    const int64_t size = Size(f->getType());
    const int width = static_cast<int>(f->getBitWidthValue(ctx_));
    out.width = width;
    out.unitBits = static_cast<int>(size * 8);
    out.isSigned = f->getType()->isSignedIntegerOrEnumerationType();
    const int64_t step = size == 1 ? 1 : 2;
    for (int64_t start = bit / 8 / step * step; start >= 0 && start * 8 + size * 8 > bit;
         start -= step) {
      const int64_t shift = bit - start * 8;
      if (shift + width <= size * 8) {
        out.shift = static_cast<int>(shift);
        return start;
      }
    }
    return -1;
  }

  static bool IsUnsigned(QualType t) {
    t = t.getCanonicalType();
    return t->isPointerType() || t->isUnsignedIntegerOrEnumerationType();
  }

  bool IsFloating(QualType t) const { return t->isRealFloatingType(); }

  // The type letters of the debugger's debug names: "X" and the tag for
  // a structure; the reader does not look at the others.
  std::string DebugType(QualType t) {
    t = t.getCanonicalType();
    if (const RecordType* r = t->getAs<RecordType>()) return "X" + Tag(r->getDecl());
    if (const ArrayType* a = ctx_.getAsArrayType(t)) return DebugType(a->getElementType());
    if (t->isPointerType()) return "P";
    if (t->isRealFloatingType()) return Size(t) == 4 ? "F" : "D";
    switch (Size(t)) {
      case 1: return "C";
      case 4: return "L";
      default: return "I";
    }
  }

  std::string Tag(const RecordDecl* rd) {
    auto it = tags_.find(rd);
    if (it != tags_.end()) return it->second;
    std::string name = rd->getName().str();
    if (name.empty()) {
      if (const TypedefNameDecl* td = rd->getTypedefNameForAnonDecl()) name = td->getName().str();
    }
    if (name.empty() || name.size() > 11) name = "T" + std::to_string(tags_.size() + 1);
    tags_[rd] = name;
    // The structure's members for the debugger, once per file.
    std::string line = "D X" + name + "{";
    const ASTRecordLayout& layout = ctx_.getASTRecordLayout(rd);
    bool first = true;
    for (const FieldDecl* f : rd->fields()) {
      if (!first) line += ",";
      first = false;
      line += f->getName().str() + "@" + DebugType(f->getType()) + "@" +
              std::to_string(layout.getFieldOffset(f->getFieldIndex()) / 8);
    }
    line += "}@" + name + "@" + EscapeSource(mainSource_);
    debugLines_.push_back(line);
    return name;
  }

  std::string VariableDebug(const std::string& name, QualType t, unsigned line, int level,
                            const std::string& function) {
    if (!opts_.symbols) return {};
    return " @@" + name + "@" + DebugType(t) + "@?@" + EscapeSource(mainSource_) + "@" + function +
           "@" + std::to_string(line) + "@" + std::to_string(level);
  }

  // ----------------------------------------------------------- locations
  unsigned LineOf(SourceLocation loc) const {
    const PresumedLoc p = sm_.getPresumedLoc(loc);
    return p.isValid() ? p.getLine() : 0;
  }

  // The directive for a line, written before the next non-label line.
  std::string Directive(SourceLocation loc, bool force) {
    const PresumedLoc p = sm_.getPresumedLoc(loc);
    if (!p.isValid()) return {};
    const std::string file = p.getFilename();
    const unsigned line = p.getLine();
    const bool sameLevel = !opts_.symbols || level_ == lastLevel_;
    if (!force && file == lastFile_ && line == lastLine_ && sameLevel) return {};
    std::string d;
    if (opts_.symbols) {
      d = "$" + std::to_string(line);
      if (file != lastFile_) d += " \"" + file + "\"";
      d += " " + std::to_string(level_);
    } else {
      d = "$" + std::to_string(line);
      if (file != lastFile_) d += " " + file;
    }
    lastFile_ = file;
    lastLine_ = line;
    lastLevel_ = level_;
    return d;
  }

  // The pragmas of the source before `at` as "P" lines, in their order;
  // with `all`, every one that is left. A location of no place in the
  // source (clang's own declarations) has none before it. Between the
  // items each takes its own line first, which the code generator's
  // warning of a pragma it does not know names; in a body the lines stay
  // those of the code.
  void Pragmas(SourceLocation at, std::vector<std::string>& into, bool all = false) {
    if (!all && at.isInvalid()) return;
    const SourceLocation end = all ? at : sm_.getExpansionLoc(at);
    const bool betweenItems = &into == &items_;
    for (; nextPragma_ < pragmas_.size(); ++nextPragma_) {
      const SourcePragma& p = pragmas_[nextPragma_];
      if (!all && !sm_.isBeforeInTranslationUnit(sm_.getExpansionLoc(p.at), end)) break;
      std::string line = "$P " + p.text;
      if (betweenItems) {
        const std::string d = Directive(p.at, false);
        if (!d.empty()) line = d + "\n" + line;
      }
      into.push_back(line);
    }
  }

  // A block that starts at a label gets its line directive again, so that
  // each block knows its source line (the profiler counts blocks by it).
  void Line(const std::string& text) {
    if (pending_.isValid()) current_ = pending_;
    if ((pending_.isValid() || afterLabel_) && current_.isValid()) {
      const std::string d = Directive(current_, afterLabel_);
      if (!d.empty()) body_.push_back(d);
    }
    pending_ = SourceLocation();
    afterLabel_ = false;
    body_.push_back(text);
  }
  void Label(int block) {
    body_.push_back("b #" + std::to_string(block));
    afterLabel_ = true;
  }
  void Jump(int block) { Line("gJ " + std::to_string(block)); }

  // ---------------------------------------------------------- conversions
  std::string Convert(const std::string& tree, QualType from, QualType to, SourceLocation loc) {
    if (to->isVoidType()) return tree;
    const int64_t fs = Size(from), ts = Size(to);
    if (IsFloating(to) && !IsFloating(from)) {
      // Integers become floating from a word or a long; a byte is widened
      // to a word first (zero-extended when unsigned, which then fits a
      // signed word).
      const std::string letter = Letter(to, loc);
      if (fs == 1) return letter + " " + (IsUnsigned(from) ? "z I " : "I ") + tree;
      return (IsUnsigned(from) ? "z " : "") + letter + " " + tree;
    }
    if (IsFloating(from) && !IsFloating(to)) return Letter(to, loc) + " " + tree;
    // A floating value is wider in flight than either type: widening it
    // changes nothing.
    if (IsFloating(from) && ts >= fs) return tree;
    if (fs == ts) return tree;
    const std::string letter = Letter(to, loc);
    // A byte becomes a long through a word, the steps gen86 has.
    if (fs == 1 && ts == 4) {
      const QualType word = IsUnsigned(from) ? ctx_.UnsignedIntTy : ctx_.IntTy;
      return Convert(Convert(tree, from, word, loc), word, to, loc);
    }
    if (ts > fs && IsUnsigned(from)) return "z " + letter + " " + tree;
    return letter + " " + tree;
  }

  std::string Scaled(const Expr* index, int64_t size) {
    Expr::EvalResult r;
    if (!index->HasSideEffects(ctx_) && index->EvaluateAsInt(r, ctx_)) {
      const int64_t v = r.Val.getInt().getExtValue() * size;
      return Num(static_cast<int16_t>(static_cast<uint16_t>(v)));
    }
    std::string i = Convert(Value(index), index->getType(), ctx_.IntTy, index->getExprLoc());
    return size == 1 ? i : "* " + i + " " + Num(size);
  }

  // A count of objects as the long a far pointer moves by: converted to
  // a long first, so that the scaled count does not wrap at 16 bits.
  std::string LongScaled(const Expr* index, int64_t size) {
    Expr::EvalResult r;
    if (!index->HasSideEffects(ctx_) && index->EvaluateAsInt(r, ctx_)) {
      const int64_t v = r.Val.getInt().getExtValue() * size;
      return "I4 " + Num(static_cast<int32_t>(static_cast<uint32_t>(v)));
    }
    const std::string n = Convert(Value(index), index->getType(), ctx_.LongTy, index->getExprLoc());
    if (size == 1) return n;
    if ((size & (size - 1)) == 0) return "l " + n + " " + Num(__builtin_ctzll(size));
    return "* " + n + " I4 " + Num(size);
  }

  // A far pointer moved by a count of objects. A move by none is the
  // pointer itself; within one far data item (its address a label and
  // constants) a constant count changes the offset word alone, which gen86
  // folds into the address; any other move goes through the run-time
  // routine, which normalises the result (`' R4 + p n`).
  std::string FarMove(const char* op, const std::string& base, const Expr* index, int64_t size) {
    Expr::EvalResult r;
    if (!index->HasSideEffects(ctx_) && index->EvaluateAsInt(r, ctx_)) {
      int64_t v = r.Val.getInt().getExtValue() * size;
      if (op[0] == '-') v = -v;
      if (v == 0) return base;
      if (IsFarLabel(base) && v >= -32768 && v <= 65535) return "+ " + base + " " + Num(v);
    }
    return std::string("' R4 ") + op + " " + base + " " + LongScaled(index, size);
  }
  static bool IsFarLabel(const std::string& tree) {
    size_t at = 0;
    while (tree.compare(at, 2, "+ ") == 0) at += 2;
    if (tree.compare(at, 2, "G!") != 0) return false;
    at = tree.find(' ', at);
    while (at != std::string::npos && tree.compare(at, 2, " #") == 0) {
      at += 2;
      if (at < tree.size() && tree[at] == '-') ++at;
      const size_t digits = at;
      while (at < tree.size() && std::isdigit(static_cast<unsigned char>(tree[at]))) ++at;
      if (at == digits) return false;
      if (at == tree.size()) return true;
    }
    return at == std::string::npos;
  }

  int64_t PointeeSize(QualType p) {
    const QualType t = p->getPointeeType();
    if (t->isVoidType() || t->isFunctionType()) return 1;
    return Size(t);
  }

  // --------------------------------------------------------- expressions
  // Whether a floating operand may be written twice: it has no effects and
  // is a read of an object or a constant, cheaper than a temporary.
  bool Plain(const Expr* e) {
    if (e->HasSideEffects(ctx_)) return false;
    const Expr* x = e->IgnoreParenImpCasts();
    return isa<DeclRefExpr>(x) || isa<FloatingLiteral>(x) || isa<IntegerLiteral>(x) ||
           e->isEvaluatable(ctx_);
  }
  // A compare of floating values, or ! of one.
  static bool FloatingCondition(const Expr* e) {
    if (const auto* b = dyn_cast<BinaryOperator>(e))
      return b->isComparisonOp() && b->getLHS()->getType()->isRealFloatingType();
    if (const auto* u = dyn_cast<UnaryOperator>(e); u && u->getOpcode() == UO_LNot) {
      const Expr* sub = u->getSubExpr()->IgnoreParens();
      return sub->getType()->isRealFloatingType() || FloatingCondition(sub);
    }
    return false;
  }
  static bool HasCall(const Stmt* s) {
    if (!s) return false;
    if (isa<CallExpr>(s)) return true;
    for (const Stmt* c : s->children())
      if (HasCall(c)) return true;
    return false;
  }
  // A variable of the function for a value in flight, declared before the
  // statement that uses it.
  int Temporary(const std::string& letter) {
    const int t = ++variables;
    Line("d #" + std::to_string(t) + " " + letter);
    return t;
  }
  std::string FloatLessEqual(const Expr* a, const Expr* b);
  void FarLinear(const Expr* a, const Expr* b, std::string& before, std::string linear[2]);
  std::string FarDifference(const Expr* a, const Expr* b);
  std::string FarCompare(const BinaryOperator* e);
  std::string FloatStep(const UnaryOperator* e, bool discard);
  static const Expr* FieldTarget(const Expr* e);
  static bool PointsFar(const MemberExpr* m);
  std::string FieldUpdate(const Expr* e, const Expr* target, bool discard);
  std::string FieldOperand(const Expr* value, const Place& p);
  Place PlaceOf(const Expr* e);
  std::string AddressOf(const Expr* e);
  std::string Value(const Expr* e);
  std::string Truth(const Expr* e);
  std::string LogicalChain(const BinaryOperator* e);
  std::string Cast(const CastExpr* e);
  std::string FarValue(const Expr* e);
  std::string Unary(const UnaryOperator* e);
  std::string Binary(const BinaryOperator* e);
  std::string Compound(const CompoundAssignOperator* e);
  std::string Call(const CallExpr* e, int* resultTemp);
  std::string StringLabel(const StringLiteral* s);

  // ---------------------------------------------------------- statements
  void Statement(const Stmt* s);
  void VisitCompoundStmt(const CompoundStmt* c);
  void VisitDeclStmt(const DeclStmt* d);
  void VisitExpr(const Expr* e);
  void VisitIfStmt(const IfStmt* i);
  void VisitWhileStmt(const WhileStmt* w);
  void VisitDoStmt(const DoStmt* d);
  void VisitForStmt(const ForStmt* f);
  void VisitBreakStmt(const BreakStmt*);
  void VisitContinueStmt(const ContinueStmt*);
  void VisitReturnStmt(const ReturnStmt* r);
  void VisitGotoStmt(const GotoStmt* g);
  void VisitLabelStmt(const LabelStmt* l);
  void VisitSwitchStmt(const SwitchStmt* s) { Switch(s); }
  void VisitSwitchCase(const SwitchCase* c);
  void VisitNullStmt(const NullStmt*) {}
  void VisitGCCAsmStmt(const GCCAsmStmt* a);
  // Any other statement is refused.
  void VisitStmt(const Stmt* s);
  // A nested block's end, marked on the line last written (see
  // VisitCompoundStmt).
  void CloseBlockLine();
  void Declaration(const VarDecl* vd);
  void LocalInit(const Place& p, const Expr* init, QualType t);
  void Condition(const Expr* c, int block, bool when);
  void Switch(const SwitchStmt* s);
  // A loop's body, its break and continue going to the blocks given.
  void LoopBody(const Stmt* body, int breakBlock, int continueBlock);
  int NewBlock() { return ++blocks_; }
  int LabelBlock(const LabelDecl* l) {
    auto it = labels_.find(l);
    if (it != labels_.end()) return it->second;
    return labels_[l] = NewBlock();
  }

  // ----------------------------------------------------------- top level
  void Function(const FunctionDecl* fd);
  void Global(const VarDecl* vd);
  std::string DataItem(const std::string& label, bool isPublic, const VarDecl* vd,
                       const std::string& debug);
  void Initialiser(const APValue& v, QualType t, SourceLocation loc,
                   std::vector<std::string>& lines, int64_t& at);
  void InitData(const Expr* e, QualType t, std::vector<std::string>& lines, int64_t& at);
  // The bytes of bit fields in a static initialiser, gathered from the
  // fields by byte offset in the record. A unit may share its word with a
  // member before it (`char c; unsigned k : 2;` puts k in the word's high
  // byte), so the fields' bits are written byte by byte: none of those
  // bytes holds another member.
  struct FieldUnits {
    std::map<int64_t, uint8_t> bytes;
  };
  void AddFieldValue(FieldUnits& units, const FieldDecl* f, const Expr* init, const APValue* v) {
    BitField b;
    const int64_t off = FieldUnit(f, b);
    if (off < 0) return;
    int64_t n = 0;
    if (v && v->isInt()) {
      n = v->getInt().getExtValue();
    } else if (init && !isa<ImplicitValueInitExpr>(init->IgnoreParens())) {
      Expr::EvalResult r;
      if (!init->EvaluateAsInt(r, ctx_)) {
        Refuse(init->getExprLoc(), kInitialiserNotConstant);
        return;
      }
      n = r.Val.getInt().getExtValue();
    }
    const uint32_t bits = (static_cast<uint32_t>(n) & b.Low()) << b.shift;
    for (int64_t i = b.shift / 8; i * 8 < b.shift + b.width; ++i)
      units.bytes[off + i] |= static_cast<uint8_t>(bits >> (8 * i));
  }
  void WriteUnits(FieldUnits& units, std::vector<std::string>& lines, int64_t& at, int64_t start) {
    for (const auto& [off, byte] : units.bytes) {
      Pad(lines, at, start + off);
      lines.push_back("C " + Num(byte));
      ++at;
    }
    units.bytes.clear();
  }
  void Pad(std::vector<std::string>& lines, int64_t& at, int64_t to) {
    for (; at < to; ++at) lines.push_back("C #0");
  }
  std::string ExternalName(const NamedDecl* d) {
    const std::string name = d->getName().str();
    used_.insert(d->getCanonicalDecl());
    return name;
  }
  // `struct s { ... } far v;` (or `far *p`, `far a[2]`): clang takes a
  // qualifier after the body as one of the structure's, and drops it; v
  // would silently be near.
  void CheckFarAfterBody(const VarDecl* vd) {
    if (IsFarObject(vd->getType())) return;
    const CharSourceRange range = CharSourceRange::getCharRange(
        sm_.getExpansionLoc(vd->getBeginLoc()), sm_.getExpansionLoc(vd->getLocation()));
    const std::string text = Lexer::getSourceText(range, sm_, ctx_.getLangOpts()).str();
    const size_t body = text.rfind('}');
    if (body == std::string::npos) return;
    for (size_t at = text.find("far", body); at != std::string::npos;
         at = text.find("far", at + 1)) {
      const auto word = [&](size_t i) {
        return i < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_');
      };
      if ((at == 0 || !word(at - 1)) && !word(at + 3)) {
        Refuse(vd->getLocation(),
               "far after a structure's body: declare the variable apart (struct tag far name;)");
        return;
      }
    }
  }
  // gen86 copies a structure of other than 1, 2 or 4 bytes with its block
  // move from DS:SI to ES:DI, which has no form for far data yet.
  void CheckFarCopy(const Expr* e) {
    const QualType t = e->getType();
    if (!t->isRecordType()) return;
    const int64_t n = Size(t);
    if (n == 1 || n == 2 || n == 4) return;
    if (IsFarObject(e->IgnoreParenImpCasts()->getType()))
      Refuse(e->getExprLoc(), "structure copies to or from far data not supported");
  }
  // The label of a file-scope or static object: `G!` for far data.
  std::string DataLabel(const VarDecl* vd) {
    const std::string g = IsFarObject(vd->getType()) ? "G!" : "G";
    auto s = statics_.find(vd);
    return s != statics_.end() ? g + std::to_string(s->second)
                               : g + ExternalName(vd->getCanonicalDecl());
  }

  ASTContext& ctx_;
  DiagnosticsEngine& diags_;
  const Options& opts_;
  SourceManager& sm_;
  const std::vector<SourcePragma>& pragmas_;
  size_t nextPragma_ = 0;  // the first pragma not yet written
  std::string mainSource_;

  // The file's items as they are written, and what they refer to.
  std::vector<std::string> items_;
  std::vector<std::string> debugLines_;
  std::set<const Decl*> used_;
  std::set<const RecordDecl*> checkedRecords_;
  std::map<const RecordDecl*, std::string> tags_;
  std::map<const StringLiteral*, int> strings_;
  std::map<const VarDecl*, int> statics_;  // function-local statics
  int numbered_ = 0;

  // The function being written.
  std::vector<std::string> body_;
  std::map<const VarDecl*, int> variables_;
  std::map<const LabelDecl*, int> labels_;
  std::vector<int> breakTo_, continueTo_;
  struct SwitchCases {
    std::vector<std::pair<int64_t, int>> cases;
    int defaultBlock = 0;
    std::map<const SwitchCase*, int> blocks;
  };
  std::vector<SwitchCases*> switches_;
  std::string functionName_;
  int variables = 0;
  int blocks_ = 0;
  int level_ = 0;
  int structResult_ = 0;  // the hidden result pointer's variable, or 0
  bool discard_ = false;  // the next Value()'s result is not used
  bool truth_ = false;    // the next Value() decides a jump or a logical operator
  SourceLocation pending_;
  SourceLocation current_;
  bool afterLabel_ = false;
  std::string lastFile_;
  unsigned lastLine_ = 0;
  int lastLevel_ = -1;
};

}  // namespace fend::trees
