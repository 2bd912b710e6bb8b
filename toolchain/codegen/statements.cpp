// The trees this version of the code generator selects code for by hand:
// initialiser trees of data items (constant expressions folded at 32
// bits, addresses of names, floating constants) and the frame trees of a
// function (header, inline assembler text, end). The table-driven
// instruction selector takes over these trees with the rest of the
// statement language of TREES.md.
#include <cstdio>

#include "diag.h"
#include "extended.h"
#include "fold.h"
#include "pass.h"

namespace gen86 {

namespace {

// The kind field tells which other fields count. Code that changes the kind in place may leave old
// data in the rest, so test kind before using i, f or symbol.
struct Value {
  enum Kind { kInt, kFloat, kAddress } kind = kInt;
  std::uint32_t i = 0;
  Extended f;
  std::string symbol;  // kAddress: label, with i as the byte offset
};

// Evaluates a prefix-coded tree by recursive descent: a successful Read consumes exactly one
// subtree, so operands are fetched simply by calling Read again. There are two ways to fail: false
// after a reported diagnostic, or GenError, which does not return, for a tree with no matching
// rule.
class ConstReader {
 public:
  explicit ConstReader(TokenReader& t) : t_(t) {}
  // false: the tree is not constant ("non-constant expression" reported)
  bool Read(Value* v) {
    Token k = t_.Next();
    switch (k.cls) {
      case '#': v->kind = Value::kInt; v->i = k.value; return true;
      case '$': v->kind = Value::kFloat; v->f = k.constant; return true;
      case 'G':
      case 'Z': v->kind = Value::kAddress; v->symbol = k.text; v->i = 0; return true;
      // The operands of the refused node stay unread, and each caller up the recursion passes the
      // false on at once.
      case '\'': case 'e': case '@': case '(':
        Diag().Error("non-constant expression");
        return false;
      case 'n': case '~': case '!': return Unary(k.cls, v);
      case '+': case '-': case '*': case '/': case '\\': case '%': case 'u':
      case '&': case '|': case '^': case 'l': case 'r': case 's':
      case '=': case '<': case '[': case 'a': case 'o':
        return Binary(k.cls, v);
      case '?': {
        Value c, a, b;
        // All three subtrees are read before one is chosen, because the tokens of the dropped
        // branch must be consumed too. A non-constant or a division by zero there is therefore
        // still reported.
        if (!Read(&c) || !Read(&a) || !Read(&b)) return false;
        *v = Truth(c) ? a : b;
        return true;
      }
      case 'C': case 'I': case 'L': case 'F': case 'D': case 'H': {
        // a conversion inside the expression
        if (!Read(v)) return false;
        Convert(k.cls, v);
        return true;
      }
      default: GenError("no match");
    }
  }

  // Changes between integer and floating first, then narrows, so a floating value converted to 'C'
  // passes through 32 bits. Floating types are not rounded here; the value stays extended until
  // its bytes are written.
  static void Convert(std::uint8_t type, Value* v) {
    bool to_float = type == 'F' || type == 'D' || type == 'H';
    // An address keeps its symbol and offset whatever the type; CompileInitialiser decides which
    // item types can hold one.
    if (v->kind == Value::kAddress) return;
    if (to_float && v->kind == Value::kInt) {
      // The 32 bits are taken as signed: 0xFFFFFFFF becomes -1.0.
      v->f = ExtendedFromInt(static_cast<std::int32_t>(v->i));
      v->kind = Value::kFloat;
    } else if (!to_float && v->kind == Value::kFloat) {
      v->i = static_cast<std::uint32_t>(ExtendedToInt(v->f));
      v->kind = Value::kInt;
    }
    // Keeps the low byte and sign-extends it back to 32 bits: 200 is 0xC8, which becomes
    // 0xFFFFFFC8, or -56.
    if (type == 'C') v->i &= 0xFF, v->i = static_cast<std::uint32_t>(static_cast<std::int8_t>(v->i));
    if (type == 'I') v->i = static_cast<std::uint32_t>(static_cast<std::int16_t>(v->i & 0xFFFF));
  }

 private:
  static bool Truth(const Value& v) {
    return v.kind == Value::kFloat ? !v.f.is_zero() : v.kind == Value::kAddress || v.i != 0;
  }
  bool Unary(std::uint8_t op, Value* v) {
    if (!Read(v)) return false;
    // No unary operator accepts an address, not even '!', although Truth counts an address as true
    // in a condition.
    if (v->kind == Value::kAddress) NonConstant();
    if (v->kind == Value::kFloat) {
      if (op == 'n') v->f = ExtendedNeg(v->f);
      else if (op == '!') *v = Value{Value::kInt, v->f.is_zero() ? 1u : 0u, {}, {}};
      else GenError("no match");
      return true;
    }
    // The 0 and nullptr fill the second operand and the divide flag, which matter only to Binary.
    v->i = FoldInteger(op == 'n' ? FoldOp::kNeg : op == '~' ? FoldOp::kNot : FoldOp::kLogNot, v->i, 0, nullptr);
    return true;
  }
  [[noreturn]] static void NonConstant() { GenError("no match"); }
  bool Binary(std::uint8_t op, Value* v) {
    Value a, b;
    if (!Read(&a) || !Read(&b)) return false;
    // An address plus or minus a number stays an address constant.
    if (a.kind == Value::kAddress || b.kind == Value::kAddress) {
      // Offsets add up through nested sums: 2 + (t + 4) yields symbol t with i = 6. A number minus
      // an address, or two addresses together, falls through to NonConstant.
      if (op == '+' && a.kind == Value::kAddress && b.kind == Value::kInt) { a.i += b.i; *v = a; return true; }
      if (op == '+' && b.kind == Value::kAddress && a.kind == Value::kInt) { b.i += a.i; *v = b; return true; }
      if (op == '-' && a.kind == Value::kAddress && b.kind == Value::kInt) { a.i -= b.i; *v = a; return true; }
      NonConstant();
    }
    // One floating operand makes the operation floating, and an integer partner is widened as a
    // signed value.
    if (a.kind == Value::kFloat || b.kind == Value::kFloat) {
      if (a.kind == Value::kInt) a.f = ExtendedFromInt(static_cast<std::int32_t>(a.i));
      if (b.kind == Value::kInt) b.f = ExtendedFromInt(static_cast<std::int32_t>(b.i));
      v->kind = Value::kFloat;
      switch (op) {
        case '+': v->f = ExtendedAdd(a.f, b.f); return true;
        case '-': v->f = ExtendedSub(a.f, b.f); return true;
        case '*': v->f = ExtendedMul(a.f, b.f); return true;
        case '/': v->f = ExtendedDiv(a.f, b.f); return true;
        // A comparison yields an integer, so the whole Value is replaced, overriding the kFloat
        // kind set above.
        case '=': *v = Value{Value::kInt, ExtendedCompare(a.f, b.f) == 0 ? 1u : 0u, {}, {}}; return true;
        case '[': *v = Value{Value::kInt, ExtendedCompare(a.f, b.f) < 0 ? 1u : 0u, {}, {}}; return true;
        default: GenError("no match");
      }
    }
    FoldOp f{};
    // Signed and unsigned forms have separate operators, since Value does not record signedness.
    // With 0xFFFFFFFF and 1, '<' gives 0 but '[' gives 1, as the left side is then -1.
    switch (op) {
      case '+': f = FoldOp::kAdd; break;
      case '-': f = FoldOp::kSub; break;
      case '*': f = FoldOp::kMul; break;
      case '/': f = FoldOp::kDivS; break;
      case '\\': f = FoldOp::kDivU; break;
      case '%': f = FoldOp::kRemS; break;
      case 'u': f = FoldOp::kRemU; break;
      case '&': f = FoldOp::kAnd; break;
      case '|': f = FoldOp::kOr; break;
      case '^': f = FoldOp::kXor; break;
      case 'l': f = FoldOp::kShl; break;
      case 'r': f = FoldOp::kShrU; break;
      case 's': f = FoldOp::kShrS; break;
      case '=': f = FoldOp::kEq; break;
      case '<': f = FoldOp::kLtU; break;
      case '[': f = FoldOp::kLtS; break;
      // Nothing is short-circuited: both operands were already read and evaluated above.
      case 'a': f = FoldOp::kLogAnd; break;
      case 'o': f = FoldOp::kLogOr; break;
      default: GenError("no match");
    }
    bool by_zero = false;
    v->kind = Value::kInt;
    v->i = FoldInteger(f, a.i, b.i, &by_zero);
    // The error does not stop the evaluation: true is returned, so the item still gets its line
    // with whatever FoldInteger returned.
    if (by_zero) Diag().Error("divide by 0");
    return true;
  }

  TokenReader& t_;
};

std::string AddressText(const Value& v) {
  // Offsets wrap to a signed 16-bit value: 0xFFFE prints as symbol-2, and 0x10000 becomes 0 and
  // prints the bare symbol.
  auto off = static_cast<std::int16_t>(v.i & 0xFFFF);
  if (off == 0) return v.symbol;
  return v.symbol + (off > 0 ? "+" : "-") + std::to_string(off > 0 ? off : -static_cast<int>(off));
}

template <std::size_t N>
std::string ByteList(const std::array<std::uint8_t, N>& bytes) {
  std::string s;
  for (std::size_t i = 0; i < N; ++i) {
    if (i) s += ",";
    s += std::to_string(bytes[i]);
  }
  return s;
}

}  // namespace

// Handles one data item: a type token, then its constant tree, giving one line of assembler data.
// When Read returns false the diagnostic is already out and no line is written.
void Pass::CompileInitialiser() {
  Token head = tokens_.Next();
  if (head.cls != 'C' && head.cls != 'I' && head.cls != 'L' && head.cls != 'F' && head.cls != 'D' &&
      head.cls != 'H')
    GenError("no match");
  ConstReader reader(tokens_);
  Value v;
  if (!reader.Read(&v)) return;
  // Must be settled before Convert, which leaves addresses alone; the switch below expects a
  // number.
  if (v.kind == Value::kAddress) {
    if (head.cls == 'I') Emit("\tDW\t%s\n", {AddressText(v).c_str()});
    else if (head.cls == 'L') Emit("\tDD\t%s\n", {AddressText(v).c_str()});
    else Diag().Error("non-constant expression");
    return;
  }
  // From here the kind agrees with the item type, so the switch reads i or f unchecked. A 'C' item
  // of 300 (0x12C) becomes 44.
  ConstReader::Convert(head.cls, &v);
  switch (head.cls) {
    case 'C': Emit("\tDB\t%d\n", {v.i}); break;
    case 'I': Emit("\tDW\t%d\n", {v.i}); break;
    // Low word first, as the processor stores a long. The shift is unsigned, so -1 gives 65535 as
    // its high word.
    case 'L': Emit("\tDW\t%d,%d\n", {v.i, v.i >> 16}); break;
    case 'F': Emit("\tDB\t%s\n", {ByteList(ExtendedToFloatBytes(v.f)).c_str()}); break;
    case 'D': Emit("\tDB\t%s\n", {ByteList(ExtendedToDoubleBytes(v.f)).c_str()}); break;
    case 'H': Emit("\tDB\t%s\n", {ByteList(ExtendedToBytes(v.f)).c_str()}); break;
  }
}

// With header set, reads the function's opening and starts fn.lines; otherwise it takes one body
// tree, either inline text or the end.
void Pass::CompileStatement(FunctionCode& fn, bool header) {
  Token t = tokens_.Next();
  if (header) {
    // 'G' partype mode type, then the function's debug name.
    if (t.cls != 'G') GenError("no match");
    fn.label = t.text;
    // The declarators are evaluated left to right, which keeps the three reads in token order.
    Token partype = tokens_.Next(), mode = tokens_.Next(), type = tokens_.Next();
    if ((partype.cls != 'V' && partype.cls != 'F') || (mode.cls != 'I' && mode.cls != 'N'))
      GenError("no match");
    switch (type.cls) {
      case 'V': case 'C': case 'I': case 'L': case 'F': case 'D': case 'H': case 'S': case 'Q': break;
      default: GenError("no match");
    }
    // Read straight from the input rather than through tokens_, so it has to follow the type token
    // directly.
    fn.debug_name = ReadWord(in_);
    fn.stack_check = stack_check_;
    fn.lines.push_back(fn.label + (fn.is_public ? "::" : ":"));
    fn.lines.push_back(kPrologueMarker);
    return;
  }
  switch (t.cls) {
    case '"': {
      std::string text = t.text;
      std::size_t start = 0;
      for (;;) {
        std::size_t nl = text.find('\n', start);
        // One entry per line of text: "a\nb" gives two, a trailing newline adds an empty last
        // entry, and empty text gives a single empty one.
        fn.lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
      }
      return;
    }
    case '}':
      fn.lines.push_back(kEpilogueMarker);
      // The return must match the call: a far call also pushes CS, which only RETF pops.
      fn.lines.push_back(opts_.far_code ? "\tRETF" : "\tRET");
      fn.ended = true;
      return;
    default:
      GenError("no match");
  }
}

}  // namespace gen86
