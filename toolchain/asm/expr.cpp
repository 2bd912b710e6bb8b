// Expressions: precedence climbing over the ten binary levels, then unary
// operators, postfix indexing and sizes, and primaries. Values are computed
// while parsing; every node counts against the per-line tree limit.
#include <climits>

#include "assembler.h"
#include "messages.h"

namespace tas86 {

namespace {

// CountNode aborts on the 128th node, so 127 still pass. The expression (1+2) uses three: two
// numbers and the operator, while its parentheses add none.
constexpr int kMaxNodes = 127;
// Bounds the recursion and with it the native stack: Binary, Unary, Enclosed and the segment
// prefix in Primary raise depth_ before they recurse and lower it afterwards.
constexpr int kMaxDepth = 200;

// A higher number binds tighter, and 0 means the token is no binary operator, which ends the loop
// in Binary. Arith recognises logical and comparison operators by these numbers, so renumbering a
// level means changing its test too.
int BinaryLevel(int tok) {
  switch (tok) {
    case kTOror: return 1;
    case kTAndand: return 2;
    case '|': return 3;
    case '^': return 4;
    case '&': return 5;
    case kTEq:
    case kTNe: return 6;
    case '<':
    case kTLe:
    case '>':
    case kTGe: return 7;
    case kTShl:
    case kTShr: return 8;
    case '+':
    case '-': return 9;
    case '*':
    case '/':
    case '%': return 10;
    default: return 0;
  }
}

bool IsBase(uint8_t r) {
  return r == kRBx || r == kRBp;
}
bool IsIndex(uint8_t r) {
  return r == kRSi || r == kRDi;
}

}  // namespace

void Assembler::CountNode() {
  if (++nodes_ > kMaxNodes) Abort(msg::kOutOfTreeMemory);
}

Operand Assembler::Expression() {
  return Binary(1);
}

// Precedence climbing: operators of level `minLevel` or tighter, all left
// associative.
Operand Assembler::Binary(int minLevel) {
  Operand l = Unary();
  for (;;) {
    const int op = tok_.kind;
    const int level = BinaryLevel(op);
    // An operator looser than minLevel belongs to a caller further out, so the token stays unread.
    // In 2+3*4 the call for the right side of + runs at level 10, takes 3*4 and returns 12.
    if (level == 0 || level < minLevel) return l;
    if (++depth_ > kMaxDepth) throw SyntaxError{msg::kParserStackOverflow};
    Advance();
    // Asking for level + 1 is what makes equal operators group to the left: in 8-3-2 the right
    // side stops at the second minus, giving 5 and then 3.
    Operand r = Binary(level + 1);
    --depth_;
    CountNode();
    if (op == '+') {
      l = Add(l, r);
    } else if (op == '-') {
      l = Sub(l, r);
    } else {
      l = Arith(op, l, r);
    }
  }
}

Operand Assembler::Unary() {
  const int op = tok_.kind;
  if (op != '-' && op != '~' && op != '!' && op != kKHigh && op != kKLow && op != kKSeg)
    return Postfix();
  if (++depth_ > kMaxDepth) throw SyntaxError{msg::kParserStackOverflow};
  Advance();
  // Recursing into Unary lets prefixes stack, the innermost applied first. Binary operators are
  // left to the caller, so -2+3 is 1.
  Operand e = Unary();
  --depth_;
  CountNode();
  if (op == kKSeg) {
    if (e.indirect || e.base || e.index || !e.IsRef()) {
      Error(msg::kCant, msg::kSeg);
      return e;
    }
    // Only the segment part is wanted, so the offset is dropped while the reference to the
    // segment, group or external stays.
    e.value = 0;
    e.segFlag = true;
    return e;
  }
  if (e.kind != OpKind::kAbs || e.indirect || e.base || e.index) {
    Error(msg::kBadOperandType);
    return e;
  }
  switch (op) {
    // Unsigned subtraction wraps, so -1 is held as 0xFFFFFFFF; Arith casts back to signed where
    // the sign matters.
    case '-': e.value = 0u - e.value; break;
    case '~': e.value = ~e.value; break;
    case '!': e.value = e.value == 0 ? 0xFFFF : 0; break;
    case kKHigh: e.value = (e.value >> 8) & 0xFF; break;
    case kKLow: e.value = e.value & 0xFF; break;
  }
  return e;
}

Operand Assembler::Postfix() {
  Operand e = Primary();
  for (;;) {
    if (tok_.kind == '[') {
      Operand inner = Enclosed(']');
      CountNode();
      // An index is an addition followed by a dereference: table[bx] becomes the label's offset
      // with bx as base, marked indirect.
      e = Add(e, inner);
      MakeIndirect(e);
    } else if (tok_.kind >= kKSizeB && tok_.kind <= kKSizeT) {
      CountNode();
      // The size tokens must stay consecutive and in size order, because the code is the distance
      // from kKSizeB plus one. A later suffix replaces an earlier one.
      e.size = static_cast<uint8_t>(tok_.kind - kKSizeB + 1);
      Advance();
    } else {
      return e;
    }
  }
}

Operand Assembler::Primary() {
  // Parentheses only group; every other primary is a node of the tree.
  if (tok_.kind != '(') CountNode();
  Operand e;
  switch (tok_.kind) {
    case kTNumber:
      e.value = tok_.num;
      Advance();
      return e;
    case kTString: {
      const std::string& s = tok_.text;
      if (s.size() == 1) {
        e.value = static_cast<unsigned char>(s[0]);
      } else if (s.size() == 2) {
        // The first character goes into the high byte, so 'ab' is 0x6162. The casts through
        // unsigned char keep characters from 0x80 up from being sign-extended.
        e.value = (static_cast<unsigned>(static_cast<unsigned char>(s[0])) << 8) |
                  static_cast<unsigned char>(s[1]);
      } else {
        Error(msg::kStringLength);
      }
      Advance();
      return e;
    }
    case kTIdent: {
      // Name and symbol are copied out first, since Advance replaces the current token.
      std::string name = tok_.text;
      Symbol* s = tok_.sym;
      Advance();
      // name## declares the name external on the spot. Both marks are checked before either is
      // consumed, so a single # is left for the caller.
      if (tok_.kind == '#' && Peek().kind == '#') {
        Advance();
        Advance();
        if (!s) s = symbols_.Intern(name);
        DeclareExternal(s);
      }
      return NameValue(name, s);
    }
    case kTRegister: {
      const uint8_t r = static_cast<uint8_t>(tok_.num);
      Advance();
      e.kind = OpKind::kReg;
      e.reg = r;
      if (tok_.kind == '(') {
        // Only the coprocessor stack register takes a parenthesised number; it must be a literal,
        // and it travels in e.value.
        if (r != kRSt) Syntax();
        Advance();
        if (tok_.kind != kTNumber) Syntax();
        e.value = tok_.num;
        Advance();
        Expect(')');
        return e;
      }
      if (tok_.kind == ':') {
        Advance();
        if (++depth_ > kMaxDepth) throw SyntaxError{msg::kParserStackOverflow};
        // The prefix covers one unary operand, not a whole expression, and that operand must come
        // out indirect: es:[bx] is accepted, es:5 is an error.
        Operand m = Unary();
        --depth_;
        CountNode();
        if (r < kREs || r > kRDs || !m.indirect) {
          Error(msg::kBadOperandType);
          return m;
        }
        m.override = r;
        return m;
      }
      // Relies on the register numbering: byte registers first up to kRBh, then word and segment
      // registers up to kRDs, then those without a size here.
      e.size = r <= kRBh ? 1 : (r <= kRDs ? 2 : 0);
      return e;
    }
    case '(': return Enclosed(')');
    case '[':
      e = Enclosed(']');
      MakeIndirect(e);
      return e;
    default: Syntax();
  }
}

// "(" expr ")" or "[" expr "]": one level of nesting deeper.
Operand Assembler::Enclosed(int close) {
  if (++depth_ > kMaxDepth) throw SyntaxError{msg::kParserStackOverflow};
  Advance();
  Operand e = Expression();
  Expect(close);
  --depth_;
  return e;
}

// Turns a name into an operand according to the symbol's state. "$" is the current offset in the
// open segment, or a plain default operand when no segment is open.
Operand Assembler::NameValue(const std::string& name, Symbol* known) {
  Operand e;
  if (name == "$") {
    if (cur_) {
      e.kind = OpKind::kReloc;
      e.seg = cur_;
      e.value = cur_->offset;
    }
    return e;
  }
  Symbol* s = known ? known : symbols_.Intern(name);
  switch (s->state) {
    case SymState::kLabel:
    case SymState::kPublicLabel:
      e.kind = OpKind::kReloc;
      e.seg = s->seg;
      e.value = static_cast<uint32_t>(s->value);
      // A label not yet reached in this pass still has its older definedPass: with pass_ 2 and
      // definedPass 1 the operand is marked forward.
      e.forward = s->definedPass < pass_;
      break;
    case SymState::kConstant: e.value = static_cast<uint32_t>(s->value); break;
    case SymState::kExternal:
      e.kind = OpKind::kExt;
      e.ext = s->ext;
      break;
    case SymState::kSegmentName:
      e.kind = OpKind::kReloc;
      e.seg = s->seg;
      e.segFlag = true;
      break;
    case SymState::kGroupName:
      e.kind = OpKind::kGrp;
      e.grp = s->grp;
      e.segFlag = true;
      break;
    case SymState::kRegister:
      e.kind = OpKind::kReg;
      e.reg = static_cast<uint8_t>(s->value);
      e.size = e.reg <= kRBh ? 1 : (e.reg <= kRDs ? 2 : 0);
      break;
    default:
      // Add, Sub and Arith carry this mark into their results, so a caller can tell that a value
      // rests on an undefined name.
      e.undef = true;
      Error(msg::kUndefinedSymbol, name);
      break;
  }
  return e;
}

// Each operand has one base slot (bx or bp) and one index slot (si or di), with 0 meaning free.
// bx+si fits, bx+bp does not. On false the operand is unchanged.
bool Assembler::MergeRegister(Operand& into, uint8_t reg) {
  if (IsBase(reg) && !into.base) {
    into.base = reg;
  } else if (IsIndex(reg) && !into.index) {
    into.index = reg;
  } else {
    return false;
  }
  return true;
}

void Assembler::MakeIndirect(Operand& e) {
  if (e.kind == OpKind::kReg) {
    const uint8_t r = e.reg;
    e.kind = OpKind::kAbs;
    e.reg = 0;
    e.value = 0;
    e.size = 0;  // [bx] has no size of its own
    if (!MergeRegister(e, r)) {
      Error(msg::kCant, msg::kIndirect);
      // After the error the operand becomes a plain [bx], which keeps it a well-formed address for
      // the code that follows.
      e.base = kRBx;
      e.index = 0;
    }
  }
  e.indirect = true;
}

Operand Assembler::Add(Operand l, const Operand& r) {
  // An indirect operand is already final, and two relocatable addresses have no meaningful sum.
  // Work continues on a copy, so the error paths return the left side untouched.
  if (l.indirect || r.indirect || (l.IsRef() && r.IsRef())) {
    Error(msg::kCant, msg::kPlus);
    return l;
  }
  Operand out = l;
  if (out.kind == OpKind::kReg) {
    out.kind = OpKind::kAbs;
    out.reg = 0;
    out.value = 0;
    out.size = 0;  // an address register gives the sum no size
    if (!MergeRegister(out, l.reg)) {
      Error(msg::kCant, msg::kPlus);
      return l;
    }
  }
  uint32_t rv = r.value;
  if (r.kind == OpKind::kReg) {
    rv = 0;
    if (!MergeRegister(out, r.reg)) {
      Error(msg::kCant, msg::kPlus);
      return l;
    }
  }
  // Catches registers merged earlier on both sides, as in (bx+1)+(bp+2), where neither operand is
  // a bare register any more.
  if ((r.base && out.base) || (r.index && out.index)) {
    Error(msg::kCant, msg::kPlus);
    return l;
  }
  if (r.base) out.base = r.base;
  if (r.index) out.index = r.index;
  // The left side cannot be a reference here, so taking the right one loses nothing: 4+label
  // becomes a reference at label's offset plus 4.
  if (r.IsRef()) {
    out.kind = r.kind;
    out.seg = r.seg;
    out.grp = r.grp;
    out.ext = r.ext;
    out.segFlag = r.segFlag;
  }
  out.value = out.value + rv;
  out.forward = l.forward || r.forward;
  // The left size wins. A register on the right passes none on, so table+bx does not become
  // word-sized because of bx.
  if (!out.size && r.kind != OpKind::kReg) out.size = r.size;
  if (!out.override) out.override = r.override;
  out.undef = l.undef || r.undef;
  return out;
}

Operand Assembler::Sub(Operand l, const Operand& r) {
  Operand out = l;
  out.undef = l.undef || r.undef;
  const bool rightPlain = r.kind == OpKind::kAbs && !r.base && !r.index && !r.indirect;
  if (l.indirect || r.indirect) {
    Error(msg::kBadOperandType);
    return out;
  }
  if (l.kind == OpKind::kReg && rightPlain) {
    out.kind = OpKind::kAbs;
    out.reg = 0;
    out.value = 0;
    out.size = 0;
    if (!MergeRegister(out, l.reg)) {
      Error(msg::kBadOperandType);
      return l;
    }
    // bx-2 becomes base bx with displacement 0xFFFFFFFE, which is -2 modulo 32 bits.
    out.value = 0u - r.value;
    return out;
  }
  if (l.kind == OpKind::kAbs && rightPlain) {
    out.value = l.value - r.value;
    return out;
  }
  // Two addresses in one segment differ by a constant whatever the load address: 0x120 minus 0x100
  // is the absolute value 0x20.
  if (l.kind == OpKind::kReloc && r.kind == OpKind::kReloc && l.seg == r.seg && !r.base &&
      !r.index && !l.segFlag && !r.segFlag) {
    out.kind = OpKind::kAbs;
    out.seg = nullptr;
    out.value = l.value - r.value;
    return out;
  }
  if (l.IsRef() && rightPlain) {
    out.value = l.value - r.value;
    return out;
  }
  Error(msg::kBadOperandType);
  return out;
}

Operand Assembler::Arith(int op, Operand l, const Operand& r) {
  Operand out;
  out.undef = l.undef || r.undef;
  const bool absl = l.kind == OpKind::kAbs && !l.indirect && !l.base && !l.index;
  const bool absr = r.kind == OpKind::kAbs && !r.indirect && !r.base && !r.index;
  // Within one segment, offsets can be compared or tested although other arithmetic on them is
  // refused.
  const bool cmp = BinaryLevel(op) <= 2 || BinaryLevel(op) == 6 || BinaryLevel(op) == 7;
  bool sameRel = l.kind == OpKind::kReloc && r.kind == OpKind::kReloc && l.seg == r.seg &&
                 !l.indirect && !r.indirect && !l.base && !l.index && !r.base && !r.index;
  if (!(absl && absr) && !(cmp && sameRel)) {
    Error(msg::kBadOperandType);
    return out;
  }
  const uint32_t a = l.value, b = r.value;
  // Division, ordering and right shift use the signed views, so -1 < 1 holds. The rest work on
  // unsigned values, where overflow wraps without undefined behaviour.
  const int32_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
  auto truth = [](bool t) { return t ? 0xFFFFu : 0u; };
  switch (op) {
    case '*': out.value = a * b; break;
    case '/':
    case '%':
      if (b == 0) {
        Error(msg::kDivisionByZero);
        out.value = 0;
      } else if (sa == INT32_MIN && sb == -1) {
        // The quotient does not fit 32 bits; the remainder is 0.
        if (op == '/') Error(msg::kDivisionOverflow);
        out.value = op == '/' ? a : 0;
      } else {
        out.value = static_cast<uint32_t>(op == '/' ? sa / sb : sa % sb);
      }
      break;
    case '&': out.value = a & b; break;
    case '|': out.value = a | b; break;
    case '^': out.value = a ^ b; break;
    // Masking the count to 0..31 avoids undefined shifts, so a count of 33 shifts by 1. The right
    // shift below is arithmetic: -8 by 1 gives -4.
    case kTShl: out.value = a << (b & 31); break;
    case kTShr: out.value = static_cast<uint32_t>(sa >> (b & 31)); break;
    case kTEq: out.value = truth(a == b); break;
    case kTNe: out.value = truth(a != b); break;
    case '<': out.value = truth(sa < sb); break;
    case kTLe: out.value = truth(sa <= sb); break;
    case '>': out.value = truth(sa > sb); break;
    case kTGe: out.value = truth(sa >= sb); break;
    // Both sides were computed before this point, so nothing is short-circuited: 0 && (1/0) still
    // reports the division by zero.
    case kTAndand: out.value = truth(a != 0 && b != 0); break;
    case kTOror: out.value = truth(a != 0 || b != 0); break;
  }
  return out;
}

}  // namespace tas86
