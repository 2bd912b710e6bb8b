// The expressions of the tree writer: values, conversions, operators and calls.
#include "fendtrees.h"

namespace fend::trees {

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
        Refuse(loc, kFloatOutOfRange);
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
    default: Refuse(e->getExprLoc(), kOperatorNotSupported);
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
    const char* found = CompoundLetter(c->getOpcode(), cu, cu);
    if (!found) {
      Refuse(loc, kOperatorNotSupported);
      return "#0";
    }
    const std::string letter = found;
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
    default: Refuse(loc, kOperatorNotSupported);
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
      Refuse(loc, kOperatorNotSupported);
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
      Refuse(loc, kCompoundFormNotSupported);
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
  const char* found = CompoundLetter(op, cu, IsUnsigned(lt));
  if (!found) {
    Refuse(loc, kOperatorNotSupported);
    return "#0";
  }
  const std::string letter = found;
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
    Refuse(loc, kCompoundFormNotSupported);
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

}  // namespace fend::trees
