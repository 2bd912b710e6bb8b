// The statements of the tree writer, lowered to blocks and jumps, and the
// declarations and initialisers of automatics.
#include "fendtrees.h"

namespace fend::trees {

void Writer::Condition(const Expr* c, int block, bool when) {
  const std::string v = Truth(c);
  Line("j #" + std::to_string(block) + (when ? " " : " ! ") + v);
}

void Writer::LoopBody(const Stmt* body, int breakBlock, int continueBlock) {
  breakTo_.push_back(breakBlock);
  continueTo_.push_back(continueBlock);
  Statement(body);
  breakTo_.pop_back();
  continueTo_.pop_back();
}

void Writer::Statement(const Stmt* s) {
  if (!s) return;
  Pragmas(s->getBeginLoc(), body_);
  if (!isa<CompoundStmt>(s) && !isa<LabelStmt>(s) && !isa<CaseStmt>(s) && !isa<DefaultStmt>(s) &&
      !isa<NullStmt>(s))
    pending_ = s->getBeginLoc();
  Visit(s);
}

void Writer::CloseBlockLine() {
  if (!current_.isValid()) return;
  const std::string d = Directive(current_, false);
  if (!d.empty()) body_.push_back(d);
}

void Writer::VisitCompoundStmt(const CompoundStmt* c) {
  ++level_;
  for (const Stmt* x : c->body()) Statement(x);
  Pragmas(c->getRBracLoc(), body_);
  --level_;
  // A nested block's end is marked at once with the outer level on the
  // line last written: code that closes the block without a line of its
  // own (a loop's jump back) then reads at the outer level, and a block
  // that follows directly reads as a new block, not as more of this one.
  // The record makes no line of its own in the map (its line goes on, or
  // the next line starts at its address). The function's body is left
  // alone: its closing code still belongs to its locals.
  pending_ = SourceLocation();  // a statement of the block without code
  if (level_ >= 1) CloseBlockLine();
}

void Writer::VisitDeclStmt(const DeclStmt* d) {
  for (const Decl* x : d->decls()) {
    if (const auto* vd = dyn_cast<VarDecl>(x)) Declaration(vd);
  }
  // Declarations without code leave no line directive behind: a line
  // record of theirs would stand at the next statement's address, and the
  // debugger would show the declaration as the line it stops on.
  pending_ = SourceLocation();
}

void Writer::VisitExpr(const Expr* e) {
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
}

void Writer::VisitIfStmt(const IfStmt* i) {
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
}

void Writer::VisitWhileStmt(const WhileStmt* w) {
  const int top = NewBlock(), end = NewBlock();
  Label(top);
  pending_ = w->getBeginLoc();
  Condition(w->getCond(), end, false);
  LoopBody(w->getBody(), end, top);
  Jump(top);
  Label(end);
}

void Writer::VisitDoStmt(const DoStmt* d) {
  const int top = NewBlock(), next = NewBlock(), end = NewBlock();
  Label(top);
  LoopBody(d->getBody(), end, next);
  Label(next);
  pending_ = d->getCond()->getBeginLoc();
  Condition(d->getCond(), top, true);
  Label(end);
}

void Writer::VisitForStmt(const ForStmt* f) {
  // A variable declared in the first part belongs to the loop: the
  // statement is a block of its own, one level deeper (the body deeper
  // still), so that a second loop may declare the name again and the
  // debugger shows the variable only within the loop.
  const bool scoped = f->getInit() && isa<DeclStmt>(f->getInit());
  if (scoped)
    Warn(f->getInit()->getBeginLoc(), "variable declaration in for loop is a C99-specific feature");
  const int top = NewBlock(), next = NewBlock(), end = NewBlock();
  if (scoped) ++level_;
  if (f->getInit()) Statement(f->getInit());
  Label(top);
  if (f->getCond()) {
    pending_ = f->getCond()->getBeginLoc();
    Condition(f->getCond(), end, false);
  }
  LoopBody(f->getBody(), end, next);
  Label(next);
  if (f->getInc()) Statement(f->getInc());
  if (scoped) {
    // The jump back closes the block, as at the end of a compound
    // statement: it reads at the outer level.
    --level_;
    CloseBlockLine();
  }
  Jump(top);
  Label(end);
}

void Writer::VisitBreakStmt(const BreakStmt*) {
  if (!breakTo_.empty()) Jump(breakTo_.back());
}

void Writer::VisitContinueStmt(const ContinueStmt*) {
  if (!continueTo_.empty()) Jump(continueTo_.back());
}

void Writer::VisitReturnStmt(const ReturnStmt* r) {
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
}

void Writer::VisitGotoStmt(const GotoStmt* g) {
  Jump(LabelBlock(g->getLabel()));
}

void Writer::VisitLabelStmt(const LabelStmt* l) {
  Label(LabelBlock(l->getDecl()));
  Statement(l->getSubStmt());
}

void Writer::VisitSwitchCase(const SwitchCase* c) {
  if (!switches_.empty()) {
    auto it = switches_.back()->blocks.find(c);
    if (it != switches_.back()->blocks.end()) Label(it->second);
  }
  Statement(c->getSubStmt());
}

void Writer::VisitGCCAsmStmt(const GCCAsmStmt* a) {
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
}

void Writer::VisitStmt(const Stmt* s) {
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

}  // namespace fend::trees
