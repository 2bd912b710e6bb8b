// The places of the tree writer: lvalues, addresses and string literals.
#include "fendtrees.h"

namespace fend::trees {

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
  if (const auto* b = dyn_cast<BinaryOperator>(e);
      b && b->getOpcode() == BO_Assign && e->getType()->isRecordType()) {
    // The value of a structure assignment is its left object after the
    // copy: the copy, then that object's address. An address with effects
    // (`*p++ = b`) is taken once, into a pointer temporary.
    Place p;
    p.type = Letter(e->getType(), loc);
    const Expr* l = b->getLHS();
    CheckFarCopy(l);
    CheckFarCopy(b->getRHS());
    std::string target = AddressOf(l);
    std::string first;
    if (l->HasSideEffects(ctx_)) {
      const std::string letter = IsFarObject(l->IgnoreParenImpCasts()->getType()) ? "R4" : "R";
      const std::string t = "' #" + std::to_string(Temporary(letter)) + " " + letter;
      first = ": " + t + " " + target + " ";
      target = t;
    }
    const std::string copy = ": @ " + p.type + " " + target + " " + Value(b->getRHS());
    p.address = ", " + (first.empty() ? copy : ", " + first + copy) + " " + target;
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

}  // namespace fend::trees
