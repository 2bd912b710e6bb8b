// The walk over clang's checked syntax tree that writes statement trees.
// clang has already applied the C conversions (each one is a cast node with
// its kind), folded constants at the target's widths and laid out every
// structure; what is left here is spelling each node in the tree language
// and lowering statements to blocks and jumps.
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
#include <clang/Basic/Diagnostic.h>
#include <clang/Basic/SourceManager.h>
#include <clang/Lex/Lexer.h>

#include "fend.h"
#include "fendtarget.h"

namespace fend {
namespace {

using namespace clang;

// Block 30000 is the function's end in the tree language.
constexpr int kReturnBlock = 30000;

std::string Num(int64_t v) {
  return "#" + std::to_string(v);
}

// A power of two, 2^k for k <= 63, as a floating constant: its decimal
// digits, which gen86 reads exactly.
std::string PowerOfTwo(int k) {
  return "#" + std::to_string(uint64_t{1} << k) + ".0";
}

// A finite floating value as a constant tree that gen86 reads and folds
// without rounding, so that the bytes it writes are the value's own:
// gen86 turns decimals into the 80-bit form digit by digit (exact up to
// 2^64) and divides by the power of ten (exact up to 10^27), and its
// folding of a product or quotient by a power of two is exact. So a value
// M * 2^e (M odd) is its exact decimal where that is short enough, else
// M multiplied or divided by powers of two.
std::string FloatConstant(double x) {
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
std::string EscapeSource(const std::string& s) {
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

class Writer {
 public:
  Writer(ASTContext& ctx, DiagnosticsEngine& diags, const Options& opts)
      : ctx_(ctx), diags_(diags), opts_(opts), sm_(ctx.getSourceManager()) {}

  std::string Run(TranslationUnitDecl* tu);

 private:
  // ------------------------------------------------------------ reporting
  void Refuse(SourceLocation loc, const std::string& what) {
    const unsigned id = diags_.getCustomDiagID(DiagnosticsEngine::Error, "%0");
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
  void Declaration(const VarDecl* vd);
  void LocalInit(const Place& p, const Expr* init, QualType t);
  void Condition(const Expr* c, int block, bool when);
  void Switch(const SwitchStmt* s);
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
        Refuse(init->getExprLoc(), "initialiser is not constant");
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

// ----------------------------------------------------------------- places

Place Writer::PlaceOf(const Expr* e) {
  e = e->IgnoreParens();
  // A structure operand of ?: or of a comma is read as a value: its place
  // is the object's.
  if (const auto* c = dyn_cast<ImplicitCastExpr>(e);
      c && e->getType()->isRecordType() &&
      (c->getCastKind() == CK_LValueToRValue || c->getCastKind() == CK_NoOp))
    return PlaceOf(c->getSubExpr());
  const SourceLocation loc = e->getExprLoc();
  if (const auto* d = dyn_cast<DeclRefExpr>(e)) {
    if (const auto* vd = dyn_cast<VarDecl>(d->getDecl())) {
      const std::string type = Letter(vd->getType(), loc);
      auto v = variables_.find(vd);
      if (v != variables_.end()) {
        Place p;
        p.type = type;
        if (vd->getType()->isScalarType()) {
          p.variable = true;
          p.number = v->second;
        } else {
          p.address = "e #" + std::to_string(v->second) + " " + type;
        }
        return p;
      }
      Place p;
      p.type = type;
      p.address = DataLabel(vd);
      return p;
    }
    Refuse(loc, "not an object");
    return Place{};
  }
  if (const auto* u = dyn_cast<UnaryOperator>(e); u && u->getOpcode() == UO_Deref) {
    Place p;
    p.type = Letter(e->getType(), loc);
    p.address = Value(u->getSubExpr());
    return p;
  }
  if (const auto* m = dyn_cast<MemberExpr>(e)) {
    const auto* f = dyn_cast<FieldDecl>(m->getMemberDecl());
    Place p;
    p.type = Letter(e->getType(), loc);
    if (!f) {
      Refuse(loc, "not a member");
      return p;
    }
    const std::string base = m->isArrow() ? Value(m->getBase()) : AddressOf(m->getBase());
    int64_t off = ctx_.getFieldOffset(f) / 8;
    if (f->isBitField()) {
      p.isBitField = true;
      off = FieldUnit(f, p.field);
    }
    p.address = off ? "+ " + base + " " + Num(off) : base;
    return p;
  }
  if (const auto* a = dyn_cast<ArraySubscriptExpr>(e)) {
    Place p;
    p.type = Letter(e->getType(), loc);
    if (IsFarPointer(a->getBase()->getType())) {
      p.address = FarMove("+", Value(a->getBase()), a->getIdx(), Size(e->getType()));
      return p;
    }
    p.address = "+ " + Value(a->getBase()) + " " + Scaled(a->getIdx(), Size(e->getType()));
    return p;
  }
  if (const auto* s = dyn_cast<StringLiteral>(e)) {
    Place p;
    p.type = Letter(e->getType(), loc);
    p.address = StringLabel(s);
    return p;
  }
  if (const auto* c = dyn_cast<CallExpr>(e); c && e->getType()->isRecordType()) {
    // A structure result lives in a temporary of the caller: its address,
    // after the call that fills it, in the place of the call, so that the
    // call keeps its place in the order of evaluation.
    Place p;
    p.type = Letter(e->getType(), loc);
    int temp = 0;
    const std::string call = Call(c, &temp);
    p.address = ", " + call + " e #" + std::to_string(temp) + " " + p.type;
    return p;
  }
  if (const auto* c = dyn_cast<ConditionalOperator>(e); c && e->getType()->isRecordType()) {
    // A structure chosen by a condition: the address of either operand.
    Place p;
    p.type = Letter(e->getType(), loc);
    CheckFarCopy(c->getTrueExpr());
    CheckFarCopy(c->getFalseExpr());
    const std::string cond = Truth(c->getCond());
    const std::string a = AddressOf(c->getTrueExpr());
    const std::string b = AddressOf(c->getFalseExpr());
    p.address = "? " + cond + " " + a + " " + b;
    return p;
  }
  if (const auto* b = dyn_cast<BinaryOperator>(e);
      b && b->getOpcode() == BO_Comma && e->getType()->isRecordType()) {
    Place p;
    p.type = Letter(e->getType(), loc);
    CheckFarCopy(b->getRHS());
    std::string left;
    if (b->getLHS()->HasSideEffects(ctx_)) {
      discard_ = true;
      left = Value(b->getLHS());
    }
    const std::string right = AddressOf(b->getRHS());
    p.address = left.empty() ? right : ", " + left + " " + right;
    return p;
  }
  Refuse(loc, "expression not supported as an object");
  return Place{};
}

std::string Writer::AddressOf(const Expr* e) {
  const Expr* in = e->IgnoreParens();
  if (const auto* d = dyn_cast<DeclRefExpr>(in)) {
    // In far code a function's address takes its segment: the tree of a
    // far address (`G!`), whose label is the function's.
    if (const auto* fd = dyn_cast<FunctionDecl>(d->getDecl()))
      return (opts_.model == 'p' ? "G!" : "X") + ExternalName(fd);
  }
  return PlaceOf(e).Address();
}

// A string literal becomes a numbered static of the file, written once.
std::string Writer::StringLabel(const StringLiteral* s) {
  auto it = strings_.find(s);
  if (it != strings_.end()) return "G" + std::to_string(it->second);
  const int n = ++numbered_;
  strings_[s] = n;
  std::string item = "G" + std::to_string(n) + "{\n";
  const int64_t size = Size(s->getType());
  const unsigned width = s->getCharByteWidth();
  for (int64_t i = 0; i < size; ++i) {
    const int64_t c = i < static_cast<int64_t>(s->getLength())
                          ? static_cast<int64_t>(s->getCodeUnit(i) & 0xFF)
                          : 0;
    if (width != 1) {
      Refuse(s->getBeginLoc(), "wide strings not supported");
      break;
    }
    item += "C " + Num(c) + "\n";
  }
  item += "}";
  items_.push_back(item);
  return "G" + std::to_string(n);
}

// ------------------------------------------------------------ expressions

std::string Writer::Value(const Expr* e) {
  const bool discard = discard_;
  const bool truth = truth_;
  discard_ = truth_ = false;
  e = e->IgnoreParens();
  if (!truth && FloatingCondition(e)) {
    // A floating compare's value: gen86 takes it as a condition.
    truth_ = true;
    return "? " + Value(e) + " #1 #0";
  }
  const SourceLocation loc = e->getExprLoc();
  const QualType t = e->getType();
  if (t->isIntegerType() && !e->HasSideEffects(ctx_)) {
    Expr::EvalResult r;
    if (e->EvaluateAsInt(r, ctx_)) {
      const llvm::APSInt& v = r.Val.getInt();
      const std::string n =
          Num(v.isSigned() ? v.getExtValue() : static_cast<int64_t>(v.getZExtValue()));
      // A long constant carries its size (an argument, a value to store).
      return Size(t) == 4 ? "I4 " + n : n;
    }
  }
  if (t->isPointerType() && e->isNullPointerConstant(ctx_, Expr::NPC_ValueDependentIsNull))
    return Size(t) == 4 ? "I4 #0" : "#0";
  if (IsFloating(t) && !e->HasSideEffects(ctx_)) {
    // A constant at its C type (clang folds at the type's precision); an
    // infinity or a NaN is left to the run time.
    llvm::APFloat f(0.0);
    if (e->EvaluateAsFloat(f, ctx_)) {
      bool lost = false;
      f.convert(llvm::APFloat::IEEEdouble(), llvm::APFloat::rmNearestTiesToEven, &lost);
      const double x = f.convertToDouble();
      if (std::isfinite(x)) return FloatConstant(x);
      if (isa<FloatingLiteral>(e)) {
        Refuse(loc, "floating constant out of range");
        return "#0";
      }
    }
  }
  if (t->isRecordType()) {
    const auto* b = dyn_cast<BinaryOperator>(e);
    if (isa<ConditionalOperator>(e) || (b && b->getOpcode() == BO_Comma)) return PlaceOf(e).Read();
  }
  if (const Expr* target = FieldTarget(e)) return FieldUpdate(e, target, discard);
  if (const auto* c = dyn_cast<CastExpr>(e)) return Cast(c);
  if (const auto* u = dyn_cast<UnaryOperator>(e)) {
    if (IsFloating(t) && u->isIncrementDecrementOp()) return FloatStep(u, discard);
    return Unary(u);
  }
  if (const auto* ca = dyn_cast<CompoundAssignOperator>(e)) {
    discard_ = discard;
    return Compound(ca);
  }
  if (const auto* b = dyn_cast<BinaryOperator>(e)) return Binary(b);
  if (const auto* c = dyn_cast<CallExpr>(e)) {
    if (!t->isRecordType()) return Call(c, nullptr);
    // A structure result that nobody reads still needs its room.
    int temp = 0;
    return discard ? Call(c, &temp) : PlaceOf(e).Read();
  }
  if (const auto* c = dyn_cast<ConditionalOperator>(e)) {
    const std::string cond = Truth(c->getCond());
    const std::string a = Value(c->getTrueExpr());
    const std::string b = Value(c->getFalseExpr());
    return "? " + cond + " " + a + " " + b;
  }
  if (isa<DeclRefExpr>(e) || isa<MemberExpr>(e) || isa<ArraySubscriptExpr>(e)) {
    // An lvalue used as a value without a conversion node: a structure
    // (arguments, assignment sources, results).
    return PlaceOf(e).Read();
  }
  Refuse(loc, "expression not supported");
  return "#0";
}

// A value tested for not zero: C compares it with 0 as an int, so a byte
// is widened first.
std::string Writer::Truth(const Expr* e) {
  const QualType t = e->getType();
  if (t->isIntegerType() && Size(t) == 1) return Convert(Value(e), t, ctx_.IntTy, e->getExprLoc());
  truth_ = true;
  return Value(e);
}

// A chain of one logical operator, x && y && z, is written right-nested,
// `a x a y z`: the value and the order of evaluation are C's, and gen86's
// block stack then holds the same few entries for every length of chain,
// where the left-nested tree C's grammar gives takes three more a term.
std::string Writer::LogicalChain(const BinaryOperator* e) {
  const BinaryOperatorKind op = e->getOpcode();
  std::vector<const Expr*> terms;
  const auto gather = [&](const auto& self, const Expr* x) -> void {
    const auto* b = dyn_cast<BinaryOperator>(x->IgnoreParens());
    // A constant part keeps its own folded value.
    if (b && b->getOpcode() == op && !b->isIntegerConstantExpr(ctx_)) {
      self(self, b->getLHS());
      self(self, b->getRHS());
    } else {
      terms.push_back(x);
    }
  };
  gather(gather, e->getLHS());
  gather(gather, e->getRHS());
  std::string tree;
  for (std::size_t i = 0; i + 1 < terms.size(); ++i)
    tree += (op == BO_LAnd ? "a " : "o ") + Truth(terms[i]) + " ";
  return tree + Truth(terms.back());
}

std::string Writer::Cast(const CastExpr* e) {
  const Expr* sub = e->getSubExpr();
  const SourceLocation loc = e->getExprLoc();
  switch (e->getCastKind()) {
    case CK_LValueToRValue: return PlaceOf(sub).Read();
    case CK_ArrayToPointerDecay:
    case CK_FunctionToPointerDecay: return AddressOf(sub);
    case CK_ToVoid: return Value(sub);
    case CK_NoOp:
      if (isa<ExplicitCastExpr>(e) && IsFloating(e->getType()))
        return Letter(e->getType(), loc) + " " + Value(sub);
      [[fallthrough]];
    case CK_BitCast:
      if (isa<ImplicitCastExpr>(e) && IsFarPointer(sub->getType()) && !IsFarPointer(e->getType())) {
        Refuse(loc, "a far pointer made near without a cast");
        return "#0";
      }
      [[fallthrough]];
    case CK_IntegralCast:
    case CK_NullToPointer:
    case CK_IntegralToPointer:
    case CK_PointerToIntegral: return Convert(Value(sub), sub->getType(), e->getType(), loc);
    case CK_AddressSpaceConversion:
      // A near pointer made far takes DS; a far one made near (a cast)
      // keeps its offset.
      if (IsFarPointer(e->getType())) return FarValue(sub);
      return Convert(Value(sub), sub->getType(), e->getType(), loc);
    case CK_IntegralToFloating:
    case CK_FloatingToIntegral:
    case CK_FloatingCast:
      // A cast to a floating type rounds to it even from its own size (a
      // value in flight is wider).
      if (isa<ExplicitCastExpr>(e) && IsFloating(sub->getType()) && IsFloating(e->getType()))
        return Letter(e->getType(), loc) + " " + Value(sub);
      return Convert(Value(sub), sub->getType(), e->getType(), loc);
    default: Refuse(loc, std::string("conversion not supported: ") + e->getCastKindName());
  }
  return "#0";
}

// A pointer value as a far pointer. clang gives `c ? far : near` the near
// type and makes the far operand near by a plain bit cast: each operand is
// made far on its own instead.
std::string Writer::FarValue(const Expr* e) {
  e = e->IgnoreParens();
  if (IsFarPointer(e->getType())) return Value(e);
  if (const auto* c = dyn_cast<ImplicitCastExpr>(e);
      c && c->getCastKind() == CK_BitCast && IsFarPointer(c->getSubExpr()->getType()))
    return Value(c->getSubExpr());
  if (const auto* c = dyn_cast<ConditionalOperator>(e)) {
    const std::string cond = Truth(c->getCond());
    const std::string a = FarValue(c->getTrueExpr());
    const std::string b = FarValue(c->getFalseExpr());
    return "? " + cond + " " + a + " " + b;
  }
  return "w " + Value(e);
}

std::string Writer::Unary(const UnaryOperator* e) {
  const Expr* sub = e->getSubExpr();
  switch (e->getOpcode()) {
    case UO_Minus: return "n " + Value(sub);
    case UO_Not: return "~ " + Value(sub);
    case UO_LNot: return "! " + Truth(sub);
    case UO_Plus: return Value(sub);
    case UO_AddrOf: return AddressOf(sub);
    case UO_Deref: return PlaceOf(e).Read();
    case UO_PreInc:
    case UO_PreDec:
    case UO_PostInc:
    case UO_PostDec: {
      const QualType t = sub->getType();
      const int64_t step = t->isPointerType() ? PointeeSize(t) : 1;
      const char* form = e->isPrefix() ? "c " : "p ";
      const char* op = e->isIncrementOp() ? "+ " : "- ";
      if (IsFarPointer(t))
        return std::string("' R4 ") + form + op + PlaceOf(sub).Read() + " I4 " + Num(step);
      return form + std::string(op) + PlaceOf(sub).Read() + " " + Num(step);
    }
    default: Refuse(e->getExprLoc(), "operator not supported");
  }
  return "#0";
}

// ++ and -- on a floating object: a statement of its own is the compound
// form; as a value the prefix form is d = d + 1, the postfix one keeps the
// old value in a temporary of the 80-bit form.
std::string Writer::FloatStep(const UnaryOperator* e, bool discard) {
  const Expr* sub = e->getSubExpr();
  const Place p = PlaceOf(sub);
  const std::string op = e->isIncrementOp() ? "+ " : "- ";
  if (discard) return "c " + op + p.Read() + " #1";
  if (sub->HasSideEffects(ctx_)) {
    Refuse(e->getExprLoc(), "increment form not supported");
    return "#0";
  }
  if (e->isPrefix()) return ": " + p.Read() + " " + op + p.Read() + " #1";
  const std::string t = "' #" + std::to_string(Temporary("F10")) + " F10";
  return ", : " + t + " " + p.Read() + " , c " + op + p.Read() + " #1 " + t;
}

// The bit field that an assignment, a compound assignment or an
// increment changes, or null.
const Expr* Writer::FieldTarget(const Expr* e) {
  const Expr* target = nullptr;
  if (const auto* b = dyn_cast<BinaryOperator>(e); b && b->isAssignmentOp()) target = b->getLHS();
  if (const auto* u = dyn_cast<UnaryOperator>(e); u && u->isIncrementDecrementOp())
    target = u->getSubExpr();
  if (!target) return nullptr;
  const auto* m = dyn_cast<MemberExpr>(target->IgnoreParens());
  const auto* f = m ? dyn_cast<FieldDecl>(m->getMemberDecl()) : nullptr;
  return f && f->isBitField() ? target : nullptr;
}

// A change of a bit field: its unit read, the new field bits merged in and
// the unit stored. The unit's address is written more than once: one with
// effects (p++->f) goes through a pointer temporary first. The value of
// the expression, where it is used, is the field read again after the
// store (the stored value at the field's width and signedness), or for
// x++ and x-- the old value kept in a temporary.
std::string Writer::FieldUpdate(const Expr* e, const Expr* target, bool discard) {
  const SourceLocation loc = e->getExprLoc();
  const QualType ft = target->getType();
  std::string before;
  Place p = PlaceOf(target);
  if (target->HasSideEffects(ctx_)) {
    const std::string letter = IsFarObject(ft) || p.address.find("G!") != std::string::npos ||
                                       PointsFar(cast<MemberExpr>(target->IgnoreParens()))
                                   ? "R4"
                                   : "R";
    const std::string t = "' #" + std::to_string(Temporary(letter)) + " " + letter;
    before = ", : " + t + " " + p.address + " ";
    p.address = t;
  }
  // The arithmetic is done at the unit's type, a byte unit's as a word.
  const bool byte = p.field.unitBits == 8;
  const QualType wt = byte ? ctx_.IntTy : ft;
  const std::string wide = p.FieldValue();
  const std::string wl = byte ? "I" : p.type;
  std::string value;
  std::string old;  // the temporary of x++ and x--
  if (const auto* u = dyn_cast<UnaryOperator>(e)) {
    const std::string op = u->isIncrementOp() ? "+ " : "- ";
    const std::string one = wl == "I4" ? " I4 #1" : " #1";
    if (u->isPostfix() && !discard) {
      old = "' #" + std::to_string(Temporary(wl)) + " " + wl;
      before += ", : " + old + " " + wide + " ";
      value = op + old + one;
    } else {
      value = op + wide + one;
    }
  } else if (const auto* c = dyn_cast<CompoundAssignOperator>(e)) {
    const QualType ct = c->getComputationResultType();
    const Expr* r = c->getRHS();
    const bool cu = IsUnsigned(ct);
    std::string letter;
    switch (c->getOpcode()) {
      case BO_AddAssign: letter = "+"; break;
      case BO_SubAssign: letter = "-"; break;
      case BO_MulAssign: letter = "*"; break;
      case BO_DivAssign: letter = cu ? "\\" : "/"; break;
      case BO_RemAssign: letter = cu ? "u" : "%"; break;
      case BO_AndAssign: letter = "&"; break;
      case BO_OrAssign: letter = "|"; break;
      case BO_XorAssign: letter = "^"; break;
      case BO_ShlAssign: letter = "l"; break;
      case BO_ShrAssign: letter = cu ? "r" : "s"; break;
      default: Refuse(loc, "operator not supported"); return "#0";
    }
    const bool shift = c->getOpcode() == BO_ShlAssign || c->getOpcode() == BO_ShrAssign;
    const std::string rhs = shift ? Convert(Value(r), r->getType(), ctx_.IntTy, loc)
                                  : Convert(Value(r), r->getType(), ct, loc);
    value = Convert(letter + " " + Convert(wide, wt, ct, loc) + " " + rhs, ct, wt, loc);
  } else {
    value = FieldOperand(cast<BinaryOperator>(e)->getRHS(), p);
  }
  const std::string store = p.FieldStore(value);
  if (discard) return before + store;
  // A byte unit's field is read as a word and the whole value made a byte:
  // gen86 takes a comma's value as a word.
  const std::string result = old.empty() ? wide : old;
  return (byte ? "C " : "") + before + ", " + store + " " + result;
}

// The value stored into a bit field, at the type FieldStore takes. A
// field of a byte unit takes a word: a value that C narrows to the
// field's byte type is taken before the narrowing (the store keeps the
// field's bits alone either way).
std::string Writer::FieldOperand(const Expr* value, const Place& p) {
  if (p.field.unitBits != 8) return Value(value);
  const Expr* v = value->IgnoreParens();
  if (const auto* c = dyn_cast<ImplicitCastExpr>(v);
      c && c->getCastKind() == CK_IntegralCast && Size(c->getSubExpr()->getType()) == 2)
    return Value(c->getSubExpr());
  return Convert(Value(value), value->getType(), ctx_.IntTy, value->getExprLoc());
}

// Whether a member is reached through a far pointer.
bool Writer::PointsFar(const MemberExpr* m) {
  const Expr* base = m->getBase();
  if (m->isArrow()) return IsFarPointer(base->getType());
  if (IsFarObject(base->getType())) return true;
  if (const auto* inner = dyn_cast<MemberExpr>(base->IgnoreParens())) return PointsFar(inner);
  return false;
}

// a <= b on floating values. The integer spelling, ! [ b a, is true when
// either value is a NaN, where C wants false: it is a < b || a == b, each
// operand evaluated once (the first compare keeps an operand that is not
// a plain read in an 80-bit temporary for the second).
std::string Writer::FloatLessEqual(const Expr* a, const Expr* b) {
  std::string first[2], second[2];
  const Expr* operands[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    const std::string v = Value(operands[i]);
    if (Plain(operands[i])) {
      first[i] = second[i] = v;
      continue;
    }
    second[i] = "' #" + std::to_string(Temporary("F10")) + " F10";
    first[i] = ": " + second[i] + " " + v;
  }
  return "o [ " + first[0] + " " + first[1] + " = " + second[0] + " " + second[1];
}

// Far pointers as the linear addresses the processor forms (segment * 16
// + offset): pointer arithmetic normalises its results, a far data
// item's address does not, so only these compare and subtract whatever
// the form. Each operand is read twice: one that is not a plain read goes
// through a temporary first, assigned in `before` (a comma's left side).
void Writer::FarLinear(const Expr* a, const Expr* b, std::string& before, std::string linear[2]) {
  const Expr* operands[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    std::string v = FarValue(operands[i]);
    if (!Plain(operands[i])) {
      const std::string t = "' #" + std::to_string(Temporary("R4")) + " R4";
      before += ", : " + t + " " + v + " ";
      v = t;
    }
    linear[i] = "+ l r " + v + " #16 #4 & " + v + " I4 #65535";
  }
}

std::string Writer::FarDifference(const Expr* a, const Expr* b) {
  std::string before, linear[2];
  FarLinear(a, b, before, linear);
  const int64_t size = PointeeSize(a->getType());
  std::string d = "- " + linear[0] + " " + linear[1];
  if (size != 1) d = "/ " + d + " I4 " + Num(size);
  return before + Convert(d, ctx_.LongTy, ctx_.getPointerDiffType(), a->getExprLoc());
}

// A compare of pointers where one is far, but with a null pointer (whose
// one form is 0:0).
std::string Writer::FarCompare(const BinaryOperator* e) {
  std::string before, linear[2];
  FarLinear(e->getLHS(), e->getRHS(), before, linear);
  const std::string& a = linear[0];
  const std::string& b = linear[1];
  switch (e->getOpcode()) {
    case BO_EQ: return before + "= " + a + " " + b;
    case BO_NE: return before + "! = " + a + " " + b;
    case BO_LT: return before + "< " + a + " " + b;
    case BO_GT: return before + "< " + b + " " + a;
    case BO_LE: return before + "! < " + b + " " + a;
    default: return before + "! < " + a + " " + b;
  }
}

std::string Writer::Binary(const BinaryOperator* e) {
  const Expr* l = e->getLHS();
  const Expr* r = e->getRHS();
  const QualType lt = l->getType(), rt = r->getType();
  const SourceLocation loc = e->getExprLoc();
  const bool u = IsUnsigned(lt);
  const auto null = [&](const Expr* x) {
    return x->isNullPointerConstant(ctx_, Expr::NPC_ValueDependentIsNull) != Expr::NPCK_NotNull;
  };
  if (e->isComparisonOp() && lt->isPointerType() && rt->isPointerType() &&
      (IsFarPointer(lt) || IsFarPointer(rt)) && !null(l) && !null(r))
    return FarCompare(e);
  switch (e->getOpcode()) {
    case BO_Assign:
      if (lt->isRecordType()) {
        CheckFarCopy(l);
        CheckFarCopy(r);
        const std::string n = Letter(lt, loc);
        return ": @ " + n + " " + AddressOf(l) + " " + Value(r);
      }
      return ": " + PlaceOf(l).Read() + " " + Value(r);
    case BO_Comma: {
      discard_ = true;
      const std::string a = Value(l);
      return ", " + a + " " + Value(r);
    }
    case BO_LAnd:
    case BO_LOr: return LogicalChain(e);
    case BO_EQ: return "= " + Value(l) + " " + Value(r);
    case BO_NE: return "! = " + Value(l) + " " + Value(r);
    case BO_LT: return (u ? "< " : "[ ") + Value(l) + " " + Value(r);
    case BO_GT: return (u ? "< " : "[ ") + Value(r) + " " + Value(l);
    case BO_LE:
      if (IsFloating(lt)) return FloatLessEqual(l, r);
      return (u ? "! < " : "! [ ") + Value(r) + " " + Value(l);
    case BO_GE:
      if (IsFloating(lt)) return FloatLessEqual(r, l);
      return (u ? "! < " : "! [ ") + Value(l) + " " + Value(r);
    case BO_Add:
      if (IsFarPointer(lt)) return FarMove("+", Value(l), r, PointeeSize(lt));
      if (IsFarPointer(rt)) return FarMove("+", Value(r), l, PointeeSize(rt));
      if (lt->isPointerType()) return "+ " + Value(l) + " " + Scaled(r, PointeeSize(lt));
      if (rt->isPointerType()) return "+ " + Value(r) + " " + Scaled(l, PointeeSize(rt));
      return "+ " + Value(l) + " " + Value(r);
    case BO_Sub:
      if (lt->isPointerType() && rt->isPointerType() && (IsFarPointer(lt) || IsFarPointer(rt)))
        return FarDifference(l, r);
      if (IsFarPointer(lt)) return FarMove("-", Value(l), r, PointeeSize(lt));
      if (lt->isPointerType() && rt->isPointerType()) {
        const int64_t size = PointeeSize(lt);
        const std::string d = "- " + Value(l) + " " + Value(r);
        return size == 1 ? d : "/ " + d + " " + Num(size);
      }
      if (lt->isPointerType()) return "- " + Value(l) + " " + Scaled(r, PointeeSize(lt));
      return "- " + Value(l) + " " + Value(r);
    case BO_Mul: return "* " + Value(l) + " " + Value(r);
    case BO_Div: return (u ? "\\ " : "/ ") + Value(l) + " " + Value(r);
    case BO_Rem: return (u ? "u " : "% ") + Value(l) + " " + Value(r);
    case BO_And: return "& " + Value(l) + " " + Value(r);
    case BO_Or: return "| " + Value(l) + " " + Value(r);
    case BO_Xor: return "^ " + Value(l) + " " + Value(r);
    case BO_Shl:
    case BO_Shr: {
      // The count is a word whatever the shifted operand's type.
      const std::string count = Convert(Value(r), rt, ctx_.IntTy, loc);
      const char* op = e->getOpcode() == BO_Shl ? "l " : (u ? "r " : "s ");
      return op + Value(l) + " " + count;
    }
    default: Refuse(loc, "operator not supported");
  }
  return "#0";
}

std::string Writer::Compound(const CompoundAssignOperator* e) {
  const Expr* l = e->getLHS();
  const Expr* r = e->getRHS();
  const QualType lt = l->getType();
  const QualType ct = e->getComputationResultType();
  const SourceLocation loc = e->getExprLoc();
  const BinaryOperatorKind op = e->getOpcode();
  const bool discard = discard_;
  discard_ = false;
  const Place p = PlaceOf(l);
  if (IsFloating(lt) || IsFloating(ct)) {
    const char* letter = op == BO_AddAssign   ? "+"
                         : op == BO_SubAssign ? "-"
                         : op == BO_MulAssign ? "*"
                         : op == BO_DivAssign ? "/"
                                              : nullptr;
    if (!letter) {
      Refuse(loc, "operator not supported");
      return "#0";
    }
    const std::string rhs = Convert(Value(r), r->getType(), ct, loc);
    // gen86 takes the floating compound forms as statements; a value, or
    // an integer object, is d = (T)((CT)d op r), d written twice.
    // gen86's compound form keeps the object's address in a register
    // across the right operand, which a call there does not keep: with a
    // call the object is written twice instead.
    const bool keeps = p.variable || !HasCall(r) || l->HasSideEffects(ctx_);
    if (discard && IsFloating(lt) && keeps)
      return "c " + std::string(letter) + " " + p.Read() + " " + rhs;
    if (l->HasSideEffects(ctx_)) {
      Refuse(loc, "compound assignment form not supported");
      return "#0";
    }
    return ": " + p.Read() + " " +
           Convert(std::string(letter) + " " + Convert(p.Read(), lt, ct, loc) + " " + rhs, ct, lt,
                   loc);
  }
  if (lt->isPointerType()) {
    const char* sign = op == BO_AddAssign ? "+ " : "- ";
    if (IsFarPointer(lt))
      return std::string("' R4 c ") + sign + p.Read() + " " + LongScaled(r, PointeeSize(lt));
    return "c " + std::string(sign) + p.Read() + " " + Scaled(r, PointeeSize(lt));
  }
  const bool cu = IsUnsigned(ct);
  std::string letter;
  switch (op) {
    case BO_AddAssign: letter = "+"; break;
    case BO_SubAssign: letter = "-"; break;
    case BO_MulAssign: letter = "*"; break;
    case BO_DivAssign: letter = cu ? "\\" : "/"; break;
    case BO_RemAssign: letter = cu ? "u" : "%"; break;
    case BO_AndAssign: letter = "&"; break;
    case BO_OrAssign: letter = "|"; break;
    case BO_XorAssign: letter = "^"; break;
    case BO_ShlAssign: letter = "l"; break;
    case BO_ShrAssign: letter = IsUnsigned(lt) ? "r" : "s"; break;
    default: Refuse(loc, "operator not supported"); return "#0";
  }
  const bool shift = op == BO_ShlAssign || op == BO_ShrAssign;
  const QualType rt = r->getType();
  std::string rhs = Value(r);
  // The operation at the object's own width gives the C result when the
  // widths agree, and for the operators whose low bits do not depend on
  // the high ones.
  const bool lowBits = op == BO_AddAssign || op == BO_SubAssign || op == BO_MulAssign ||
                       op == BO_AndAssign || op == BO_OrAssign || op == BO_XorAssign ||
                       op == BO_ShlAssign;
  const bool sameWidth = Size(lt) == Size(ct) && IsUnsigned(lt) == cu;
  // A shift of the object's own width by the same count is the C result
  // too: a byte shifted right keeps the sign or zero bits it would have
  // had as a word.
  if (shift) return "c " + letter + " " + p.Read() + " " + Convert(rhs, rt, ctx_.IntTy, loc);
  if (sameWidth || lowBits) return "c " + letter + " " + p.Read() + " " + Convert(rhs, rt, lt, loc);
  // Otherwise at the computation type, then back: d = (T)((CT)d op r).
  if (l->HasSideEffects(ctx_)) {
    Refuse(loc, "compound assignment form not supported");
    return "#0";
  }
  rhs = Convert(rhs, rt, ct, loc);
  const std::string wide = Convert(p.Read(), lt, ct, loc);
  return ": " + p.Read() + " " + Convert(letter + " " + wide + " " + rhs, ct, lt, loc);
}

// A call as a tree. A structure result goes to a new temporary of the
// caller, whose address is the hidden first argument: the call is then a
// statement tree (type V) and `resultTemp` gets the temporary.
std::string Writer::Call(const CallExpr* e, int* resultTemp) {
  const SourceLocation loc = e->getExprLoc();
  const Expr* callee = e->getCallee()->IgnoreParens();
  std::string target;
  const FunctionType* ft = nullptr;
  QualType calleeType = e->getCallee()->getType();
  if (const auto* pt = calleeType->getAs<PointerType>())
    ft = pt->getPointeeType()->getAs<FunctionType>();
  const auto* direct = dyn_cast<DeclRefExpr>(e->getCallee()->IgnoreParenImpCasts());
  if (direct && isa<FunctionDecl>(direct->getDecl())) {
    target = "X" + ExternalName(cast<FunctionDecl>(direct->getDecl()));
  } else {
    target = Value(callee);
  }
  if (!ft) {
    Refuse(loc, "call not supported");
    return "#0";
  }
  const auto* proto = dyn_cast<FunctionProtoType>(ft);
  const std::string kind = proto && !proto->isVariadic() ? "F" : "V";
  const QualType ret = ft->getReturnType();
  std::string args;
  int temp = 0;
  if (ret->isRecordType()) {
    const std::string n = Letter(ret, loc);
    temp = Temporary(n);
    args += " e #" + std::to_string(temp) + " " + n;
  }
  for (const Expr* a : e->arguments()) {
    // A floating argument carries its size as a conversion to its type
    // (clang has converted it to the parameter's type or promoted it).
    if (IsFloating(a->getType())) args += " " + Letter(a->getType(), loc);
    CheckFarCopy(a);
    args += " " + Value(a);
  }
  if (resultTemp) *resultTemp = temp;
  return "( " + kind + " " + (temp ? "V" : Letter(ret, loc)) + " " + target + args + " )";
}

// ------------------------------------------------------------- statements

void Writer::Condition(const Expr* c, int block, bool when) {
  const std::string v = Truth(c);
  Line("j #" + std::to_string(block) + (when ? " " : " ! ") + v);
}

void Writer::Statement(const Stmt* s) {
  if (!s) return;
  if (!isa<CompoundStmt>(s) && !isa<LabelStmt>(s) && !isa<CaseStmt>(s) && !isa<DefaultStmt>(s) &&
      !isa<NullStmt>(s))
    pending_ = s->getBeginLoc();
  if (const auto* c = dyn_cast<CompoundStmt>(s)) {
    ++level_;
    for (const Stmt* x : c->body()) Statement(x);
    --level_;
    // A nested block's end is marked at once with the outer level on the
    // line last written: code that closes the block without a line of its
    // own (a loop's jump back) then reads at the outer level, and a block
    // that follows directly reads as a new block, not as more of this one.
    // The record makes no line of its own in the map (its line goes on, or
    // the next line starts at its address). The function's body is left
    // alone: its closing code still belongs to its locals.
    pending_ = SourceLocation();  // a statement of the block without code
    if (level_ >= 1 && current_.isValid()) {
      const std::string d = Directive(current_, false);
      if (!d.empty()) body_.push_back(d);
    }
    return;
  }
  if (const auto* d = dyn_cast<DeclStmt>(s)) {
    for (const Decl* x : d->decls()) {
      if (const auto* vd = dyn_cast<VarDecl>(x)) Declaration(vd);
    }
    // Declarations without code leave no line directive behind: a line
    // record of theirs would stand at the next statement's address, and the
    // debugger would show the declaration as the line it stops on.
    pending_ = SourceLocation();
    return;
  }
  if (const auto* e = dyn_cast<Expr>(s)) {
    // An expression without effects writes nothing (so no line can start
    // with a token of another item).
    if (!e->HasSideEffects(ctx_)) {
      Value(e);  // still checked for refused forms
      return;
    }
    // A conversion whose value is dropped has no effect.
    const Expr* x = e->IgnoreParens();
    while (const auto* c = dyn_cast<CastExpr>(x)) {
      const CastKind k = c->getCastKind();
      if (k != CK_ToVoid && k != CK_NoOp && k != CK_IntegralCast && k != CK_BitCast &&
          k != CK_FloatingCast && k != CK_IntegralToFloating && k != CK_FloatingToIntegral)
        break;
      x = c->getSubExpr()->IgnoreParens();
    }
    discard_ = true;
    const std::string v = Value(x);
    if (!v.empty() && std::string("DG$}").find(v[0]) != std::string::npos) return;
    Line(v);
    return;
  }
  if (const auto* i = dyn_cast<IfStmt>(s)) {
    const int elseBlock = NewBlock();
    Condition(i->getCond(), elseBlock, false);
    Statement(i->getThen());
    if (i->getElse()) {
      const int end = NewBlock();
      Jump(end);
      Label(elseBlock);
      Statement(i->getElse());
      Label(end);
    } else {
      Label(elseBlock);
    }
    return;
  }
  if (const auto* w = dyn_cast<WhileStmt>(s)) {
    const int top = NewBlock(), end = NewBlock();
    Label(top);
    pending_ = w->getBeginLoc();
    Condition(w->getCond(), end, false);
    breakTo_.push_back(end);
    continueTo_.push_back(top);
    Statement(w->getBody());
    breakTo_.pop_back();
    continueTo_.pop_back();
    Jump(top);
    Label(end);
    return;
  }
  if (const auto* d = dyn_cast<DoStmt>(s)) {
    const int top = NewBlock(), next = NewBlock(), end = NewBlock();
    Label(top);
    breakTo_.push_back(end);
    continueTo_.push_back(next);
    Statement(d->getBody());
    breakTo_.pop_back();
    continueTo_.pop_back();
    Label(next);
    pending_ = d->getCond()->getBeginLoc();
    Condition(d->getCond(), top, true);
    Label(end);
    return;
  }
  if (const auto* f = dyn_cast<ForStmt>(s)) {
    const int top = NewBlock(), next = NewBlock(), end = NewBlock();
    if (f->getInit()) Statement(f->getInit());
    Label(top);
    if (f->getCond()) {
      pending_ = f->getCond()->getBeginLoc();
      Condition(f->getCond(), end, false);
    }
    breakTo_.push_back(end);
    continueTo_.push_back(next);
    Statement(f->getBody());
    breakTo_.pop_back();
    continueTo_.pop_back();
    Label(next);
    if (f->getInc()) Statement(f->getInc());
    Jump(top);
    Label(end);
    return;
  }
  if (isa<BreakStmt>(s)) {
    if (!breakTo_.empty()) Jump(breakTo_.back());
    return;
  }
  if (isa<ContinueStmt>(s)) {
    if (!continueTo_.empty()) Jump(continueTo_.back());
    return;
  }
  if (const auto* r = dyn_cast<ReturnStmt>(s)) {
    const Expr* v = r->getRetValue();
    if (!v) {
      Jump(kReturnBlock);
      return;
    }
    if (structResult_) {
      CheckFarCopy(v);
      const std::string n = Letter(v->getType(), v->getExprLoc());
      Line(": @ " + n + " ' #" + std::to_string(structResult_) + " R " + Value(v));
      Jump(kReturnBlock);
      return;
    }
    const std::string tree = Value(v);
    Line("v " + Letter(v->getType(), v->getExprLoc()) + " " + tree);
    return;
  }
  if (const auto* g = dyn_cast<GotoStmt>(s)) {
    Jump(LabelBlock(g->getLabel()));
    return;
  }
  if (const auto* l = dyn_cast<LabelStmt>(s)) {
    Label(LabelBlock(l->getDecl()));
    Statement(l->getSubStmt());
    return;
  }
  if (const auto* sw = dyn_cast<SwitchStmt>(s)) {
    Switch(sw);
    return;
  }
  if (const auto* c = dyn_cast<SwitchCase>(s)) {
    if (!switches_.empty()) {
      auto it = switches_.back()->blocks.find(c);
      if (it != switches_.back()->blocks.end()) Label(it->second);
    }
    Statement(c->getSubStmt());
    return;
  }
  if (isa<NullStmt>(s)) return;
  if (const auto* a = dyn_cast<GCCAsmStmt>(s)) {
    if (a->getNumOutputs() || a->getNumInputs()) {
      Refuse(a->getBeginLoc(), "asm operands not supported");
      return;
    }
    std::string text;
    for (char ch : a->getAsmString()->getString()) {
      if (ch == '\n')
        text += "\\n";
      else
        text += ch;
    }
    Line("\"" + text + "\"");
    return;
  }
  Refuse(s->getBeginLoc(), "statement not supported");
}

// Every case label of a switch, in the body's order, nested switches left
// to their own.
static void CollectCases(const Stmt* s, std::vector<const SwitchCase*>& out) {
  if (!s || isa<SwitchStmt>(s)) return;
  if (const auto* c = dyn_cast<SwitchCase>(s)) out.push_back(c);
  for (const Stmt* child : s->children()) CollectCases(child, out);
}

void Writer::Switch(const SwitchStmt* s) {
  const Expr* cond = s->getCond();
  const QualType t = cond->getType();
  const std::string letter = Letter(t, cond->getExprLoc());
  const int v = ++variables;
  Line("d #" + std::to_string(v) + " " + letter);
  Line(": ' #" + std::to_string(v) + " " + letter + " " + Value(cond));
  SwitchCases cases;
  std::vector<const SwitchCase*> found;
  CollectCases(s->getBody(), found);
  const int end = NewBlock();
  for (const SwitchCase* c : found) {
    const int block = NewBlock();
    cases.blocks[c] = block;
    if (const auto* cs = dyn_cast<CaseStmt>(c)) {
      const int64_t k = cs->getLHS()->EvaluateKnownConstInt(ctx_).getExtValue();
      Line("j #" + std::to_string(block) + " = ' #" + std::to_string(v) + " " + letter + " " +
           Num(k));
    } else {
      cases.defaultBlock = block;
    }
  }
  Jump(cases.defaultBlock ? cases.defaultBlock : end);
  switches_.push_back(&cases);
  breakTo_.push_back(end);
  Statement(s->getBody());
  breakTo_.pop_back();
  switches_.pop_back();
  Label(end);
}

void Writer::Declaration(const VarDecl* vd) {
  const SourceLocation loc = vd->getLocation();
  const QualType t = vd->getType();
  if (vd->hasExternalStorage()) return;  // refers to a global of the file
  if (vd->isStaticLocal()) {
    CheckFarAfterBody(vd);
    const int n = ++numbered_;
    statics_[vd] = n;
    const std::string debug =
        VariableDebug(vd->getName().str(), t, LineOf(loc), level_, functionName_);
    if (vd->hasInit()) {
      Line(DataItem(DataLabel(vd), false, vd, debug));
    } else if (IsFarObject(t)) {
      body_.push_back(DataItem(DataLabel(vd), false, vd, debug));  // no code
    } else {
      body_.push_back("k #" + std::to_string(n) + " " + Letter(t, loc) + debug);  // no code
    }
    return;
  }
  const int v = ++variables;
  variables_[vd] = v;
  const std::string letter = Letter(t, loc);
  const std::string item =
      "d #" + std::to_string(v) + " " + letter +
      VariableDebug(vd->getName().str(), t, LineOf(loc), level_, functionName_);
  const Expr* init = vd->getInit();
  if (!init) {
    // No code: the declaration takes no line directive (see Statement).
    body_.push_back(item);
    return;
  }
  Line(item);
  Place p;
  if (t->isScalarType()) {
    p.variable = true;
    p.number = v;
  } else {
    p.address = "e #" + std::to_string(v) + " " + letter;
  }
  p.type = letter;
  LocalInit(p, init, t);
}

// An automatic's initialiser: scalars and structure copies directly, lists
// member by member (the rest of an aggregate is zero).
void Writer::LocalInit(const Place& p, const Expr* init, QualType t) {
  const SourceLocation loc = init->getExprLoc();
  init = init->IgnoreParens();
  if (t->isScalarType()) {
    if (const auto* list = dyn_cast<InitListExpr>(init)) {
      if (list->getNumInits() == 0) {
        Line(": " + p.Read() + " #0");
        return;
      }
      init = list->getInit(0);
    }
    Line(": " + p.Read() + " " + Value(init));
    return;
  }
  const auto* list = dyn_cast<InitListExpr>(init);
  const std::string base = p.Address();
  auto at = [&](int64_t off) { return off ? "+ " + base + " " + Num(off) : base; };
  if (!list) {
    if (const auto* s = dyn_cast<StringLiteral>(init)) {
      const int64_t size = Size(t);
      for (int64_t i = 0; i < size; ++i) {
        const int64_t c = i < static_cast<int64_t>(s->getLength())
                              ? static_cast<int64_t>(s->getCodeUnit(i) & 0xFF)
                              : 0;
        Line(": @ C " + at(i) + " " + Num(c));
      }
      return;
    }
    // A structure from a structure value.
    CheckFarCopy(init);
    const std::string n = Letter(t, loc);
    Line(": @ " + n + " " + base + " " + Value(init));
    return;
  }
  // Zero the whole object first when the list leaves parts out.
  auto element = [&](const Expr* e, QualType et, int64_t off) {
    Place sub;
    sub.type = Letter(et, loc);
    sub.address = at(off);
    LocalInit(sub, e, et);
  };
  if (const ArrayType* a = ctx_.getAsArrayType(t)) {
    const QualType et = a->getElementType();
    const int64_t es = Size(et);
    const int64_t count = es ? Size(t) / es : 0;
    for (int64_t i = 0; i < count; ++i) {
      const Expr* e = i < list->getNumInits() ? list->getInit(i) : list->getArrayFiller();
      if (!e || isa<ImplicitValueInitExpr>(e)) {
        for (int64_t b = 0; b < es; ++b) Line(": @ C " + at(i * es + b) + " #0");
        continue;
      }
      element(e, et, i * es);
    }
    return;
  }
  if (const RecordType* r = t->getAs<RecordType>()) {
    const RecordDecl* rd = r->getDecl();
    const ASTRecordLayout& layout = ctx_.getASTRecordLayout(rd);
    unsigned i = 0;
    for (const FieldDecl* f : rd->fields()) {
      if (f->isUnnamedBitfield()) continue;  // takes no initialiser
      const int64_t off = layout.getFieldOffset(f->getFieldIndex()) / 8;
      const Expr* e = i < list->getNumInits() ? list->getInit(i) : nullptr;
      if (rd->isUnion()) {
        if (const FieldDecl* uf = list->getInitializedFieldInUnion()) f = uf;
        e = list->getNumInits() ? list->getInit(0) : nullptr;
      }
      if (f->isBitField()) {
        Place field;
        field.isBitField = true;
        field.type = Letter(f->getType(), loc);
        field.address = at(FieldUnit(f, field.field));
        const bool zero = !e || isa<ImplicitValueInitExpr>(e);
        Line(field.FieldStore(zero ? (field.type == "I4" ? "I4 #0" : "#0")
                                   : FieldOperand(e, field)));
      } else if (!e || isa<ImplicitValueInitExpr>(e)) {
        const int64_t fs = Size(f->getType());
        for (int64_t b = 0; b < fs; ++b) Line(": @ C " + at(off + b) + " #0");
      } else {
        element(e, f->getType(), off);
      }
      ++i;
      if (rd->isUnion()) break;
    }
  }
}

// ------------------------------------------------------------- top level

void Writer::Function(const FunctionDecl* fd) {
  const SourceLocation loc = fd->getLocation();
  body_.clear();
  variables_.clear();
  labels_.clear();
  variables = 0;
  blocks_ = 0;
  structResult_ = 0;
  current_ = SourceLocation();
  afterLabel_ = false;
  functionName_ = fd->getName().str();
  const QualType ret = fd->getReturnType();
  // A definition with an identifier list has no prototype of its own (clang
  // still gives it a prototype type): its callers push every argument, so
  // it takes them all from the stack, unless a prototype was declared.
  const auto* proto = fd->getType()->getAs<FunctionProtoType>();
  bool written = false;
  for (const FunctionDecl* r : fd->redecls()) written |= r->hasWrittenPrototype();
  const bool fixed = proto && !proto->isVariadic() && written;
  level_ = 0;
  const std::string directive = Directive(loc, false);
  bool usesAsm = false;
  std::vector<const Stmt*> work{fd->getBody()};
  while (!work.empty()) {
    const Stmt* s = work.back();
    work.pop_back();
    if (!s) continue;
    if (isa<AsmStmt>(s)) usesAsm = true;
    for (const Stmt* c : s->children()) work.push_back(c);
  }
  std::string header = std::string(fd->isExternallyVisible() ? "+" : "") + "X" +
                       fd->getName().str() + " " + (fixed ? "F" : "V") + " " +
                       (usesAsm ? "I" : "N") + " " +
                       (ret->isRecordType() ? std::string("V") : Letter(ret, loc));
  if (opts_.symbols) header += " @@" + functionName_ + "@" + EscapeSource(mainSource_);
  std::vector<std::string> params;
  if (ret->isRecordType()) {
    Letter(ret, loc);
    structResult_ = ++variables;
    params.push_back("d #" + std::to_string(structResult_) + " R");
  }
  level_ = 1;
  std::vector<std::pair<int, const ParmVarDecl*>> promoted;
  for (const ParmVarDecl* p : fd->parameters()) {
    const int v = ++variables;
    variables_[p] = v;
    std::string letter = Letter(p->getType(), p->getLocation());
    // Without a prototype the callers pass a float as a double: it arrives
    // as one and is narrowed into a local of its own.
    if (!written && IsFloating(p->getType()) && Size(p->getType()) == 4) {
      letter = Letter(ctx_.DoubleTy, p->getLocation());
      promoted.emplace_back(v, p);
    }
    params.push_back("d #" + std::to_string(v) + " " + letter +
                     VariableDebug(p->getName().str(), p->getType(), LineOf(p->getLocation()),
                                   level_, functionName_));
  }
  level_ = 0;
  for (const auto& [v, p] : promoted) {
    const int local = ++variables;
    variables_[p] = local;
    Line("d #" + std::to_string(local) + " F");
    Line(": ' #" + std::to_string(local) + " F F ' #" + std::to_string(v) + " F8");
  }
  Statement(fd->getBody());
  std::string text;
  for (const std::string& d : debugLines_) text += d + "\n";
  debugLines_.clear();
  if (!directive.empty()) text += directive + "\n";
  text += header + "\n";
  for (const std::string& p : params) text += p + "\n";
  text += "{\n";
  for (const std::string& b : body_) text += b + "\n";
  text += "}";
  items_.push_back(text);
}

// A data item: size code alone for a variable without initialiser, else
// the initialiser lines by the type's layout.
std::string Writer::DataItem(const std::string& label, bool isPublic, const VarDecl* vd,
                             const std::string& debug) {
  const QualType t = vd->getType();
  const SourceLocation loc = vd->getLocation();
  const std::string prefix = std::string(isPublic ? "+" : "") + label;
  if (!vd->hasInit()) return prefix + " " + Letter(t, loc) + debug;
  Letter(t, loc);
  std::vector<std::string> lines;
  int64_t at = 0;
  InitData(vd->getInit(), t, lines, at);
  Pad(lines, at, Size(t));
  std::string text = prefix + "{\n";
  for (const std::string& l : lines) text += l + "\n";
  return text + "}" + debug;
}

// A static initialiser by the object's layout: lists element by element
// (clang has put each in its place and marked what is left out), strings
// byte by byte, scalars as clang's constant value.
void Writer::InitData(const Expr* e, QualType t, std::vector<std::string>& lines, int64_t& at) {
  const int64_t start = at;
  const SourceLocation loc = e->getExprLoc();
  t = t.getCanonicalType();
  e = e->IgnoreParens();
  if (isa<ImplicitValueInitExpr>(e)) {
    Pad(lines, at, start + Size(t));
    return;
  }
  if (const auto* s = dyn_cast<StringLiteral>(e); s && t->isArrayType()) {
    const int64_t size = Size(t);
    for (int64_t i = 0; i < size; ++i) {
      const int64_t c = i < static_cast<int64_t>(s->getLength())
                            ? static_cast<int64_t>(s->getCodeUnit(i) & 0xFF)
                            : 0;
      lines.push_back("C " + Num(c));
    }
    at += size;
    return;
  }
  if (const auto* list = dyn_cast<InitListExpr>(e)) {
    if (t->isScalarType()) {
      if (list->getNumInits()) InitData(list->getInit(0), t, lines, at);
      Pad(lines, at, start + Size(t));
      return;
    }
    if (const ArrayType* a = ctx_.getAsArrayType(t)) {
      const QualType et = a->getElementType();
      const int64_t es = Size(et);
      const int64_t count = es ? Size(t) / es : 0;
      for (int64_t i = 0; i < count; ++i) {
        Pad(lines, at, start + i * es);
        const Expr* x = i < list->getNumInits() ? list->getInit(i) : list->getArrayFiller();
        if (x) InitData(x, et, lines, at);
      }
      Pad(lines, at, start + Size(t));
      return;
    }
    if (const RecordType* r = t->getAs<RecordType>()) {
      const RecordDecl* rd = r->getDecl();
      const ASTRecordLayout& layout = ctx_.getASTRecordLayout(rd);
      if (rd->isUnion()) {
        const FieldDecl* f = list->getInitializedFieldInUnion();
        if (f && f->isBitField() && list->getNumInits()) {
          FieldUnits units;
          AddFieldValue(units, f, list->getInit(0), nullptr);
          WriteUnits(units, lines, at, start);
        } else if (f && list->getNumInits()) {
          InitData(list->getInit(0), f->getType(), lines, at);
        }
      } else {
        unsigned i = 0;
        FieldUnits units;
        for (const FieldDecl* f : rd->fields()) {
          if (f->isUnnamedBitfield()) continue;  // takes no initialiser
          if (f->isBitField()) {
            AddFieldValue(units, f, i < list->getNumInits() ? list->getInit(i) : nullptr, nullptr);
            ++i;
            continue;
          }
          WriteUnits(units, lines, at, start);
          Pad(lines, at,
              start + static_cast<int64_t>(layout.getFieldOffset(f->getFieldIndex()) / 8));
          if (i < list->getNumInits()) InitData(list->getInit(i), f->getType(), lines, at);
          ++i;
        }
        WriteUnits(units, lines, at, start);
      }
      Pad(lines, at, start + Size(t));
      return;
    }
  }
  Expr::EvalResult r;
  if (!e->EvaluateAsRValue(r, ctx_) || r.HasSideEffects) {
    Refuse(loc, "initialiser is not constant");
    return;
  }
  Initialiser(r.Val, t, loc, lines, at);
}

void Writer::Initialiser(const APValue& v, QualType t, SourceLocation loc,
                         std::vector<std::string>& lines, int64_t& at) {
  const int64_t start = at;
  t = t.getCanonicalType();
  if (v.isInt()) {
    const llvm::APSInt& i = v.getInt();
    const int64_t n = i.isSigned() ? i.getExtValue() : static_cast<int64_t>(i.getZExtValue());
    lines.push_back(Letter(t, loc) + " " + Num(n));
    at += Size(t);
    return;
  }
  if (v.isFloat()) {
    llvm::APFloat f = v.getFloat();
    bool lost = false;
    f.convert(llvm::APFloat::IEEEdouble(), llvm::APFloat::rmNearestTiesToEven, &lost);
    const double x = f.convertToDouble();
    if (!std::isfinite(x)) {
      Refuse(loc, "floating constant out of range");
      return;
    }
    if (std::fpclassify(x) == FP_SUBNORMAL || (Size(t) == 4 && x != 0 && std::fabs(x) < 0x1p-126)) {
      // gen86 writes a constant below the least normal value of its type as
      // zero: a denormal goes in as its bits (low long first).
      uint64_t bits = 0;
      if (Size(t) == 4) {
        const float fx = static_cast<float>(x);
        uint32_t b32 = 0;
        std::memcpy(&b32, &fx, 4);
        bits = b32;
      } else {
        std::memcpy(&bits, &x, 8);
      }
      for (int64_t i = 0; i < Size(t); i += 4)
        lines.push_back("I4 " + Num(static_cast<int32_t>(static_cast<uint32_t>(bits >> (8 * i)))));
    } else {
      lines.push_back(Letter(t, loc) + " " + FloatConstant(x));
    }
    at += Size(t);
    return;
  }
  if (v.isLValue()) {
    const APValue::LValueBase base = v.getLValueBase();
    const int64_t off = v.getLValueOffset().getQuantity();
    std::string label;
    if (const ValueDecl* d = base.dyn_cast<const ValueDecl*>()) {
      if (const auto* fd = dyn_cast<FunctionDecl>(d)) {
        label = "X" + ExternalName(fd);
      } else if (const auto* vd = dyn_cast<VarDecl>(d)) {
        label = DataLabel(vd);
      }
    } else if (const Expr* e = base.dyn_cast<const Expr*>()) {
      if (const auto* s = dyn_cast<StringLiteral>(e)) label = StringLabel(s);
    }
    // A far pointer takes the label's segment too.
    const std::string size = Size(t) == 4 ? "I4 " : "I ";
    if (label.empty()) {
      if (base) {
        Refuse(loc, "initialiser address not supported");
        return;
      }
      lines.push_back(size + Num(off));
    } else {
      lines.push_back(size + (off ? "+ " + label + " " + Num(off) : label));
    }
    at += Size(t);
    return;
  }
  if (v.isArray()) {
    const ArrayType* a = ctx_.getAsArrayType(t);
    const QualType et = a->getElementType();
    const int64_t es = Size(et);
    const unsigned n = v.getArraySize();
    for (unsigned i = 0; i < n; ++i) {
      Pad(lines, at, start + i * es);
      const APValue& e =
          i < v.getArrayInitializedElts() ? v.getArrayInitializedElt(i) : v.getArrayFiller();
      Initialiser(e, et, loc, lines, at);
    }
    return;
  }
  if (v.isStruct()) {
    const RecordDecl* rd = t->getAs<RecordType>()->getDecl();
    const ASTRecordLayout& layout = ctx_.getASTRecordLayout(rd);
    unsigned i = 0;
    FieldUnits units;
    for (const FieldDecl* f : rd->fields()) {
      const APValue& fv = v.getStructField(i++);
      if (f->isBitField()) {
        AddFieldValue(units, f, nullptr, &fv);
        continue;
      }
      WriteUnits(units, lines, at, start);
      Pad(lines, at, start + static_cast<int64_t>(layout.getFieldOffset(f->getFieldIndex()) / 8));
      Initialiser(fv, f->getType(), loc, lines, at);
    }
    WriteUnits(units, lines, at, start);
    return;
  }
  if (v.isUnion()) {
    if (const FieldDecl* f = v.getUnionField()) {
      if (f->isBitField()) {
        FieldUnits units;
        AddFieldValue(units, f, nullptr, &v.getUnionValue());
        WriteUnits(units, lines, at, start);
      } else {
        Initialiser(v.getUnionValue(), f->getType(), loc, lines, at);
      }
    }
    return;
  }
  if (v.isAbsent() || v.isIndeterminate()) return;
  Refuse(loc, "initialiser not supported");
}

void Writer::Global(const VarDecl* vd) {
  const SourceLocation loc = vd->getLocation();
  const std::string directive = Directive(loc, false);
  const bool isPublic = vd->isExternallyVisible();
  const std::string debug =
      opts_.symbols ? VariableDebug(vd->getName().str(), vd->getType(), LineOf(loc), 0, "") : "";
  used_.insert(vd->getCanonicalDecl());
  CheckFarAfterBody(vd);
  const std::string item = DataItem(DataLabel(vd), isPublic, vd, debug);
  std::string text;
  for (const std::string& d : debugLines_) text += d + "\n";
  debugLines_.clear();
  if (!directive.empty()) text += directive + "\n";
  items_.push_back(text + item);
}

std::string Writer::Run(TranslationUnitDecl* tu) {
  const FileID main = sm_.getMainFileID();
  // The source the preprocessor's first marker names.
  const PresumedLoc first = sm_.getPresumedLoc(sm_.getLocForStartOfFile(main));
  std::set<const Decl*> defined;
  for (const Decl* d : tu->decls()) {
    if (const auto* fd = dyn_cast<FunctionDecl>(d)) {
      if (fd->doesThisDeclarationHaveABody()) {
        if (mainSource_.empty()) mainSource_ = sm_.getPresumedLoc(fd->getLocation()).getFilename();
        defined.insert(fd->getCanonicalDecl());
      }
    } else if (const auto* vd = dyn_cast<VarDecl>(d)) {
      if (vd->isThisDeclarationADefinition() != VarDecl::DeclarationOnly) {
        if (mainSource_.empty()) mainSource_ = sm_.getPresumedLoc(vd->getLocation()).getFilename();
        defined.insert(vd->getCanonicalDecl());
      }
    }
  }
  if (mainSource_.empty() && first.isValid()) mainSource_ = first.getFilename();
  lastFile_ = mainSource_;
  lastLine_ = 1;
  lastLevel_ = 0;
  std::set<const VarDecl*> written;
  for (const Decl* d : tu->decls()) {
    if (const auto* fd = dyn_cast<FunctionDecl>(d)) {
      if (fd->doesThisDeclarationHaveABody()) Function(fd);
      continue;
    }
    const auto* vd = dyn_cast<VarDecl>(d);
    if (!vd) {
      if (const auto* td = dyn_cast<TypedefNameDecl>(d))
        Letter(td->getUnderlyingType(), td->getLocation());
      continue;
    }
    // A file-scope variable is written once: at its definition with an
    // initialiser, else at its first tentative definition.
    const VarDecl* def = vd->getDefinition();
    if (!def) def = vd->getActingDefinition();
    if (!def || written.count(vd->getCanonicalDecl())) continue;
    if (def != vd) continue;
    written.insert(vd->getCanonicalDecl());
    Global(vd);
  }
  std::string out;
  {
    const std::string file = mainSource_;
    out += opts_.symbols ? "$1 \"" + file + "\" 0\n" : "$1 " + file + "\n";
  }
  for (const Decl* d : used_) {
    if (defined.count(d)) continue;
    const auto* nd = cast<NamedDecl>(d);
    const auto* vd = dyn_cast<VarDecl>(nd);
    out += std::string("-") + (vd ? (IsFarObject(vd->getType()) ? "G!" : "G") : "X") +
           nd->getName().str() + "\n";
  }
  for (const std::string& item : items_) out += item + "\n";
  return out;
}

}  // namespace

std::string WriteTrees(clang::ASTContext& ctx, clang::DiagnosticsEngine& diags,
                       clang::TranslationUnitDecl* tu, const Options& opts) {
  Writer w(ctx, diags, opts);
  return w.Run(tu);
}

}  // namespace fend
