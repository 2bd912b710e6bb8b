// Expressions: precedence climbing over the ten binary levels, then unary
// operators, postfix indexing and sizes, and primaries. Values are computed
// while parsing; every node counts against the per-line tree limit.
#include <climits>

#include "assembler.h"
#include "messages.h"

namespace tas86 {

namespace {

constexpr int kMaxNodes = 127;
constexpr int kMaxDepth = 200;

int BinaryLevel(int tok) {
  switch (tok) {
    case T_OROR: return 1;
    case T_ANDAND: return 2;
    case '|': return 3;
    case '^': return 4;
    case '&': return 5;
    case T_EQ:
    case T_NE: return 6;
    case '<':
    case T_LE:
    case '>':
    case T_GE: return 7;
    case T_SHL:
    case T_SHR: return 8;
    case '+':
    case '-': return 9;
    case '*':
    case '/':
    case '%': return 10;
    default: return 0;
  }
}

bool IsBase(uint8_t r) {
  return r == R_BX || r == R_BP;
}
bool IsIndex(uint8_t r) {
  return r == R_SI || r == R_DI;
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
    if (level == 0 || level < minLevel) return l;
    if (++depth_ > kMaxDepth) throw SyntaxError{msg::kParserStackOverflow};
    Advance();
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
  if (op != '-' && op != '~' && op != '!' && op != K_HIGH && op != K_LOW && op != K_SEG)
    return Postfix();
  if (++depth_ > kMaxDepth) throw SyntaxError{msg::kParserStackOverflow};
  Advance();
  Operand e = Unary();
  --depth_;
  CountNode();
  if (op == K_SEG) {
    if (e.indirect || e.base || e.index || !e.IsRef()) {
      Error(msg::kCant, msg::kSeg);
      return e;
    }
    e.value = 0;
    e.segFlag = true;
    return e;
  }
  if (e.kind != OpKind::Abs || e.indirect || e.base || e.index) {
    Error(msg::kBadOperandType);
    return e;
  }
  switch (op) {
    case '-': e.value = 0u - e.value; break;
    case '~': e.value = ~e.value; break;
    case '!': e.value = e.value == 0 ? 0xFFFF : 0; break;
    case K_HIGH: e.value = (e.value >> 8) & 0xFF; break;
    case K_LOW: e.value = e.value & 0xFF; break;
  }
  return e;
}

Operand Assembler::Postfix() {
  Operand e = Primary();
  for (;;) {
    if (tok_.kind == '[') {
      Operand inner = Enclosed(']');
      CountNode();
      e = Add(e, inner);
      MakeIndirect(e);
    } else if (tok_.kind >= K_SIZE_B && tok_.kind <= K_SIZE_T) {
      CountNode();
      e.size = static_cast<uint8_t>(tok_.kind - K_SIZE_B + 1);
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
    case T_NUMBER:
      e.value = tok_.num;
      Advance();
      return e;
    case T_STRING: {
      const std::string& s = tok_.text;
      if (s.size() == 1) {
        e.value = static_cast<unsigned char>(s[0]);
      } else if (s.size() == 2) {
        e.value = (static_cast<unsigned>(static_cast<unsigned char>(s[0])) << 8) |
                  static_cast<unsigned char>(s[1]);
      } else {
        Error(msg::kStringLength);
      }
      Advance();
      return e;
    }
    case T_IDENT: {
      std::string name = tok_.text;
      Symbol* s = tok_.sym;
      Advance();
      if (tok_.kind == '#' && Peek().kind == '#') {
        Advance();
        Advance();
        if (!s) s = symbols_.Intern(name);
        DeclareExternal(s);
      }
      return NameValue(name, s);
    }
    case T_REGISTER: {
      const uint8_t r = static_cast<uint8_t>(tok_.num);
      Advance();
      e.kind = OpKind::Reg;
      e.reg = r;
      if (tok_.kind == '(') {
        if (r != R_ST) Syntax();
        Advance();
        if (tok_.kind != T_NUMBER) Syntax();
        e.value = tok_.num;
        Advance();
        Expect(')');
        return e;
      }
      if (tok_.kind == ':') {
        Advance();
        if (++depth_ > kMaxDepth) throw SyntaxError{msg::kParserStackOverflow};
        Operand m = Unary();
        --depth_;
        CountNode();
        if (r < R_ES || r > R_DS || !m.indirect) {
          Error(msg::kBadOperandType);
          return m;
        }
        m.override = r;
        return m;
      }
      e.size = r <= R_BH ? 1 : (r <= R_DS ? 2 : 0);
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

Operand Assembler::NameValue(const std::string& name, Symbol* known) {
  Operand e;
  if (name == "$") {
    if (cur_) {
      e.kind = OpKind::Reloc;
      e.seg = cur_;
      e.value = cur_->offset;
    }
    return e;
  }
  Symbol* s = known ? known : symbols_.Intern(name);
  switch (s->state) {
    case SymState::Label:
    case SymState::PublicLabel:
      e.kind = OpKind::Reloc;
      e.seg = s->seg;
      e.value = static_cast<uint32_t>(s->value);
      e.forward = s->definedPass < pass_;
      break;
    case SymState::Constant: e.value = static_cast<uint32_t>(s->value); break;
    case SymState::External:
      e.kind = OpKind::Ext;
      e.ext = s->ext;
      break;
    case SymState::SegmentName:
      e.kind = OpKind::Reloc;
      e.seg = s->seg;
      e.segFlag = true;
      break;
    case SymState::GroupName:
      e.kind = OpKind::Grp;
      e.grp = s->grp;
      e.segFlag = true;
      break;
    case SymState::Register:
      e.kind = OpKind::Reg;
      e.reg = static_cast<uint8_t>(s->value);
      e.size = e.reg <= R_BH ? 1 : (e.reg <= R_DS ? 2 : 0);
      break;
    default:
      e.undef = true;
      Error(msg::kUndefinedSymbol, name);
      break;
  }
  return e;
}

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
  if (e.kind == OpKind::Reg) {
    const uint8_t r = e.reg;
    e.kind = OpKind::Abs;
    e.reg = 0;
    e.value = 0;
    e.size = 0;  // [bx] has no size of its own
    if (!MergeRegister(e, r)) {
      Error(msg::kCant, msg::kIndirect);
      e.base = R_BX;
      e.index = 0;
    }
  }
  e.indirect = true;
}

Operand Assembler::Add(Operand l, const Operand& r) {
  if (l.indirect || r.indirect || (l.IsRef() && r.IsRef())) {
    Error(msg::kCant, msg::kPlus);
    return l;
  }
  Operand out = l;
  if (out.kind == OpKind::Reg) {
    out.kind = OpKind::Abs;
    out.reg = 0;
    out.value = 0;
    out.size = 0;  // an address register gives the sum no size
    if (!MergeRegister(out, l.reg)) {
      Error(msg::kCant, msg::kPlus);
      return l;
    }
  }
  uint32_t rv = r.value;
  if (r.kind == OpKind::Reg) {
    rv = 0;
    if (!MergeRegister(out, r.reg)) {
      Error(msg::kCant, msg::kPlus);
      return l;
    }
  }
  if ((r.base && out.base) || (r.index && out.index)) {
    Error(msg::kCant, msg::kPlus);
    return l;
  }
  if (r.base) out.base = r.base;
  if (r.index) out.index = r.index;
  if (r.IsRef()) {
    out.kind = r.kind;
    out.seg = r.seg;
    out.grp = r.grp;
    out.ext = r.ext;
    out.segFlag = r.segFlag;
  }
  out.value = out.value + rv;
  out.forward = l.forward || r.forward;
  if (!out.size && r.kind != OpKind::Reg) out.size = r.size;
  if (!out.override) out.override = r.override;
  out.undef = l.undef || r.undef;
  return out;
}

Operand Assembler::Sub(Operand l, const Operand& r) {
  Operand out = l;
  out.undef = l.undef || r.undef;
  const bool rightPlain = r.kind == OpKind::Abs && !r.base && !r.index && !r.indirect;
  if (l.indirect || r.indirect) {
    Error(msg::kBadOperandType);
    return out;
  }
  if (l.kind == OpKind::Reg && rightPlain) {
    out.kind = OpKind::Abs;
    out.reg = 0;
    out.value = 0;
    out.size = 0;
    if (!MergeRegister(out, l.reg)) {
      Error(msg::kBadOperandType);
      return l;
    }
    out.value = 0u - r.value;
    return out;
  }
  if (l.kind == OpKind::Abs && rightPlain) {
    out.value = l.value - r.value;
    return out;
  }
  if (l.kind == OpKind::Reloc && r.kind == OpKind::Reloc && l.seg == r.seg && !r.base && !r.index &&
      !l.segFlag && !r.segFlag) {
    out.kind = OpKind::Abs;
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
  const bool absl = l.kind == OpKind::Abs && !l.indirect && !l.base && !l.index;
  const bool absr = r.kind == OpKind::Abs && !r.indirect && !r.base && !r.index;
  const bool cmp = BinaryLevel(op) <= 2 || BinaryLevel(op) == 6 || BinaryLevel(op) == 7;
  bool sameRel = l.kind == OpKind::Reloc && r.kind == OpKind::Reloc && l.seg == r.seg &&
                 !l.indirect && !r.indirect && !l.base && !l.index && !r.base && !r.index;
  if (!(absl && absr) && !(cmp && sameRel)) {
    Error(msg::kBadOperandType);
    return out;
  }
  const uint32_t a = l.value, b = r.value;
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
    case T_SHL: out.value = a << (b & 31); break;
    case T_SHR: out.value = static_cast<uint32_t>(sa >> (b & 31)); break;
    case T_EQ: out.value = truth(a == b); break;
    case T_NE: out.value = truth(a != b); break;
    case '<': out.value = truth(sa < sb); break;
    case T_LE: out.value = truth(sa <= sb); break;
    case '>': out.value = truth(sa > sb); break;
    case T_GE: out.value = truth(sa >= sb); break;
    case T_ANDAND: out.value = truth(a != 0 && b != 0); break;
    case T_OROR: out.value = truth(a != 0 || b != 0); break;
  }
  return out;
}

}  // namespace tas86
