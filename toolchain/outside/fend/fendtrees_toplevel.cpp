// The top level of the tree writer: functions, file-scope data and their
// initialisers, and the file itself.
#include "fendtrees.h"

namespace fend {
namespace trees {

// The body is lowered into body_ first and the item's text is put together afterwards. This order
// matters: lowering can push items of its own onto items_ (StringLabel does so for a string
// literal), and these come out whole, ahead of the function, not in the middle of it.
void Writer::Function(const FunctionDecl* fd) {
  const SourceLocation loc = fd->getLocation();
  body_.clear();
  variables_.clear();
  labels_.clear();
  // Variable and block numbers start again in each function. The counter of numbered statics is
  // not reset: its labels belong to the whole file and must not repeat.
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
  // Both a prototype and a fixed argument list are needed: `int f(int a)` gets F in the header,
  // `int f(int a, ...)` gets V.
  const bool fixed = proto && !proto->isVariadic() && written;
  level_ = 0;
  const std::string directive = Directive(loc, false);
  // The header carries the asm flag and is built before the body is lowered, so the tree is
  // searched in advance. Children can be null, such as the empty parts of `for (;;)`, and are
  // skipped.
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
  // A structure result is returned through a hidden first parameter, a pointer to the caller's
  // object. Its number also serves as a flag: VisitReturnStmt copies through it when it is not 0,
  // and numbers start at 1. The declared parameters are then numbered from 2.
  if (ret->isRecordType()) {
    Letter(ret, loc);
    structResult_ = ++variables;
    params.push_back("d #" + std::to_string(structResult_) + " R");
  }
  // Parameters are recorded at level 1, the level of the body's outermost locals. The level must
  // be 0 again before the body is lowered, because VisitCompoundStmt raises it by itself and knows
  // the function's body by the return to 0.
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
  // Done once all parameters have their numbers, so that no local falls between them. variables_
  // is turned to the local, and the body then reads the narrowed value. With a single float
  // parameter the double is #1 and the local #2: `d #2 F`, then `: ' #2 F F ' #1 F8`.
  for (const auto& [v, p] : promoted) {
    const int local = ++variables;
    variables_[p] = local;
    Line("d #" + std::to_string(local) + " F");
    Line(": ' #" + std::to_string(local) + " F F ' #" + std::to_string(v) + " F8");
  }
  Statement(fd->getBody());
  std::string text;
  for (const std::string& d : debugLines_) text += d + "\n";
  // Emptied once written, so that the next item does not repeat these lines.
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
  // The offset reached so far: code that appends lines moves it by the bytes they stand for, and
  // Pad fills up to a given offset. A 4-byte union initialised through a char member leaves it at
  // 1, and the remaining 3 bytes are padded.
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
  // Lists recurse with the same lines and offset, so a nested object seldom begins at 0: offsets
  // inside it are counted from here.
  const int64_t start = at;
  const SourceLocation loc = e->getExprLoc();
  t = t.getCanonicalType();
  e = e->IgnoreParens();
  if (isa<ImplicitValueInitExpr>(e)) {
    Pad(lines, at, start + Size(t));
    return;
  }
  if (const auto* s = dyn_cast<StringLiteral>(e); s && t->isArrayType()) {
    // The array's size decides, not the string's: `char s[5] = "ab"` gives 97, 98 and three zeros,
    // while `char s[2] = "ab"` ends without a terminator.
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
    // A scalar in braces, such as `int x = {5}`; with empty braces only the padding is written.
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
        // Closes any gap the previous element left, so that each begins at its own offset: with
        // 2-byte elements from offset 4, element 3 begins at 10.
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
        // A bit-field has no whole bytes of its own, so its value goes through a storage unit even
        // when it is the only one.
        if (f && f->isBitField() && list->getNumInits()) {
          FieldUnits units;
          AddFieldValue(units, f, list->getInit(0), nullptr);
          WriteUnits(units, lines, at, start);
        } else if (f && list->getNumInits()) {
          InitData(list->getInit(0), f->getType(), lines, at);
        }
      } else {
        unsigned i = 0;
        // Neighbouring bit-fields can share a storage unit, so their values are gathered and
        // written together when an ordinary member or the end of the structure is reached. This
        // must come before the padding to that member, since the offset only moves forward.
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
  // On a refusal nothing is appended and the offset stays where it was.
  if (!e->EvaluateAsRValue(r, ctx_) || r.HasSideEffects) {
    Refuse(loc, kInitialiserNotConstant);
    return;
  }
  Initialiser(r.Val, t, loc, lines, at);
}

// Writes a value clang has already evaluated, by its kind, calling itself for elements and
// members. Aggregates do not pad their own tail here: the caller brings the offset up to the full
// size.
void Writer::Initialiser(const APValue& v, QualType t, SourceLocation loc,
                         std::vector<std::string>& lines, int64_t& at) {
  const int64_t start = at;
  t = t.getCanonicalType();
  if (v.isInt()) {
    const llvm::APSInt& i = v.getInt();
    // Signedness decides how the value is widened: the 16-bit pattern 0xFFFF is written as -1 if
    // signed and as 65535 if unsigned.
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
      Refuse(loc, kFloatOutOfRange);
      return;
    }
    // The second test is for floats, whose least normal value 2^-126 is still an ordinary double.
    // Zero is left out and takes the usual path. As a float, 2^-127 has the bits 0x00400000 and
    // goes in as the long 4194304.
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
      // One long for a float, two for a double. The cast to a signed type makes a long with its
      // top bit set negative: the double -2^-1074 gives 1, then -2147483648.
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
      // A string met here for the first time pushes its own item at once. The item being built is
      // added later, so the string stands before it.
      if (const auto* s = dyn_cast<StringLiteral>(e)) label = StringLabel(s);
    }
    // A far pointer takes the label's segment too.
    const std::string size = Size(t) == 4 ? "I4 " : "I ";
    // Without a base the pointer is a plain number, 0 for null, and the offset is its whole value.
    // A base that yielded no label is refused. With a label, `&a[3]` on 2-byte elements becomes
    // the label plus 6.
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
      // Clang stores only the leading elements that have values, and one filler that stands for
      // all the rest.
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
      // The value has a slot for each field, unnamed bit-fields included, so the index moves for
      // them too, unlike in InitData, where a list has no entry for them.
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
  // Nothing is written and the offset stays, so the next padding covers these bytes.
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
  // Built before the text is pushed, because strings in the initialiser add items of their own,
  // which must come first.
  const std::string item = DataItem(DataLabel(vd), isPublic, vd, debug);
  std::string text;
  for (const std::string& d : debugLines_) text += d + "\n";
  debugLines_.clear();
  if (!directive.empty()) text += directive + "\n";
  items_.push_back(text + item);
}

// Goes over the declarations twice: first to learn what the file defines and which source it
// names, then to write the items. Names used but not defined are known only after the second pass,
// yet their lines come before the items, so the output is joined at the end.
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
      // `extern int x;` alone does not count, while the tentative `int x;` does.
      if (vd->isThisDeclarationADefinition() != VarDecl::DeclarationOnly) {
        if (mainSource_.empty()) mainSource_ = sm_.getPresumedLoc(vd->getLocation()).getFilename();
        defined.insert(vd->getCanonicalDecl());
      }
    }
  }
  // Reached when the file defines nothing, for instance when it holds only typedefs.
  if (mainSource_.empty() && first.isValid()) mainSource_ = first.getFilename();
  lastFile_ = mainSource_;
  lastLine_ = 1;
  lastLevel_ = 0;
  std::set<const VarDecl*> written;
  for (const Decl* d : tu->decls()) {
    Pragmas(d->getBeginLoc(), items_);
    if (const auto* fd = dyn_cast<FunctionDecl>(d)) {
      if (fd->doesThisDeclarationHaveABody()) Function(fd);
      continue;
    }
    const auto* vd = dyn_cast<VarDecl>(d);
    if (!vd) {
      // A typedef makes no item; its type is still passed through Letter, whose result is not
      // used.
      if (const auto* td = dyn_cast<TypedefNameDecl>(d))
        Letter(td->getUnderlyingType(), td->getLocation());
      continue;
    }
    // A file-scope variable is written once: at its definition with an
    // initialiser, else at its first tentative definition.
    const VarDecl* def = vd->getDefinition();
    if (!def) def = vd->getActingDefinition();
    if (!def || written.count(vd->getCanonicalDecl())) continue;
    // With `int x; int x = 3;` the first declaration is passed over here, and the variable is
    // written at the second.
    if (def != vd) continue;
    written.insert(vd->getCanonicalDecl());
    Global(vd);
  }
  Pragmas(SourceLocation(), items_, true);
  std::string out;
  {
    const std::string file = mainSource_;
    out += opts_.symbols ? "$1 \"" + file + "\" 0\n" : "$1 " + file + "\n";
  }
  for (const Decl* d : used_) {
    // The set holds canonical declarations, so a use through any redeclaration has to be recorded
    // by its canonical one to match. An undefined function `f` gives `-Xf`, an undefined near
    // variable `n` gives `-Gn`.
    if (defined.count(d)) continue;
    const auto* nd = cast<NamedDecl>(d);
    const auto* vd = dyn_cast<VarDecl>(nd);
    out += std::string("-") + (vd ? (IsFarObject(vd->getType()) ? "G!" : "G") : "X") +
           nd->getName().str() + "\n";
  }
  for (const std::string& item : items_) out += item + "\n";
  return out;
}

}  // namespace trees

std::string WriteTrees(clang::ASTContext& ctx, clang::DiagnosticsEngine& diags,
                       clang::TranslationUnitDecl* tu, const Options& opts,
                       const std::vector<SourcePragma>& pragmas) {
  // One writer serves one translation unit: its labels, strings and items build up over the run
  // and are not reset.
  trees::Writer w(ctx, diags, opts, pragmas);
  return w.Run(tu);
}

}  // namespace fend
