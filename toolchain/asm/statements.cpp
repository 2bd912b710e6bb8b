// Statements: labels, equ, group and segment lines, data and reservation
// directives, declarations, END, .DEBUG, line markers and line directives.
#include <cstdio>

#include "assembler.h"
#include "cpu/prefixes.h"
#include "messages.h"

namespace tas86 {

namespace {

// SegmentStatement indexes its defaults by the distance from kKCseg, so a token accepted here must
// have an entry in that table.
bool IsSegmentDirective(int k) {
  return k == kKCseg || k == kKDseg || k == kKSseg || k == kKEseg;
}

bool IsLetterOrUnderscore(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace

// Handles one line: labels first, then forms recognised by their first token, then those
// recognised by the token after a name, and last the keyword switch. With afterLabel set, markers,
// line directives, segment, group and equ lines are not recognised, so they must start their line.
void Assembler::Statement(bool afterLabel) {
  // Labels first: any number of them, each "name:" or "name::".
  while ((tok_.kind == kTIdent || (tok_.kind == kTRegister && tok_.sym && !tok_.sym->builtin)) &&
         Peek().kind == ':') {
    // The name is copied because the two calls of Advance, over the name and its colon, overwrite
    // tok_.
    const std::string name = tok_.kind == kTRegister ? tok_.sym->name : tok_.text;
    Advance();
    Advance();
    LabelStatement(name);
    if (tok_.kind == ':') {
      Symbol* s = symbols_.Intern(name);
      // Only a symbol that really became a label is made public; if LabelStatement refused the
      // definition, the old state stays.
      if (s->state == SymState::kLabel) s->state = SymState::kPublicLabel;
      Advance();
    }
    afterLabel = true;
  }
  const int k = tok_.kind;
  if (k == kTEol) return;
  if (!afterLabel) {
    if (k == '%') return MarkerStatement();
    if (k == '#') return LineDirective();
    if (IsSegmentDirective(k)) return SegmentStatement(k, nullptr);
  }
  // A name that equ gave to a register comes back from the lexer as a register token. It must
  // still count as a name, or its own equ line would fail in the next pass.
  const bool nameLike = k == kTIdent || (k == kTRegister && tok_.sym && !tok_.sym->builtin);
  if (nameLike) {
    const int next = Peek().kind;
    std::string name = k == kTRegister ? tok_.sym->name : tok_.text;
    if (!afterLabel) {
      if (next == kKEqu) {
        Advance();
        Advance();
        return EquStatement(name);
      }
      if (next == kKGroup && k == kTIdent) {
        Advance();
        Advance();
        return GroupStatement(name);
      }
      if (IsSegmentDirective(next) && k == kTIdent) {
        // Only the name is skipped here, because SegmentStatement steps over the directive itself;
        // the equ and group cases above skip both tokens.
        Advance();
        return SegmentStatement(next, &name);
      }
    }
  }
  switch (k) {
    case kKDb:
    case kKDw:
    case kKDd: return DataStatement(k);
    case kKRs: return ReserveStatement();
    case kKEven:
    case kKCnop:
      Advance();
      Expect(kTEol);
      if (!cur_) Abort(msg::kMissingSegmentDirective);
      // Both align to a word: offset 0x0103 becomes 0x0104, and an even offset stays. The even
      // directive leaves a gap without data, while cnop fills it with the opcode byte of nop.
      if (cur_->offset & 1) {
        if (k == kKEven) {
          ReserveBytes(1);
        } else {
          Byte(LookupMnemonic("nop").first->t[0]);
        }
      }
      return;
    case kKEnd: return EndStatement();
    case kKDebug: return DebugStatement();
    case kKExtrn:
    case kKPublic: return DeclarationStatement(k);
    case kKRep:
    case kKRepe:
    case kKRepz:
    case kKRepne:
    case kKRepnz:
    case kKLock: {
      Advance();
      // A mnemonic must follow on the same line. Checking before the prefix goes out means a
      // syntax error here emits nothing.
      if (tok_.kind != kTIdent) Syntax();
      const uint8_t prefix = k == kKLock                      ? kPrefixLock
                             : (k == kKRepne || k == kKRepnz) ? kPrefixRepne
                                                              : kPrefixRepe;
      Byte(prefix);
      return InstructionStatement();
    }
    case kTIdent: return InstructionStatement();
    default: Syntax();
  }
}

// The label takes the offset before anything else on its line is emitted, so several labels on one
// line share a value.
void Assembler::LabelStatement(const std::string& name) {
  if (!cur_) Abort(msg::kMissingSegmentDirective);
  Symbol* s = symbols_.Intern(name);
  DefineValue(s, true, cur_, cur_->offset, false);
}

// Labels and equ constants. A symbol keeps its kind from pass to pass; a
// value that moves sets the phase flag so that another pass runs.
void Assembler::DefineValue(Symbol* s, bool label, Segment* seg, uint32_t value, bool provisional) {
  const bool hasValue = s->state == SymState::kLabel || s->state == SymState::kPublicLabel ||
                        s->state == SymState::kConstant;
  const bool allowed =
      hasValue || s->state == SymState::kUndefined || s->state == SymState::kPublicUndef;
  // definedPass tells a second definition in this pass from the same line met again in a later
  // pass, where it is allowed.
  if (!allowed || s->definedPass == pass_) {
    Error(msg::kDoubleDefined, s->name);
    return;
  }
  // A settled symbol may change its value between passes, but not turn from constant to label or
  // move to another segment.
  if (hasValue && !s->provisional) {
    const bool wasLabel = s->state != SymState::kConstant;
    if (wasLabel != label || (label && s->seg != seg)) {
      Error(msg::kDoubleDefined, s->name);
      return;
    }
  }
  const bool isPublic = s->state == SymState::kPublicUndef || s->state == SymState::kPublicLabel;
  const SymState next =
      label ? (isPublic ? SymState::kPublicLabel : SymState::kLabel) : SymState::kConstant;
  if (s->state != next || s->seg != seg || static_cast<uint32_t>(s->value) != value) {
    phase_ = true;
    // A known constant that only changes its value sets phase_ alone. Run then counts the pass as
    // stable, which is how circular equ definitions reach its limit.
    if (label || s->state != SymState::kConstant) layoutChanged_ = true;
  }
  s->state = next;
  s->seg = label ? seg : nullptr;
  s->value = static_cast<int32_t>(value);
  s->definedPass = pass_;
  // A value computed from names still undefined may change its kind in the
  // next pass without being a second definition.
  s->provisional = provisional;
}

// Accepts a register, a constant or an address in a segment. Anything else, such as an external or
// an indexed operand, is refused and the symbol stays as it was.
void Assembler::EquStatement(const std::string& name) {
  // Counted before parsing, so a faulty line counts too; Run uses the total to limit the passes a
  // chain may take.
  ++equLines_;
  Operand e = Expression();
  Expect(kTEol);
  Symbol* s = symbols_.Intern(name);
  if (e.IsRegister()) {
    // A register alias may be set again in a later pass, but it cannot replace a built-in name or
    // a symbol of another kind.
    if (s->builtin || (s->state != SymState::kUndefined && s->state != SymState::kRegister)) {
      Error(msg::kDoubleDefined, name);
      return;
    }
    if (s->state == SymState::kRegister && s->definedPass == pass_) {
      Error(msg::kDoubleDefined, name);
      return;
    }
    if (s->value != e.reg) phase_ = true;
    s->state = SymState::kRegister;
    s->value = e.reg;
    s->definedPass = pass_;
    return;
  }
  const bool plain = !e.indirect && !e.base && !e.index && !e.segFlag;
  if (!plain || (e.kind != OpKind::kAbs && e.kind != OpKind::kReloc)) {
    Error(msg::kCant, msg::kEqu);
    return;
  }
  if (s->state == SymState::kRegister) {
    Error(msg::kDoubleDefined, name);
    return;
  }
  // An address makes the name a label: if the expression comes to offset 0x0012 in CODE, the name
  // becomes a label there, not a constant.
  DefineValue(s, e.kind == OpKind::kReloc, e.seg, e.value, e.undef);
}

// All members are read before any is looked up, so a syntax error in the list leaves the tables
// unchanged.
void Assembler::GroupStatement(const std::string& name) {
  std::vector<std::string> members;
  for (;;) {
    if (tok_.kind != kTIdent) Syntax();
    members.push_back(tok_.text);
    Advance();
    if (!Accept(',')) break;
  }
  Expect(kTEol);
  Symbol* g = symbols_.Intern(name);
  if (g->state == SymState::kUndefined) {
    auto grp = std::make_unique<Group>();
    // Indices start at 1 in order of first appearance. groups_ owns the record, and the symbol
    // keeps a plain pointer that stays valid when the vector grows.
    grp->index = static_cast<int>(groups_.size()) + 1;
    grp->nameIndex = names_.Index(name);
    grp->sym = g;
    g->state = SymState::kGroupName;
    g->grp = grp.get();
    groups_.push_back(std::move(grp));
  } else if (g->state != SymState::kGroupName) {
    Error(msg::kDoubleDefined, name);
    return;
  }
  for (const std::string& m : members) {
    // A segment known from this or an earlier pass may join; gen86 writes
    // its GROUP lines before the segments, so they join in the second pass.
    Symbol* s = symbols_.Find(m);
    // A segment can belong to one group only. A bad member is reported and skipped, and the others
    // still join.
    if (!s || s->state != SymState::kSegmentName || (s->seg->group && s->seg->group != g->grp)) {
      Error(msg::kIllegalGroup, m);
      continue;
    }
    // When a later pass meets the same line the segment has already joined, so phase_ stays clear
    // and the passes can end.
    if (s->seg->group != g->grp) {
      s->seg->group = g->grp;
      phase_ = layoutChanged_ = true;  // the header records change: another pass writes them
    }
  }
}

// Opens or reopens a segment and makes it current. Without a given name the directive's default is
// used. The segment record lasts across passes, and its offset runs on when it is reopened within
// a pass.
void Assembler::SegmentStatement(int directive, const std::string* givenName) {
  struct Defaults {
    const char* name;
    int align;
    int reg;
  };
  static constexpr Defaults kDefaults[] = {
      {"CODE", 1, kRCs}, {"DATA", 2, kRDs}, {"STACK", 2, kRSs}, {"EXTRA", 2, kREs}};
  // The token values of the segment directives must be consecutive and in the order of this table.
  const Defaults& d = kDefaults[directive - kKCseg];
  int align = d.align;
  int combine = 2;
  std::string className = d.name;
  Advance();
  while (tok_.kind == kTIdent || tok_.kind == kKPublic) {
    const std::string w = tok_.kind == kKPublic ? "public" : Lower(tok_.text);
    // A -1 leaves that field as it was, so alignment and combine words can come in either order;
    // the last word for a field wins.
    static constexpr struct {
      const char* word;
      int align, combine;
    } kWords[] = {{"byte", 1, -1},   {"word", 2, -1},  {"para", 3, -1},
                  {"page", 4, -1},   {"local", -1, 0}, {"memory", -1, 1},
                  {"public", -1, 2}, {"stack", -1, 5}, {"common", -1, 6}};
    bool known = false;
    for (const auto& k : kWords) {
      if (w != k.word) continue;
      known = true;
      if (k.align >= 0) align = k.align;
      if (k.combine >= 0) combine = k.combine;
    }
    // An unknown word is reported and skipped, so the rest of the line is still checked.
    if (!known) Error(msg::kIllegalOperand, tok_.text);
    Advance();
  }
  bool badClass = false;
  if (tok_.kind == kTString) {
    className = tok_.text;
    if (className.size() > Lexer::kMaxName) badClass = true;
    Advance();
  }
  Expect(kTEol);

  const std::string name = givenName ? *givenName : d.name;
  Symbol* s = symbols_.Intern(name);
  Segment* seg = nullptr;
  if (s->state == SymState::kUndefined) {
    auto created = std::make_unique<Segment>();
    created->index = static_cast<int>(segments_.size()) + 1;
    created->nameIndex = names_.Index(name);
    created->sym = s;
    s->state = SymState::kSegmentName;
    s->seg = created.get();
    seg = created.get();
    segments_.push_back(std::move(created));
  } else if (s->state == SymState::kSegmentName) {
    seg = s->seg;
  } else {
    Error(msg::kDoubleDefined, name);
    return;
  }
  // Alignment goes in the top three bits and combine in the three from bit 2: plain cseg gives
  // 0x28, plain dseg 0x48.
  const uint8_t acbp = static_cast<uint8_t>((align << 5) | (combine << 2));
  // A reopened segment must come out with the same byte, defaults included: cseg para gives 0x68,
  // so a later bare cseg, at 0x28, is an error.
  if (seg->acbpSet && seg->acbp != acbp) {
    Error(msg::kIllegalAlign);
  } else {
    seg->acbp = acbp;
    seg->acbpSet = true;
  }
  if (badClass) {
    Error(msg::kIllegalClass, className.substr(0, 32));
  } else {
    const int cls = names_.Index(className);
    // Index returns 1 or more, so 0 can stand for a class not yet set.
    if (seg->classIndex && seg->classIndex != cls) {
      Error(msg::kIllegalClass, className);
    } else {
      seg->classIndex = cls;
    }
  }
  seg->assumeReg = d.reg;
  // Reached only when the name is usable; after a double definition the earlier segment stays
  // current.
  cur_ = seg;
}

// Emits the items of a db, dw or dd list in order. A refused operand still puts out its full
// width, so the offsets after it do not shift.
void Assembler::DataStatement(int directive) {
  Advance();
  for (;;) {
    // A string is taken byte by byte only when it is the whole item; followed by an operator, it
    // goes to Expression instead.
    if (directive == kKDb && tok_.kind == kTString &&
        (Peek().kind == ',' || Peek().kind == kTEol)) {
      const std::string text = tok_.text;
      Advance();
      for (char c : text) Byte(static_cast<uint8_t>(c));
    } else {
      Operand e = Expression();
      const bool plain = e.Plain();
      if (directive == kKDb) {
        if (!plain) {
          Error(msg::kCant, msg::kDb);
          Byte(0);
        } else if (e.IsRef() && e.segFlag) {
          Error(msg::kCant, msg::kSeg);
          Byte(0);
        } else if (e.IsRef()) {
          EmitImm8(e);
        } else {
          // Values from -256 to 255 pass silently: -200 is stored as 0x38. Outside that range a
          // warning is given and the low byte kept, so 300 is stored as 0x2C.
          if (e.Signed() < -256 || e.Signed() > 255) Warning(msg::kByteOverflow);
          Byte(static_cast<uint8_t>(e.value));
        }
      } else if (directive == kKDw) {
        if (!plain) {
          Error(msg::kCant, msg::kDw);
          // EmitImm16 then works on a fresh operand and still emits two bytes.
          e = Operand();
        }
        EmitImm16(e);
      } else {
        // Only a segment address or an external can give a far pointer. A plain number has no
        // segment, so it is an error, though four bytes still go out.
        if (plain && (e.kind == OpKind::kReloc || e.kind == OpKind::kExt) && !e.segFlag) {
          EmitFarPointer(e);
        } else {
          Error(msg::kMissingSegmentInfo);
          const uint8_t zero[4] = {static_cast<uint8_t>(e.value),
                                   static_cast<uint8_t>(e.value >> 8), 0, 0};
          EmitBytes(zero, 4);
        }
      }
    }
    if (!Accept(',')) break;
  }
  Expect(kTEol);
}

void Assembler::ReserveStatement() {
  Advance();
  Operand e = Expression();
  Expect(kTEol);
  // ReserveBytes uses cur_ without a check, so the test has to come first.
  if (!cur_) Abort(msg::kMissingSegmentDirective);
  if (e.kind != OpKind::kAbs || !e.Plain()) {
    Error(msg::kCant, msg::kRs);
    return;
  }
  ReserveBytes(e.value);
}

void Assembler::EndStatement() {
  Advance();
  // Cleared first, so an END with no operand or a bad one leaves no start address from an earlier
  // END.
  start_ = StartAddress();
  if (tok_.kind != kTEol) {
    Operand e = Expression();
    Expect(kTEol);
    // The start must be an address in one of this module's segments; an external or a constant is
    // refused.
    if (e.kind == OpKind::kReloc && e.seg && e.Plain() && !e.segFlag) {
      start_.present = true;
      start_.seg = e.seg;
      start_.offset = static_cast<uint16_t>(e.value);
    } else {
      Error(msg::kIllegalEnd);
    }
  } else {
    Expect(kTEol);
  }
  // RunPass reports the next line, if there is one, even a blank one.
  endSeen_ = true;
}

// Takes either one string or a list of constants written as bytes. The syntax is checked even when
// debug records are off.
void Assembler::DebugStatement() {
  Advance();
  if (tok_.kind == kTString && Peek().kind == kTEol) {
    const std::string text = tok_.text;
    Advance();
    Expect(kTEol);
    if (!opt_.debugRecords) return;
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
      Error(msg::kBadDebugInfo);
      return;
    }
    // A letter or underscore after the equals sign means a symbol, whose value is put in as
    // decimal: a=l with l at 0 is written as a=0. Other text goes out unchanged under the other
    // tag.
    if (eq + 1 < text.size() && IsLetterOrUnderscore(text[eq + 1])) {
      const Symbol* s = symbols_.Find(text.substr(eq + 1));
      if (!s || (s->state != SymState::kLabel && s->state != SymState::kPublicLabel &&
                 s->state != SymState::kConstant)) {
        Error(msg::kBadDebugInfo);
        return;
      }
      char value[16];
      std::snprintf(value, sizeof value, "%d", s->value);
      writer_.DebugText(';', text.substr(0, eq) + "=" + value);
    } else {
      writer_.DebugText(':', text);
    }
    return;
  }
  for (;;) {
    Operand e = Expression();
    if (opt_.debugRecords) {
      if (e.kind != OpKind::kAbs || !e.Plain()) {
        Error(msg::kBadDebugInfo);
      } else {
        writer_.DebugByte(static_cast<uint8_t>(e.value));
      }
    }
    if (!Accept(',')) break;
  }
  Expect(kTEol);
}

// Reads % with a line number, an optional file string and an optional level. Report adds the
// marker to later messages; without a file the previous marker file stays in force.
void Assembler::MarkerStatement() {
  Advance();
  if (tok_.kind != kTNumber) Syntax();
  const uint32_t line = tok_.num;
  Advance();
  bool haveFile = false;
  std::string file;
  if (tok_.kind == kTString) {
    file = tok_.text;
    haveFile = true;
    Advance();
  }
  bool haveLevel = false;
  uint32_t level = 0;
  if (tok_.kind == kTNumber) {
    level = tok_.num;
    haveLevel = true;
    Advance();
  }
  Expect(kTEol);
  markerSeen_ = true;
  markerLine_ = static_cast<int>(line);
  if (haveFile) markerFile_ = file;
  // A line number belongs to a place in a segment, so a marker ahead of the first segment only
  // serves the messages.
  if (cur_)
    writer_.LineNumber(cur_, static_cast<uint16_t>(line), static_cast<uint16_t>(cur_->offset));
  if (haveLevel) writer_.DebugLineMap(haveFile ? &file : nullptr, static_cast<uint8_t>(level));
}

void Assembler::LineDirective() {
  Advance();
  if (tok_.kind != kTNumber) Syntax();
  const uint32_t line = tok_.num;
  Advance();
  std::string file;
  bool haveFile = false;
  if (tok_.kind == kTString) {
    file = tok_.text;
    haveFile = true;
    Advance();
  }
  Expect(kTEol);
  nextLine_ = static_cast<int>(line);
  haveNextLine_ = true;
  // The name changes at once, while the number waits for the next line; RunPass puts the original
  // name back at the start of each pass.
  if (haveFile) srcName_ = file;
}

void Assembler::DeclareExternal(Symbol* s) {
  // Meeting the declaration again, in this pass or a later one, does nothing, so indices stay
  // fixed.
  if (s->state == SymState::kExternal) return;
  if (s->state != SymState::kUndefined) {
    Error(msg::kIllegalExtrn, s->name);
    return;
  }
  auto x = std::make_unique<External>();
  x->index = static_cast<int>(externals_.size()) + 1;
  x->sym = s;
  s->state = SymState::kExternal;
  s->ext = x.get();
  externals_.push_back(std::move(x));
}

void Assembler::DeclarationStatement(int directive) {
  Advance();
  for (;;) {
    if (tok_.kind != kTIdent) Syntax();
    Symbol* s = symbols_.Intern(tok_.text);
    Advance();
    if (directive == kKExtrn) {
      DeclareExternal(s);
    } else if (s->state == SymState::kUndefined) {
      s->state = SymState::kPublicUndef;
    } else if (s->state == SymState::kLabel) {
      s->state = SymState::kPublicLabel;
    }
    if (!Accept(',')) break;
  }
  Expect(kTEol);
}

// All operands are parsed and the end of the line checked before Instruction is called, so a
// syntax error emits none of the instruction.
void Assembler::InstructionStatement() {
  const std::string mnemonic = tok_.text;
  Advance();
  std::vector<Operand> ops;
  if (tok_.kind != kTEol) {
    for (;;) {
      ops.push_back(Expression());
      if (!Accept(',')) break;
      // A comma after the third operand is a syntax error.
      if (ops.size() == 3) Syntax();
    }
  }
  Expect(kTEol);
  Instruction(mnemonic, ops);
}

}  // namespace tas86
