#include "coke.h"

#include "diag.h"
#include "extended.h"
#include "fold.h"
#include "grammar/actions.h"
#include "texts.h"

namespace gen86 {

std::uint32_t Coke::labelCounter = 0;

// Mnemonic codes 0x80 to 0xAB and their text.
const char* const kMnemonicText[44] = {
    "p",           "e",          "\tRET",   "\tJMP\t", "\tcall\t", "\tCMP\t",  "\tCMPSL\t",
    "\tCMPR\t",    "\tTEST\t",   "\tMOV\t", "\tLEA\t", "\tINC\t",  "\tAND\t",  "\tOR\t",
    "\tSHL\t",     "\tMOVR\t",   "\tADD\t", "\tSUB\t", "\tPUSH\t", "\tPOP\t",  "\tCLD",
    "\tREP MOVSB", "\tXOR\t",    "\tMUL\t", "\tDIV\t", "\tCWD\t",  "\tIDIV\t", "\tCBW\t",
    "\tNEG\t",     "\tADC\t",    "\tNOT\t", "\tSHR\t", "\tSAR\t",  "\tCALL\t", "\tCALLF\t",
    "\tCBW",       "\tCWD",      "\tLES\t", "\tDEC\t", "\tSBB\t",  "\tRCL\t",  "\tRCR\t",
    "\tJCXZ\t$+8", "\tLOOP\t$-4"};

namespace {

int CountRefs(const std::uint8_t* t, std::uint8_t* masks) {
  int n = 0;
  for (; *t; ++t) {
    if (*t == 0x01 || *t == 0xEB) {
      if (*t == 0xEB && masks) *masks |= t[1];
      ++t;
      if (!*t) break;
      continue;
    }
    if (*t >= 0xE0 && *t <= 0xEA) ++n;
  }
  return n;
}

bool PowerOfTwo(std::uint32_t v) {
  return v && !(v & (v - 1));
}
// The assembler repeats a shift by an immediate count once per bit, up to
// 15; a larger count goes through CL.
constexpr std::uint32_t kImmediateShiftLimit = 16;
int Log2(std::uint32_t v) {
  int n = 0;
  while (v > 1) v >>= 1, ++n;
  return n;
}
std::uint32_t Op(const Alt& c, int k) {
  return k < c.nops && c.ops[k] ? c.ops[k]->value : 0;
}

}  // namespace

Coke::Coke(TreeInput& input, TokenReader& tokens) : in_(input), tokens_(tokens) {
  blocks_.assign(1, Block());
  layout_.assign(1, 0);
}

void Coke::BeginBody(const std::string& label, bool isPublic, bool far, bool stackCheck) {
  fn_ = FunctionState();
  fn_.label = label;
  fn_.isPublic = isPublic;
  fn_.far = far;
  fn_.paramOffset = far ? 6 : 4;
  fn_.stackCheck = stackCheck;
  vars_.clear();
  varIndex_.clear();
  varsIndexed_ = 0;
  sources_.clear();
  blocks_.assign(1, Block());
  layout_.assign(1, 0);
  current_ = 0;
  blockStack_.clear();
  line_ = CodeEntry();
  lineOpen_ = false;
  markedLate_ = false;
  lateMarkChangesCode_ = false;
  heldLines_.clear();
}

// ------------------------------------------------------------------ blocks

int Coke::NewBlock(int number) {
  Block b;
  b.number = number;
  b.id = static_cast<int>(blocks_.size());
  blocks_.push_back(b);
  return b.id;
}

int Coke::BlockByNumber(int number) {
  for (std::size_t i = 1; i < blocks_.size(); ++i)
    if (blocks_[i].number == number && number != 0) return static_cast<int>(i);
  return NewBlock(number);
}

void Coke::BeginBlock(int index) {
  EndLine(nullptr);
  Block& cur = blocks_[current_];
  if (cur.jumpTarget < 0 && cur.fallThrough < 0) cur.fallThrough = index;
  current_ = index;
  layout_.push_back(index);
  if (traceB_) Format(*traceB_, "\nbegin @%d", {static_cast<std::int32_t>(blocks_[index].id)});
  for (const std::string& text : heldLines_) {
    PutText(text);
    EndLine(nullptr);
  }
  heldLines_.clear();
}

void Coke::BlockReference(int index) {
  PutText(RefText(kBlockRef, index));
  blocks_[current_].successors.push_back(index);
}

void Coke::PushBlock(int index) {
  if (blockStack_.size() >= kBlockStackSize) Fatal("BlockStack overflow");
  blockStack_.push_back(index);
  if (traceB_) Format(*traceB_, "\npush @%d", {static_cast<std::int32_t>(blocks_[index].id)});
}

int Coke::PopBlock() {
  if (blockStack_.empty()) GenError("BlockStack underflow");
  int b = blockStack_.back();
  blockStack_.pop_back();
  if (traceB_) Format(*traceB_, "\npop @%d", {static_cast<std::int32_t>(blocks_[b].id)});
  return b;
}

void Coke::JumpLine(int number) {
  EndLine(nullptr);
  int target = BlockByNumber(number);
  lineOpen_ = true;
  line_.text.push_back(static_cast<char>(0x83));  // JMP
  BlockReference(target);
  EndLine(nullptr);
  blocks_[current_].jumpTarget = target;
}

void Coke::TextLine(const std::string& text) {
  EndLine(nullptr);
  // A block that ends in a return, break or goto: the marker (a nested
  // block's end, read at the outer level) belongs where the code goes on,
  // at the next label, so that the block after it reads as a block of its own.
  if (blocks_[current_].jumpTarget >= 0) {
    heldLines_.push_back(text);
    return;
  }
  PutText(text);
  EndLine(nullptr);
}

// ------------------------------------------------------------- variables

int Coke::NewTemp() {
  Variable v;
  v.number = -static_cast<int>(vars_.size()) - 1;
  vars_.push_back(v);
  return static_cast<int>(vars_.size()) - 1;
}

int Coke::VarIndex(int number) {
  // The first variable of each number: the list only grows within a body,
  // so the variables added since the last look are taken in.
  if (varsIndexed_ > vars_.size()) {
    varIndex_.clear();
    varsIndexed_ = 0;
  }
  for (; varsIndexed_ < vars_.size(); ++varsIndexed_)
    varIndex_.try_emplace(vars_[varsIndexed_].number, static_cast<int>(varsIndexed_));
  if (auto it = varIndex_.find(number); it != varIndex_.end()) return it->second;
  Variable v;
  v.number = number;
  vars_.push_back(v);
  return static_cast<int>(vars_.size()) - 1;
}

SourceVariable* Coke::Source(int number) {
  for (auto& s : sources_)
    if (s.number == number) return &s;
  return nullptr;
}

// --------------------------------------------------------- code generation

void Coke::PutText(const std::string& s) {
  if (markKind_) return;  // a mark records references only
  lineOpen_ = true;
  line_.text += s;
}

void Coke::PutRef(int var) {
  lastRef_ = var;
  if (markKind_) {
    if (markKind_ == static_cast<int>(MarkKind::kCopy)) {
      if (markRefs_ == 2) {
        markFirst_ = var;
        markRefs_ = 1;
        return;
      }
      line_.marks.push_back({MarkKind::kCopy, markFirst_, var});
    } else {
      line_.marks.push_back({static_cast<MarkKind>(markKind_), var, 0});
    }
    lineOpen_ = true;
    return;
  }
  PutText(RefText(kRegRef, var));
}

void Coke::EndLine(Sink* data) {
  if (data) {
    data->Put('\n');
    return;
  }
  if (!lineOpen_) return;
  if (line_.text.size() > 256 || line_.marks.size() > 20) GenError("too long coke");
  blocks_[current_].entries.push_back(line_);
  line_ = CodeEntry();
  lineOpen_ = false;
  markKind_ = 0;
}

void Coke::Generate(Alt* cover) {
  if (!cover) GenError(text::kCokeGencoke);
  gencoke(cover);
  EndLine(nullptr);
}

void Coke::GenerateData(Alt* cover, Sink& out) {
  if (!cover) GenError(text::kCokeGencoke);
  cover->generated = true;
  RuleView v = RuleView::Decode(cover->rule);
  dataMode_ = true;
  dataError_ = false;
  Expand(cover, v.CodeTemplate(), &out);
  dataMode_ = false;
}

void Coke::gencoke(Alt* node) {
  if (!node) GenError(text::kCokeGencoke);
  if (node->generated) return;
  if (dataMode_) {
    // An initialiser whose cover needs instructions is not a constant.
    if (!dataError_) Diag().Error(text::kNonConstantExpression);
    dataError_ = true;
    return;
  }
  node->generated = true;
  RuleView v = RuleView::Decode(node->rule);
  if (v.rewrite) GenError(text::kCokeGencoke);
  if (node->temps < 0) {
    node->temps = static_cast<int>(vars_.size());
    for (int k = 0; k < v.Temporaries(); ++k) NewTemp();
  }
  Expand(node, v.CodeTemplate(), nullptr);
}

void Coke::Expand(Alt* node, const std::uint8_t* t, Sink* data) {
  for (; *t; ++t) {
    std::uint8_t b = *t;
    if (b == 0x01) {
      if (!t[1]) break;
      Emission(*++t - 32, node, data);
    } else if (b >= 0x02 && b <= 0x05) {
      // The mark takes the register references of the next template byte
      // (two for a copy: the next two bytes); a byte without references
      // leaves no mark.
      markKind_ = b;
      markRefs_ = b == 0x05 ? 2 : 1;
      int bytes = b == 0x05 ? 2 : 1;
      for (int k = 0; k < bytes && t[1]; ++k) {
        std::uint8_t one[3] = {*++t, 0, 0};
        if ((one[0] == 0x01 || one[0] == 0xEB || (one[0] >= 0xD8 && one[0] <= 0xDF)) && t[1])
          one[1] = *++t;
        Expand(node, one, data);
      }
      markKind_ = 0;
      markRefs_ = 0;
    } else if (b == 0x08) {
      std::string num;
      while (t[1] == '-' || (t[1] >= '0' && t[1] <= '9')) num.push_back(static_cast<char>(*++t));
      line_.marks.push_back({MarkKind::kStackAdjust, std::atoi(num.c_str()), 0});
      line_.stackAdjust = true;
      lineOpen_ = true;
    } else if (b == 0x0D) {
      EndLine(data);
    } else if (b >= 0x80 && b <= 0xAB) {
      if (data)
        data->PutText(kMnemonicText[b - 0x80]);
      else
        PutText(std::string(1, static_cast<char>(b)));
    } else if (b == 0xD0) {
      if (node->lastToFirst)
        for (int k = node->nops - 1; k >= 0; --k) gencoke(node->ops[k]);
      else
        for (int k = 0; k < node->nops; ++k) gencoke(node->ops[k]);
    } else if (b >= 0xD1 && b <= 0xD5) {
      int k = b - 0xD1;
      if (k >= node->nops) GenError(text::kCokeGencoke);
      gencoke(node->ops[k]);
    } else if (b >= 0xD8 && b <= 0xDF) {
      std::uint8_t next = t[1];
      if (next < 0xF0) GenError("varsel");
      ++t;
      int part = b - 0xD8;
      if (next == 0xF0)
        genvalue(node, part, data);
      else if (next - 0xF1 < node->nops)
        genvalue(node->ops[next - 0xF1], part, data);
      else
        GenError(text::kCokeGenvalue);
    } else if (b >= 0xE0 && b <= 0xE9) {
      if (node->temps < 0) GenError(text::kCokeGencoke);
      PutRef(node->temps + (b - 0xE0));
    } else if (b == 0xEA) {
      PutRef(VarIndex(static_cast<int>(node->value)));
    } else if (b == 0xEB) {
      if (!t[1]) break;
      ++t;
      if (lastRef_ >= 0 && lastRef_ < static_cast<int>(vars_.size())) vars_[lastRef_].allowed &= *t;
    } else if (b == 0xF0) {
      genvalue(node, -1, data);
    } else if (b >= 0xF1) {
      int k = b - 0xF1;
      if (k >= node->nops) GenError(text::kCokeGenvalue);
      genvalue(node->ops[k], -1, data);
    } else {
      if (data)
        data->Put(static_cast<char>(b));
      else
        PutText(std::string(1, static_cast<char>(b)));
    }
  }
}

void Coke::genvalue(Alt* node, int part, Sink* data) {
  if (!node) GenError(text::kCokeGenvalue);
  RuleView v = RuleView::Decode(node->rule);
  if (v.rewrite) GenError(text::kCokeGenvalue);
  if (node->temps < 0) {
    node->temps = static_cast<int>(vars_.size());
    for (int k = 0; k < v.Temporaries(); ++k) NewTemp();
  }
  const std::uint8_t* t = v.ValueTemplate();
  // A value that is one operand's value whole ("{1}") has that value's
  // parts.
  if (part >= 0 && t[0] >= 0xF1 && t[1] == 0 && t[0] - 0xF1 < node->nops) {
    genvalue(node->ops[t[0] - 0xF1], part, data);
    return;
  }
  if (part >= 0) {
    // A part that is one operand's value selects the same part of that
    // value: lists built by a chain of rules nest their parts.
    int n = 0;
    const std::uint8_t* start = nullptr;
    const std::uint8_t* end = nullptr;
    for (const std::uint8_t* p = t;; ++p) {
      if (*p == ',' || *p == 0) {
        if (n == part) {
          end = p;
          if (!start) start = p;
          break;
        }
        ++n;
        start = nullptr;
        if (*p == 0) break;
        continue;
      }
      if (!start) start = p;
      if ((*p == 0x01 || *p == 0xEB || (*p >= 0xD8 && *p <= 0xDF)) && p[1]) ++p;
    }
    if (start && end && end - start == 1 && *start >= 0xF1 && *start - 0xF1 < node->nops) {
      genvalue(node->ops[*start - 0xF1], part, data);
      return;
    }
  }
  int savedVariant = variant_, savedPart = variantPart_;
  variant_ = part;
  variantPart_ = 0;
  // A selected part: only the text of that comma-separated part counts.
  std::string heldText = line_.text;
  std::vector<std::string> parts(1);
  for (; *t; ++t) {
    if (*t == ',' && part >= 0) {
      ++variantPart_;
      continue;
    }
    // Bytes that take the next byte as their argument.
    bool pair = *t == 0x01 || *t == 0xEB || (*t >= 0xD8 && *t <= 0xDF);
    bool skip = part >= 0 && variantPart_ != part;
    if (skip) {
      if (pair) ++t;
      if (!*t) break;
      continue;
    }
    std::uint8_t one[3] = {*t, 0, 0};
    if (pair) one[1] = *++t;
    if (!*t) break;
    Expand(node, one, data);
  }
  variant_ = savedVariant;
  variantPart_ = savedPart;
  (void)heldText;
}

// ----------------------------------------------------------------- actions

std::uint32_t Coke::SlotValueBelow(Yoke& yoke, int depth, std::uint32_t missing) {
  const Slot* s = yoke.SlotBelow(depth);
  if (!s) return missing;
  return s->alts ? s->alts->value : s->token.value;
}

bool Coke::SlotVariableInMemory(Yoke& yoke) {
  SourceVariable* v = Source(static_cast<int>(SlotValueBelow(yoke, 1, 0xFFFFFFFFu)));
  if (fn_.allMemory) return true;
  if (!v) return false;
  if (v->flags & SourceVariable::kInMemory) return true;
  v->takenForRegister = true;
  return false;
}

bool Coke::Predicate(int n, Alt& c, Yoke& yoke) {
  const std::uint32_t o1 = Op(c, 0), o2 = Op(c, 1), o3 = Op(c, 2);
  const std::uint8_t op1 = c.nops > 0 ? c.ops[0]->op : 0;
  const std::uint32_t below = SlotValueBelow(yoke, 1, 0xFFFFFFFFu);
  switch (n) {
    case kAlways: return true;
    case kOperand2Zero: return o2 == 0;
    case kOperand3One: return o3 == 1;
    case kOperand3MinusOne: return o3 == 0xFFFFFFFFu;
    case kOperand2One: return o2 == 1;
    case kOperand2LowBitsClear: return o3 < 32 && (o2 & ((1u << o3) - 1)) == 0;
    case kSlotRegisterAX: return below == 0;
    case kSlotRegisterCX: return below == 2;
    case kSlotRegisterBX: return below == 1;
    case kSlotRegisterDX: return below == 3;
    case kNearFunction: return !fn_.far;
    case kFarFunction: return fn_.far;
    case kOperand1NotZero: return o1 != 0;
    case kOperand1Zero: return o1 == 0;
    case kOperand3Zero: return o3 == 0;
    case kVariableInRegister: return !SlotVariableInMemory(yoke);
    case kVariableInMemory: return SlotVariableInMemory(yoke);
    case kVariableNotPartlyInMemory: {
      SourceVariable* v = Source(static_cast<int>(below));
      return !v || !(v->flags & SourceVariable::kPartlyInMemory);
    }
    case kOperand1Plus: return op1 == '+';
    case kOperands23One: return o2 == 1 && o3 == 1;
    case kOperands23Two: return o2 == 2 && o3 == 2;
    case kOperand3Below5: return o3 < 5;
    case kOperand1Minus: return op1 == '-';
    case kOperand2PowerOfTwo: return PowerOfTwo(o2);
    case kOperand2ShiftCount: return o2 < kImmediateShiftLimit;
    case kOperand2WordPowerOfTwo: return PowerOfTwo(o2 & 0xFFFF);
    case kSpareCopies: return spareCopies_;
    case kOperand3PowerOfTwo: return PowerOfTwo(o3);
    case kOperand1NotMinus: return op1 != '-';
    case kOperand1OrOrPlus: return op1 == '|' || op1 == '+';
    case kShiftLeft16: return o3 == 16 && op1 == 'l';
    case kShiftRight16: return o3 == 16 && op1 == 'r';
    case kShiftLeft8: return o3 == 8 && op1 == 'l';
    case kShiftRight8: return o3 == 8 && op1 == 'r';
    case kBits14To15Clear: return !(o1 & 0xC000);
    case kBits12To13Clear: return !(o1 & 0x3000);
    case kBit15Clear: return !(o1 & 0x8000);
    case kBit14Clear: return !(o1 & 0x4000);
    case kBit13Clear: return !(o1 & 0x2000);
    case kBit12Clear: return !(o1 & 0x1000);
    case kFloatingCall:
    case kWordCall:
    case kLongCall:
    case kByteCall: {
      // The callee's return type decides where its value comes back: a
      // word result read as a pair would take BX for its high word, and
      // of a char result only AL is set.
      const std::uint8_t r = c.nops > 0 ? c.ops[0]->resultClass : 0;
      if (r == 'F' || r == 'D' || r == 'H') return n == kFloatingCall;
      if (r == 'C') return n == kByteCall;
      if (n == kFloatingCall || n == kByteCall) return false;
      return (r == 'L') == (n == kLongCall);
    }
    default: return false;
  }
}

namespace {

// A rewrite pushes operand 1's slot back with what its actions changed.
// The operand may have reached its nonterminal through chain rules, so the
// change goes down to the alternative that the slot holds.
template <typename Change>
void ChangeOperand1(Alt& c, Change change) {
  for (Alt* a = c.nops > 0 ? c.ops[0] : nullptr; a;) {
    change(*a);
    if (a->nops != 1 || !a->rule) break;
    RuleView v = RuleView::Decode(a->rule);
    a = v.length == 1 && v.wanted.size() == 1 ? a->ops[0] : nullptr;
  }
}

void CopyOperand(Alt& c, int k) {
  if (c.nops <= k) return;
  c.value = Op(c, k);
  c.kind = c.ops[k]->kind;
  c.constant = c.ops[k]->constant;
}

// A stack slot's offset: operand 1's value plus `add`, of value kind 255.
void StackSlot(Alt& c, std::uint32_t add) {
  c.value = Op(c, 0) + add;
  c.kind = 255;
}

}  // namespace

bool Coke::Action(int n, Alt& c, Yoke& yoke, std::uint32_t* /*replaced*/) {
  if (n >= kFoldAdd && n <= kFoldConditional)
    FoldAction(n, c);
  else if (n >= kFloatToken && n <= kFloatToInt)
    FloatAction(n, c);
  else if (n >= kNearHeader && n <= kDebugName)
    FrameAction(n, c, yoke);
  else if (n < kOperatorMinus)
    OperandAction(n, c, yoke);
  else
    RewriteAction(n, c);
  // An argument list passes its result type on to the next argument's.
  if (c.nops > 0 && c.ops[0]->resultClass && !c.resultClass) c.resultClass = c.ops[0]->resultClass;
  // No action of this grammar gives its slot a value of its own.
  return false;
}

void Coke::FoldAction(int n, Alt& c) {
  if (n == kFoldConditional) {  // c ? a : b
    c.value = Op(c, 0) ? Op(c, 1) : Op(c, 2);
    return;
  }
  // In reduction-action order, from kFoldAdd.
  static constexpr FoldOp kOps[] = {
      FoldOp::kAdd,    FoldOp::kSub,    FoldOp::kMul,  FoldOp::kDivU, FoldOp::kDivS, FoldOp::kRemU,
      FoldOp::kRemS,   FoldOp::kNeg,    FoldOp::kAnd,  FoldOp::kOr,   FoldOp::kXor,  FoldOp::kShl,
      FoldOp::kShrU,   FoldOp::kShrS,   FoldOp::kNot,  FoldOp::kEq,   FoldOp::kLtU,  FoldOp::kLtS,
      FoldOp::kLogNot, FoldOp::kLogAnd, FoldOp::kLogOr};
  static_assert(sizeof kOps / sizeof kOps[0] == kFoldLogOr - kFoldAdd + 1);
  bool byZero = false;
  c.value = FoldInteger(kOps[n - kFoldAdd], Op(c, 0), Op(c, 1), &byZero);
  if (byZero) Diag().Error("divide by 0");
}

void Coke::FloatAction(int n, Alt& c) {
  switch (n) {
    case kFloatToken: break;  // the token's constant is already the node's
    case kFloatAdd: c.constant = ExtendedAdd(c.ops[0]->constant, c.ops[1]->constant); break;
    case kFloatSub: c.constant = ExtendedSub(c.ops[0]->constant, c.ops[1]->constant); break;
    case kFloatMul: c.constant = ExtendedMul(c.ops[0]->constant, c.ops[1]->constant); break;
    case kFloatDiv: c.constant = ExtendedDiv(c.ops[0]->constant, c.ops[1]->constant); break;
    case kFloatNeg: c.constant = ExtendedNeg(c.ops[0]->constant); break;
    case kFloatEq:  // 1 when equal
      c.value = ExtendedCompare(c.ops[0]->constant, c.ops[1]->constant) == 0;
      break;
    case kFloatLess:  // 1 when operand 1 is below operand 2
      c.value = ExtendedCompare(c.ops[0]->constant, c.ops[1]->constant) < 0;
      break;
    case kIntToFloat:  // a chain rule: the operand's value, or the token's
      c.constant = ExtendedFromInt(static_cast<std::int32_t>(c.nops ? Op(c, 0) : c.value));
      break;
    case kFloatToInt:  // truncated, 0 outside 31 bits
      c.value = static_cast<std::uint32_t>(ExtendedToInt(c.nops ? c.ops[0]->constant : c.constant));
      break;
  }
}

void Coke::FrameAction(int n, Alt& c, Yoke& yoke) {
  switch (n) {
    case kNearHeader:
    case kFarHeader: {  // the name, its debug name, an empty frame
      const Slot* name = yoke.HandleSlot(0);
      if (name && name->token.text) fn_.label = name->token.text;
      fn_.far = n == kFarHeader;
      fn_.debugName = ReadWord(in_);
      fn_.frameSize = 0;
      fn_.paramOffset = fn_.far ? 6 : 4;
      fn_.bpNeeded = false;
      break;
    }
    case kStackParameters:  // kind V: the register parameters are all taken
      fn_.varParams = true;
      fn_.paramRegs = 0x0F;
      break;
    case kRegisterParameters: fn_.varParams = false; break;  // kind F
    case kModeAllMemory: fn_.allMemory = true; break;        // mode I
    case kModeRegisters: fn_.allMemory = false; break;       // mode N
    case kCopySlotBelow: c.value = SlotValueBelow(yoke, 1, 0); break;
    case kBodyStart: fn_.bodyStarted = true; break;
    case kDeclare: Declare(c, yoke); break;
    case kDebugName:  // for a variable declared before
      if (SourceVariable* v = Source(static_cast<int>(Op(c, 0)))) v->debugName = ReadWord(in_);
      break;
  }
}

void Coke::OperandAction(int n, Alt& c, Yoke& yoke) {
  switch (n) {
    case kNothing: break;
    case kCopyOperand1: CopyOperand(c, 0); break;
    case kCombineSum:
    case kCombineDifference: {
      // c1 + (x + c2) and the like: operand 1, pushed back by the rewrite,
      // carries the two constants combined.
      const std::uint32_t a = Op(c, 0), b = c.nops > 1 ? Op(c, c.nops - 1) : 0;
      ChangeOperand1(c, [&](Alt& alt) { alt.value = n == kCombineSum ? a + b : a - b; });
      break;
    }
    case kCopyTwoBelow: c.value = SlotValueBelow(yoke, 2, 0); break;
    case kCommaValue:  // the comma operator: the right operand
      c.value = Op(c, 1);
      if (c.nops > 1) c.kind = c.ops[1]->kind;
      break;
    case kRememberBracket: break;  // the slot keeps the bracketed value
    case kReturnBracket: break;
    case kCopySlotBelowAlt: c.value = SlotValueBelow(yoke, 1, 0); break;
    case kCopySlotBelowAlt2: c.value = SlotValueBelow(yoke, 1, 0); break;
    case kCopyOperand3: c.value = Op(c, 2); break;
    case kCopyOperand2: c.value = Op(c, 1); break;
    case kCopyThreeBelow: c.value = SlotValueBelow(yoke, 3, 0); break;
    case kOperand2MinusOne: c.value = Op(c, 1) - 1; break;  // x % 2^k as a mask
    case kLog2Operand2: c.value = static_cast<std::uint32_t>(Log2(Op(c, 1) & 0xFFFF)); break;
    case kLog2Operand3: c.value = static_cast<std::uint32_t>(Log2(Op(c, 2))); break;
  }
}

void Coke::RewriteAction(int n, Alt& c) {
  switch (n) {
    case kOperatorMinus:
    case kOperatorPlus:
    case kOperatorAnd:
    case kOperatorOr:
    case kOperatorXor:
    case kOperatorShl:
    case kOperatorShr:
    case kOperatorSar: {  // operand 1 gets the operator of its name
      const auto op = static_cast<std::uint8_t>("-+&|^lrs"[n - kOperatorMinus]);
      ChangeOperand1(c, [op](Alt& a) { a.op = op; });
      break;
    }
    case kValueZero:  // the start of an argument list: its result type
    case kValueF000:
      c.value = n == kValueZero ? 0 : 0xF000;
      if (c.nops > 0) c.resultClass = c.ops[0]->kind;
      break;
    case kSlotPastOperand: StackSlot(c, (c.nops > 1 ? Op(c, 1) + 1 : 1) & ~1u); break;
    case kSlotPlus10: StackSlot(c, 10); break;
    case kSlotPlus8: StackSlot(c, 8); break;
    case kSlotPlus4: StackSlot(c, 4); break;
    case kSetBits14To15: c.value = Op(c, 0) | 0xC000; break;
    case kSetBits12To13: c.value = Op(c, 0) | 0x3000; break;
    case kSetBit15: c.value = Op(c, 0) | 0x8000; break;
    case kSetBit14: c.value = Op(c, 0) | 0x4000; break;
    case kSetBit13: c.value = Op(c, 0) | 0x2000; break;
    case kSetBit12: c.value = Op(c, 0) | 0x1000; break;
    case kSlotPlus2: StackSlot(c, 2); break;
    case kSetHighestClearBit: {  // of bits 15 down to 12; unchanged when all are set
      std::uint32_t v = Op(c, 0);
      for (int bit = 15; bit >= 12; --bit)
        if (!(v & (1u << bit))) {
          v |= 1u << bit;
          break;
        }
      c.value = v;
      break;
    }
    case kLowByte: c.value = Op(c, 0) & 0xFF; break;
    case kCopyOperand1Alt: CopyOperand(c, 0); break;
    case kCopyOperand2Alt: c.value = Op(c, 1); break;
  }
}

// A declaration: the variable's record, and for a register parameter the
// assignment from its register pushed back into the input.
void Coke::Declare(Alt& c, Yoke& yoke) {
  int number = static_cast<int>(c.nops >= 2 ? Op(c, 0) : SlotValueBelow(yoke, 1, 0));
  std::uint32_t size = c.nops ? c.ops[c.nops - 1]->value : 2;
  std::uint8_t type = c.nops ? c.ops[c.nops - 1]->kind : 'I';
  SourceVariable sv;
  sv.number = number;
  sv.size = size;
  sv.debugName = ReadWord(in_);
  if (fn_.allMemory || !regalo_ || keptInMemory_.count(number))
    sv.flags |= SourceVariable::kInMemory;
  bool floating = type == 'F' || type == 'D' || type == 'H';
  if (!fn_.bodyStarted) {
    sv.parameter = true;
    int reg = fn_.varParams || floating ? -1 : ParameterRegister(size);
    if (reg < 0) {
      sv.flags |= SourceVariable::kInMemory;
      sv.offsetSet = true;
      sv.bpOffset = fn_.paramOffset;
      fn_.paramOffset += static_cast<std::int32_t>((size + 1) & ~1u);
    } else {
      // The parameter arrives in its register: an assignment from that
      // register to the variable, read next (tokens pushed last first).
      auto tok = [](std::uint8_t cls, std::uint32_t value) {
        Token t;
        t.cls = cls;
        t.value = value;
        return t;
      };
      tokens_.PushBack(tok('h', 0));
      tokens_.PushBack(tok('#', static_cast<std::uint32_t>(reg)));
      tokens_.PushBack(tok(size == 4 ? 'L' : size == 1 ? 'C' : 'I', size));
      tokens_.PushBack(tok('#', static_cast<std::uint32_t>(number)));
      tokens_.PushBack(tok('\'', 0));
      tokens_.PushBack(tok(':', 0));
    }
  }
  // Bytes and longs have no register rules yet: they live in the frame
  // (a long register parameter is stored there on entry).
  if (size == 1 && !sv.parameter) sv.flags |= SourceVariable::kInMemory;
  if (size == 4 && !floating) sv.flags |= SourceVariable::kInMemory;
  // Floating values are computed on the floating stack: their variables
  // live in memory.
  if (floating) sv.flags |= SourceVariable::kInMemory;
  if (!Source(number)) sources_.insert(sources_.begin(), sv);  // newest first
  c.value = static_cast<std::uint32_t>(number);
}

// The register of a parameter of `size` bytes, -1 when it goes to the
// stack: a word or byte takes the first free one of AX, BX, CX, DX, a long
// AX:BX or CX:DX.
int Coke::ParameterRegister(std::uint32_t size) {
  if (size <= 2) {
    for (int r : {0, 1, 2, 3})
      if (!(fn_.paramRegs & (1 << r))) {
        fn_.paramRegs |= 1 << r;
        return r;
      }
  } else if (size == 4) {
    if (!(fn_.paramRegs & 0x3)) {
      fn_.paramRegs |= 0x3;
      return 0;
    }
    if (!(fn_.paramRegs & 0xC)) {
      fn_.paramRegs |= 0xC;
      return 2;
    }
  }
  return -1;
}

void Coke::Needs(Alt& c) {
  RuleView v = RuleView::Decode(c.rule);
  if (v.rewrite) return;
  const std::uint8_t* value = v.ValueTemplate();
  std::uint8_t vregs = 0;
  int held = CountRefs(value, &vregs);
  for (const std::uint8_t* t = value; *t; ++t) {
    if (*t == 0x01 || *t == 0xEB) {
      ++t;
      if (!*t) break;
      continue;
    }
    if (*t >= 0xF1 && *t - 0xF1 < c.nops) {
      held += c.ops[*t - 0xF1]->held;
      vregs |= c.ops[*t - 0xF1]->valueRegs;
    }
  }
  auto visit = [&](bool forward) {
    int running = 0;
    std::uint8_t used = 0;
    for (int i = 0; i < c.nops; ++i) {
      const Alt* o = c.ops[forward ? i : c.nops - 1 - i];
      running = std::max(running + o->held, static_cast<int>(o->peak));
      if (o->valueRegs & used) running += 3;
      used |= o->usedRegs;
    }
    return running;
  };
  int lastToFirst = visit(true), firstToLast = visit(false);
  c.lastToFirst = lastToFirst < firstToLast;
  int need = std::min(lastToFirst, firstToLast);
  std::uint8_t uregs = 0;
  int codeRefs = CountRefs(v.CodeTemplate(), &uregs);
  c.held = static_cast<std::uint8_t>(std::min(held, 255));
  c.valueRegs = vregs;
  c.peak = static_cast<std::uint8_t>(std::min(need + codeRefs, 255));
  for (int i = 0; i < c.nops; ++i) uregs |= c.ops[i]->usedRegs;
  c.usedRegs = uregs | vregs;
}

// --------------------------------------------------------- emission actions

void Coke::Emission(int n, Alt* node, Sink* data) {
  if (n >= kBeginLabelBlock && n <= kConditionalExpression) {
    BlockEmission(n, node, data);
    return;
  }
  auto put = [&](const std::string& s) {
    if (data)
      data->PutText(s.c_str());
    else
      PutText(s);
  };
  auto bytes = [&](auto arr) {
    std::string s;
    for (std::size_t i = 0; i < arr.size(); ++i) s += (i ? "," : "") + std::to_string(arr[i]);
    put(s);
  };
  const Alt& c = *node;
  switch (n) {
    case kValue: put(FormatString("%d", {c.value})); break;
    case kFunctionLabel: put(fn_.label + (fn_.isPublic ? "::" : ":")); break;
    case kBeginReturnBlock: BeginBlock(BlockByNumber(kReturnBlock)); break;
    case kNonConstant: Diag().Error(text::kNonConstantExpression); break;
    case kFloatBytes: bytes(ExtendedToFloatBytes(c.constant)); break;
    case kDoubleBytes: bytes(ExtendedToDoubleBytes(c.constant)); break;
    case kLongDoubleBytes: bytes(ExtendedToBytes(c.constant)); break;
    case kValueText: put(c.text ? std::string(c.text) : FormatString("%d", {c.value})); break;
    case kFrameOffset: put(FormatString("BP+%d", {FrameOffset(c.value)})); break;
    case kMarkInMemory:
      // Code before this point (a register parameter's arrival, earlier
      // uses) took the variable for a register: the body is generated
      // again with it in memory throughout.
      if (SourceVariable* v = Source(static_cast<int>(c.value))) {
        if (!(v->flags & SourceVariable::kInMemory) && keptInMemory_.insert(v->number).second) {
          markedLate_ = true;
          lateMarkChangesCode_ |= v->takenForRegister;
        }
        v->flags |= SourceVariable::kInMemory;
      }
      break;
    case kStaticLabel: put(FormatString("Z%u", {c.value})); break;
    case kMarkLocalStatic:
      if (SourceVariable* v = Source(static_cast<int>(c.value)))
        v->flags |= SourceVariable::kLocalStatic;
      break;
    case kBitFieldMask: put(FormatString("%d", {(Op(c, 2) << (Op(c, 1) & 31)) & Op(c, 0)})); break;
    case kEvenValue: put(FormatString("%d", {(c.value + 1) & ~1u})); break;
    case kValueAlt: put(FormatString("%d", {c.value})); break;
    case kParameterAreaSize:
      fn_.bpNeeded = true;
      put(FormatString("%d", {static_cast<std::uint32_t>(fn_.paramOffset - (fn_.far ? 6 : 4))}));
      break;
    case kReturnReference: {
      // A return leaves its block for the function's end: the block has
      // no way on to the code written after it.
      const int end = BlockByNumber(kReturnBlock);
      BlockReference(end);
      blocks_[current_].jumpTarget = end;
      break;
    }
    case kArgumentBytes: put(FormatString("%d", {Op(c, 1) & 0xFFF})); break;
    case kArgumentBytesPlusOne: put(FormatString("%d", {(Op(c, 1) & 0xFFF) + 1})); break;
    case kOperand2Value: put(FormatString("%d", {Op(c, 1)})); break;
    case kOperand2High: put(FormatString("%d", {Op(c, 1) >> 16})); break;
    case kOperand2Even: put(FormatString("%d", {(Op(c, 1) + 1) & ~1u})); break;
    case kArgumentRoom: {
      // The room of a struct argument is part of the arguments the
      // caller takes off after the call: the line counts its words.
      const std::uint32_t even = (Op(c, 1) + 1) & ~1u;
      put(FormatString("%d", {even}));
      if (!data) {
        line_.marks.push_back({MarkKind::kStackAdjust, static_cast<int>(even / 2), 0});
        line_.stackAdjust = true;
      }
      break;
    }
    case kPushConstant: {
      // High word first: the value lies at SP as in memory. DI carries no
      // argument of a call.
      const auto b = ExtendedToBytes(c.nops ? c.ops[0]->constant : c.constant);
      std::string s;
      for (int w = 4; w >= 0; --w)
        s += FormatString("\tMOV\tDI,%d\n\tPUSH\tDI",
                          {static_cast<std::uint32_t>(b[2 * w] | b[2 * w + 1] << 8)}) +
             (w ? "\n" : "");
      put(s);
      break;
    }
    case kOperand1Value: put(FormatString("%d", {Op(c, 0)})); break;
    case kOperand1High: put(FormatString("%d", {Op(c, 0) >> 16})); break;
    case kPrologue: put(PrologueText()); break;
    case kEpilogue: put(EpilogueText()); break;
    case kCallMnemonic:
      if (data) {
        data->PutText(fn_.far ? "\tCALLF\t" : "\tCALL\t");
      } else if (fn_.far && IndirectCall(node)) {
        // Far code calling through a code pointer (an offset in this
        // module's code segment): CS pushed first, so that the callee's
        // far return comes back here.
        PutText(std::string(1, static_cast<char>(0x92)) + "CS\n" +
                std::string(1, static_cast<char>(0xA1)));
      } else {
        PutText(std::string(1, static_cast<char>(fn_.far ? 0xA2 : 0xA1)));
      }
      break;
    case kLabel: put(FormatString("_%u", {labelCounter})); break;
    case kNextLabel: put(FormatString("_%u", {labelCounter++})); break;
    case kRemoveArguments: RemoveArguments(c.value & 0xFFF, data); break;
    default: GenError(text::kCokeGencoke);
  }
}

// Whether the call of `node` (whose operand 1 is the argument list) goes
// through a pointer value rather than to a named function: the list's
// first link holds the callee, a name or a register value.
bool Coke::IndirectCall(const Alt* node) {
  const Alt* list = node->nops > 0 ? node->ops[0] : nullptr;
  while (list && list->nops > 0 && list->ops[0]->nt == list->nt) list = list->ops[0];
  return list && list->nops == 2 && list->ops[1]->nops > 0;
}

// A frame variable's BP offset, given at its first use; BP is then needed.
std::int32_t Coke::FrameOffset(std::uint32_t number) {
  SourceVariable* v = Source(static_cast<int>(number));
  if (!v) GenError("varsel");
  if (!v->offsetSet) {
    fn_.frameSize -= static_cast<std::int32_t>(v->size);
    v->bpOffset = fn_.frameSize;
    v->offsetSet = true;
  }
  fn_.bpNeeded = true;
  return v->bpOffset;
}

// After a call: remove the stack arguments (the low 12 bits of the
// argument mask count their bytes).
void Coke::RemoveArguments(std::uint32_t bytes, Sink* data) {
  if (bytes == 0 || data) return;
  EndLine(nullptr);
  PutText(std::string(1, static_cast<char>(0x90)) + FormatString("SP,%u", {bytes}));
  line_.marks.push_back({MarkKind::kStackAdjust, -static_cast<int>(bytes / 2), 0});
  line_.stackAdjust = true;
  EndLine(nullptr);
}

// The emission actions of labels and the block stack. A condition jumps
// to the two blocks on top of the stack: the top one when it holds.
void Coke::BlockEmission(int n, Alt* node, Sink* data) {
  switch (n) {
    case kBeginLabelBlock: BeginBlock(BlockByNumber(static_cast<int>(node->value))); break;
    case kLabelReference: BlockReference(BlockByNumber(static_cast<int>(node->value))); break;
    case kConditionalJump: {  // to the label when it holds, on to a new block else
      int fresh = NewBlock(0);
      PushBlock(fresh);
      PushBlock(fresh);
      PushBlock(BlockByNumber(static_cast<int>(node->value)));
      break;
    }
    case kBeginPoppedBlock: BeginBlock(PopBlock()); break;
    case kConstantCondition: {  // the first when operand 1 is not 0
      int first = PopBlock(), second = PopBlock();
      BlockReference(Op(*node, 0) ? first : second);
      break;
    }
    case kLogicalNot: {  // the two targets swapped
      int t = PopBlock(), f = PopBlock();
      PushBlock(t);
      PushBlock(f);
      break;
    }
    case kLogicalAnd: {  // F, T, then C, F, C: the left side goes on to C
      int t = PopBlock(), f = PopBlock();
      int cblk = NewBlock(0);
      for (int x : {f, t, cblk, f, cblk}) PushBlock(x);
      break;
    }
    case kLogicalOr: {  // F, T, then C, C, T
      int t = PopBlock(), f = PopBlock();
      int cblk = NewBlock(0);
      for (int x : {f, t, cblk, cblk, t}) PushBlock(x);
      break;
    }
    case kPoppedReference: BlockReference(PopBlock()); break;
    case kNewBlockHere: {  // referenced at the end of this line, begun after it
      int b = NewBlock(0);
      BlockReference(b);
      EndLine(data);
      BeginBlock(b);
      break;
    }
    case kConditionalExpression: {  // A, B, C pushed C, B, C, A, B, A
      int a = NewBlock(0), b = NewBlock(0), cblk = NewBlock(0);
      for (int x : {cblk, b, cblk, a, b, a}) PushBlock(x);
      break;
    }
  }
}

std::string Coke::PrologueText() const {
  std::string s;
  std::int32_t frame = (-fn_.frameSize + 1) & ~1;
  if (fn_.frameSize != 0 || fn_.bpNeeded) s += "\tPUSH\tBP\n\tMOV\tBP,SP\n";
  if (fn_.frameSize != 0) s += FormatString("\tSUB\tSP,%d\n", {frame});
  for (int r : {2, 3, 4, 5})
    if (fn_.registersWritten & (1 << r)) s += FormatString("\tPUSH\t%s\n", {kRegisterNames[r]});
  // The stack check is a run-time call (code 0x84): CALLF in far code.
  if (fn_.stackCheck) s += "\x84_checksp_##\n";
  return s;
}

std::string Coke::EpilogueText() const {
  std::string s;
  for (int r : {5, 4, 3, 2})
    if (fn_.registersWritten & (1 << r)) s += FormatString("\tPOP\t%s\n", {kRegisterNames[r]});
  if (fn_.frameSize != 0)
    s += "\tMOV\tSP,BP\n\tPOP\tBP\n";
  else if (fn_.bpNeeded)
    s += "\tPOP\tBP\n";
  return s;
}

// ------------------------------------------------------------------- dumps

std::string Coke::DumpCodeList() const {
  std::string out;
  auto varName = [&](int index) {
    if (index < 0 || index >= static_cast<int>(vars_.size())) return std::string("?");
    int n = vars_[index].number;
    std::string name = n > 0 ? "v" + std::to_string(n) : "t" + std::to_string(-n);
    if (vars_[index].allowed != 0x7F) {
      // the registers it may take
      const char* sep = "/";
      for (int r = 0; r < 7; ++r)
        if (vars_[index].allowed & (1 << r)) name += sep, name += kRegisterNames[r], sep = "|";
    }
    return name;
  };
  for (int index : layout_) {
    const Block& b = blocks_[index];
    if (b.id != 0) out += "@" + std::to_string(b.id) + ":\n";
    for (const CodeEntry& e : b.entries) {
      for (std::size_t i = 0; i < e.text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(e.text[i]);
        if (IsRefAt(e.text, i)) {
          int index = RefIndexAt(e.text, i);
          out += c == kRegRef ? varName(index) : "@" + std::to_string(index);
          i += 2;
        } else if (c >= 0x80 && c <= 0xAB) {
          out += kMnemonicText[c - 0x80];
        } else {
          out.push_back(static_cast<char>(c));
        }
      }
      if (!e.marks.empty()) {
        out += "\t;";
        for (const Mark& m : e.marks) {
          switch (m.kind) {
            case MarkKind::kUse: out += " use " + varName(m.a); break;
            case MarkKind::kDef: out += " def " + varName(m.a); break;
            case MarkKind::kUseDef: out += " ud " + varName(m.a); break;
            case MarkKind::kCopy: out += " copy " + varName(m.a) + ">" + varName(m.b); break;
            case MarkKind::kStackAdjust: out += " adj " + std::to_string(m.a); break;
          }
        }
      }
      out += "\n";
    }
  }
  return out;
}

}  // namespace gen86
