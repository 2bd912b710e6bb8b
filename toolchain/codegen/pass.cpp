#include "pass.h"

#include <new>

#include "diag.h"
#include "peephole.h"
#include "regalloc.h"
#include "texts.h"

namespace gen86 {
extern const GrammarTables kGen86Grammar;
}

namespace gen86 {

namespace {
// A body is generated again while register allocation reports a changed
// set of variables kept in memory; every pass keeps at least one more
// variable in memory. The last of this many passes keeps every source
// variable in memory, which always settles; a body that still does not
// is a fault of the generator.
constexpr int kMaxGenerationPasses = 64;

bool IsLineEnd(int c) {
  return c == '\n' || c == kEndOfInput;
}
}  // namespace

Pass::Pass(const Options& options, std::string input)
    : opts_(options),
      in_(std::move(input)),
      tokens_(in_, itemArena_),
      sink_(out_),
      coke_(in_, tokens_),
      yoke_(kGen86Grammar, coke_, tokens_, itemArena_) {
  if (opts_.Trace('P')) yoke_.SetTrace(&sink_);
  if (opts_.Trace('B')) coke_.SetBlockTrace(&sink_);
  regalo_ = opts_.regaloDefault;
  stackCheck_ = opts_.stackCheck;
  if (!opts_.source.empty()) moduleBase_ = BaseName(opts_.source);
}

void Pass::Run() {
  // The frame: a newline, the copied comment line, the banner comment.
  Emit("\n");
  if (in_.Peek() == ';') {
    for (int c = in_.Get(); !IsLineEnd(c); c = in_.Get()) sink_.Put(static_cast<char>(c));
    Emit("\n");
  }
  Emit(";%s\n", {kBanner});
  write_segment_header();
  while (!in_.AtEnd()) {
    itemArena_.ReleaseAll();
    tokens_.Reset();
    read_t_item();
    in_.SkipLine();
  }
  itemArena_.ReleaseAll();
  Emit("\n\n;core used: %u\n", {Arena::PeakHeld()});
  Emit("\n\tEND\n");
}

// ---------------------------------------------------------------- segments

void Pass::write_segment_header() {
  if (!opts_.farCode) Emit("\nCGROUP\tGROUP\tTEXT");
  Emit("\nDGROUP\tGROUP\tDATA,BSS\n");
  if (!opts_.farCode) open_text_segment();
  open_data_segment(false);
  open_bss_segment(false);
}

void Pass::open_text_segment() {
  if (codeOpen_) return;
  Emit("\n");
  if (opts_.farCode) Emit("%s_", {moduleBase_.c_str()});
  Emit("TEXT\tCSEG\n");
  codeOpen_ = true;
  segment_ = Segment::kText;
  segmentName_ = opts_.farCode ? moduleBase_ + "_TEXT" : "TEXT";
}

void Pass::open_data_segment(bool far) {
  if (far) {
    ++farCounter_;
    segmentName_ = base_ + "_" + std::to_string(farCounter_) + "_DATA";
    Emit("\n%s\tDSEG\t'FAR_DATA'\n", {segmentName_.c_str()});
    segment_ = Segment::kFar;
  } else {
    if (segment_ == Segment::kData) return;
    Emit("\nDATA\tDSEG\n");
    segment_ = Segment::kData;
    segmentName_ = "DATA";
  }
  codeOpen_ = false;
}

void Pass::open_bss_segment(bool far) {
  if (far) {
    ++farCounter_;
    segmentName_ = base_ + "_" + std::to_string(farCounter_) + "_BSS";
    Emit("\n%s\tDSEG\t'FAR_BSS'\n", {segmentName_.c_str()});
    segment_ = Segment::kFar;
  } else {
    if (segment_ == Segment::kBss) return;
    Emit("\nBSS\tDSEG\n");
    segment_ = Segment::kBss;
    segmentName_ = "BSS";
  }
  codeOpen_ = false;
}

// ------------------------------------------------------------ line markers

std::string Pass::MarkerText(std::int32_t line, bool withFile, const std::string& file) const {
  // Unsigned, so that a source of more than 32767 lines still gets
  // markers the assembler reads (the object's line numbers are 16 bits).
  std::string t = FormatString("%%%u", {static_cast<std::uint32_t>(line)});
  if (withFile) t += FormatString(" \"%s\"", {file.c_str()});
  if (opts_.symbolMode) t += FormatString(" %d", {static_cast<std::uint32_t>(level_)});
  return t;
}

void Pass::write_line_marker() {
  if (!markerPending_ || !opts_.lineMarkers) return;
  Emit("%s\n", {MarkerText(Diag().line, fileNamed_, Diag().file).c_str()});
  markerPending_ = false;
  fileNamed_ = false;
}

// A file name without its directories and extension.
std::string Pass::BaseName(const std::string& name) {
  std::size_t start = name.find_last_of("/:\\");
  start = start == std::string::npos ? 0 : start + 1;
  std::size_t dot = name.find('.', start);
  return name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
}

void Pass::SetFile(const std::string& name) {
  Diag().file = name;
  base_ = BaseName(name);
  // Without -n, the first file the tree names.
  if (moduleBase_.empty()) moduleBase_ = base_;
}

// ------------------------------------------------------------------- items

void Pass::read_t_item() {
  int c = in_.Get();
  bool isPublic = false;
  if (c == '+') {
    isPublic = true;
    c = in_.Get();
    if (c != 'G' && c != 'X') Fatal(text::kBadTreeFile);
  }
  switch (c) {
    case '-': ReadExternal(); break;
    case '$': read_t_directive(); break;
    case 'D': read_t_debug_bytes(); break;
    case 'G': ReadData(isPublic); break;
    case 'X': read_t_function(isPublic); break;
    default: Fatal(text::kBadTreeFile);
  }
}

void Pass::ReadExternal() {
  // The character after '-' is the front end's own and is not read here.
  if (IsLineEnd(in_.Get())) Fatal(text::kBadTreeFile);
  TName n = read_t_name(in_);
  Emit("\tEXTRN\t%s\n", {n.label.c_str()});
}

void Pass::read_t_directive() {
  if (in_.Peek() == 'P') {
    in_.Get();
    std::string word = ReadWord(in_);
    if (word == "regalo") {
      regalo_ = opts_.regaloDefault;
    } else if (word == "noregalo") {
      regalo_ = false;
    } else if (word == "checksp") {
      stackCheck_ = true;
    } else if (word == "nochecksp") {
      stackCheck_ = false;
    } else if (word == "optimize") {
      std::string how = ReadWord(in_);
      if (how == "time")
        even_ = true;
      else if (how == "space")
        even_ = false;
      else
        Diag().Warning("Warning: unknown optimize: " + how);
    } else {
      Diag().Warning("Warning: unknown pragma: " + word);
    }
    return;
  }
  bool named = false;
  if (in_.Peek() == '\n') {
    ++Diag().line;
  } else {
    std::uint32_t line = 0;
    if (!ReadDecimal(in_, &line)) Fatal(text::kBadTreeFile);
    Diag().line = static_cast<std::int32_t>(line);
    in_.SkipBlanks();
    if (opts_.symbolMode) {
      if (in_.Peek() == '"') {
        in_.Get();
        std::string name;
        for (int c = in_.Get(); c != '"'; c = in_.Get()) {
          if (IsLineEnd(c) || name.size() >= kMaxWordLength) Fatal(text::kBadTreeFile);
          name.push_back(static_cast<char>(c));
        }
        SetFile(name);
        named = true;
        in_.SkipBlanks();
      }
      std::uint32_t level = 0;
      if (ReadDecimal(in_, &level)) level_ = level;
    } else {
      std::string name = ReadWord(in_);
      // The name is written between quotes in the marker lines.
      if (name.find('"') != std::string::npos) Fatal(text::kBadTreeFile);
      if (!name.empty()) {
        SetFile(name);
        named = true;
      }
    }
  }
  if (named) fileNamed_ = true;
  if (inBody_ && opts_.lineMarkers) {
    coke_.TextLine(MarkerText(Diag().line, named, Diag().file));
    markerPending_ = false;
  } else {
    markerPending_ = true;
  }
}

void Pass::read_t_debug_bytes() {
  if (!opts_.symbolMode) return;  // the rest of the line is skipped
  in_.SkipBlanks();
  std::vector<unsigned> bytes;
  if (opts_.equSymbols) {
    auto hex = [](int c) -> int {
      c = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    for (;;) {
      in_.SkipBlanks();
      int c = in_.Peek();
      if (IsLineEnd(c)) break;
      in_.Get();
      int hi = hex(c);
      int d = in_.Peek();
      if (IsLineEnd(d)) Fatal(text::kBadTreeFile);  // a pair cut by the end of the line
      in_.Get();
      int lo = hex(d);
      if (hi < 0 || lo < 0) Fatal(text::kBadTreeFile);
      bytes.push_back(static_cast<unsigned>(hi * 16 + lo));
    }
  } else {
    for (int c = in_.Peek(); !IsLineEnd(c); c = in_.Peek())
      bytes.push_back(static_cast<unsigned>(in_.Get()));
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    Emit(i % 17 == 0 ? "\n\t.DEBUG\t%d" : ",%d", {bytes[i]});
  }
  Emit("\n");
  if (!opts_.equSymbols) Emit("\t.DEBUG\t13,10\n");
}

void Pass::ReadData(bool isPublic) {
  TName name = read_t_name(in_);
  in_.SkipBlanks();
  const char* colon = isPublic ? "::" : ":";
  std::string debugName;
  if (in_.Peek() == '{') {
    open_data_segment(name.far);
    write_line_marker();
    if (even_) Emit("\tEVEN\n");
    Emit("%s%s", {name.label.c_str(), colon});
    in_.SkipLine();
    for (;;) {
      int c = in_.Peek();
      if (c == kEndOfInput) Fatal(text::kBadTreeFile);
      if (c == '}') {
        in_.Get();
        break;
      }
      tokens_.Reset();
      CompileInitialiser();
      in_.SkipLine();
    }
    Emit("\n");
    debugName = ReadWord(in_);
  } else {
    std::uint32_t size = read_size_code();
    debugName = ReadWord(in_);
    open_bss_segment(name.far);
    write_line_marker();
    if (even_) Emit("\tEVEN\n");
    Emit("%s%s", {name.label.c_str(), colon});
    // Sizes are unsigned 16-bit: a static array of 32 KB or more still
    // gets the right reservation, and one beyond 64 KB cannot exist.
    if (size > 0xFFFF) Diag().Error(text::kDataItemTooLarge);
    Emit("\tRS\t%u\n", {size});
  }
  debug_data_symbol(debugName, isPublic ? 'G' : 'S', name.label);
}

// The size code of uninitialised data: a letter and an optional decimal
// number n.
std::uint32_t Pass::read_size_code() {
  int code = in_.Get();
  std::uint32_t n = 0;
  bool hasN = ReadDecimal(in_, &n);
  switch (code) {
    case 'C': return 1;
    case 'F': return hasN ? n : 4;
    case 'S': return n;
    case 'I':
    case 'R': return hasN ? n : 2;
    case 'V': return 0;
    default: Fatal(text::kBadTreeFile);
  }
}

// Skips a data item of a body on the passes after the first: its line and,
// when it has initialisers, the lines up to its closing '}'.
void Pass::SkipData() {
  read_t_name(in_);
  in_.SkipBlanks();
  if (in_.Peek() != '{') return;
  in_.SkipLine();
  for (int c = in_.Peek(); c != '}'; c = in_.Peek()) {
    if (c == kEndOfInput) Fatal(text::kBadTreeFile);
    in_.SkipLine();
  }
}

// ------------------------------------------------------------ debug symbols

// The debug name with the '?' of its first "@?@" replaced by the storage
// letter; a name without the placeholder is kept as it is.
std::string Pass::find_storage_mark(const std::string& debugName, char storage) const {
  std::string s = debugName;
  std::size_t p = s.find("@?@");
  if (p != std::string::npos) s[p + 1] = storage;
  return s;
}

void Pass::debug_data_symbol(const std::string& debugName, char storage, const std::string& label) {
  if (!opts_.symbolMode || debugName.empty()) return;
  std::string name = find_storage_mark(debugName, storage);
  if (opts_.equSymbols)
    Emit("\n%s@%s\tEQU\t%s\n\tPUBLIC\t%s@%s\n",
         {name.c_str(), segmentName_.c_str(), label.c_str(), name.c_str(), segmentName_.c_str()});
  else
    Emit("\n\t.DEBUG\t\"%s@%s=%s\"\n", {name.c_str(), segmentName_.c_str(), label.c_str()});
}

void Pass::debug_function_symbol(const std::string& debugName, const std::string& label) {
  if (!opts_.symbolMode || debugName.empty()) return;
  const char* name = debugName.c_str();
  if (opts_.equSymbols)
    Emit("\n%s@%s\tEQU\t%s\n\tPUBLIC\t%s@%s\n",
         {name, segmentName_.c_str(), label.c_str(), name, segmentName_.c_str()});
  else
    Emit("\n\t.DEBUG\t\"%s@%s=%s\"\n", {name, segmentName_.c_str(), label.c_str()});
}

// The debug symbols of a body's variables: its statics and the automatic
// variables and parameters that have a frame offset.
void Pass::end_function_debug() {
  if (!opts_.symbolMode) return;
  for (const SourceVariable& v : coke_.sources()) {
    if (v.debugName.empty()) continue;
    if (v.flags & SourceVariable::kLocalStatic)
      debug_static_symbol(v);
    else if ((v.flags & SourceVariable::kInMemory) && v.offsetSet)
      debug_auto_symbol(v);
  }
}

void Pass::debug_static_symbol(const SourceVariable& v) {
  std::string name = find_storage_mark(v.debugName, 'S');
  std::string label = FormatString("Z%u", {static_cast<std::uint32_t>(v.number)});
  if (opts_.equSymbols)
    Emit("\n%s@%s\tEQU\t%s\n\tPUBLIC\t%s@%s\n",
         {name.c_str(), segmentName_.c_str(), label.c_str(), name.c_str(), segmentName_.c_str()});
  else
    Emit("\n\t.DEBUG\t\"%s@%s=%s\"\n", {name.c_str(), segmentName_.c_str(), label.c_str()});
}

void Pass::debug_auto_symbol(const SourceVariable& v) {
  std::string name = find_storage_mark(v.debugName, 'A');
  if (opts_.equSymbols)
    Emit("\n%s\tEQU\t%d\n\tPUBLIC\t%s\n", {name.c_str(), v.bpOffset, name.c_str()});
  else
    Emit("\n\t.DEBUG\t\"%s=%d\"\n", {name.c_str(), v.bpOffset});
}

// ---------------------------------------------------------------- functions

Pass::BodyStart Pass::SaveBodyStart() const {
  return {in_.Tell(), Diag().line, Diag().file, base_, level_,
          fileNamed_, regalo_,     stackCheck_, even_};
}

void Pass::RestoreBodyStart(const BodyStart& start) {
  in_.Seek(start.input);
  Diag().line = start.line;
  Diag().file = start.file;
  base_ = start.base;
  level_ = start.level;
  fileNamed_ = start.fileNamed;
  regalo_ = start.regalo;
  stackCheck_ = start.stackCheck;
  even_ = start.even;
}

void Pass::read_t_function(bool isPublic) {
  // The header tree starts at the 'X' itself: its first token is the
  // function's name.
  in_.Unget();
  const BodyStart start = SaveBodyStart();
  const std::string firstMarker = MarkerText(start.line, start.fileNamed, start.file);
  firstPass_ = true;
  coke_.BeginFunction(regalo_);
  ranges_ = Ranges();
  rangeNumbers_.clear();
  std::string codeList;  // with keepCodeLists: the last pass's, before allocation
  // Where allocation leaves a temporary without a register, the body is
  // generated once more the way it is without allocation: its variables
  // as memory operands, which leaves the temporaries the registers.
  bool allMemory = false;
  // Where even that leaves one without a register, the pass after takes
  // the rules that spend a copy to lift a register restriction.
  bool spareCopies = false;
  int pass = 1;
  for (;; ++pass) {
    if (pass > kMaxGenerationPasses + (spareCopies ? 1 : 0)) GenError("regeneration");
    if (pass == kMaxGenerationPasses) allMemory = true;
    if (allMemory) coke_.BeginFunction(false);
    coke_.SetSpareCopies(spareCopies);
    useRanges_ = !allMemory;
    ranges_.statementEnds.clear();
    statement_ = 0;
    RestoreBodyStart(start);
    const std::uint32_t labels = Coke::labelCounter;
    const int messages = Diag().messages;
    itemArena_.ReleaseAll();
    tokens_.Reset();
    covers_.clear();
    coke_.BeginBody("", isPublic, opts_.farCode, stackCheck_);
    inBody_ = true;
    CompileStatement();                                            // the header
    if (coke_.function().label.empty()) GenError(text::kNoMatch);  // not a header tree
    if (pass == 1 && opts_.verbose) Diag().console += coke_.function().label + " ";
    if (opts_.verbose) Diag().console += "_";
    ReadBody();
    inBody_ = false;
    // Register allocation decides whether the body is generated again:
    // a source variable it could not give a register is kept in memory
    // on the next pass.
    if (opts_.keepCodeLists) codeList = covers_ + coke_.DumpCodeList();
    const std::size_t progress = Diag().console.size();
    const bool allocated = AllocateBody(pass, allMemory, spareCopies);
    firstPass_ = false;
    if (allocated && !coke_.MarkedInMemoryLate()) break;
    if (allocated && NextPassRepeats(pass, allMemory, labels, messages)) {
      // The next pass would read the body as this one did and allocate
      // the same code list the same way: this one's code is kept, and
      // the progress and the hook show that pass as they would.
      if (opts_.verbose) Diag().console += "_" + Diag().console.substr(progress);
      if (opts_.afterAllocation) opts_.afterAllocation(coke_);
      break;
    }
  }
  if (opts_.verbose) Diag().console += ";\n";
  if (opts_.keepCodeLists) codeLists_.push_back(codeList);
  generations_.push_back(pass);
  WriteFunction(firstMarker);
  fileNamed_ = false;  // every file named up to here went into a marker
}

// After generation pass `pass` of a body, allocated without a change, that
// found a variable in memory only after generating code without it: whether
// the next pass, with the variable in memory from the start, would repeat
// this one exactly. It does when no code before the mark took the variable
// for a register, the pass used no fresh label (the next one would count
// on from this one's), wrote no message (the next would write it again)
// and no trace (the next would trace itself), and the next pass is neither
// the one that keeps every variable in memory nor beyond the last.
bool Pass::NextPassRepeats(int pass, bool allMemory, std::uint32_t labels, int messages) const {
  return !opts_.everyPass && !coke_.LateMarkChangesCode() && Coke::labelCounter == labels &&
         Diag().messages == messages && opts_.trace == 0 && !allMemory &&
         pass + 1 < kMaxGenerationPasses;
}

// The lines of a body after its header, up to and with its closing tree.
void Pass::ReadBody() {
  for (bool ended = false; !ended;) {
    in_.SkipLine();
    int c = in_.Peek();
    if (c == kEndOfInput) Fatal(text::kBadTreeFile);  // the body has no end
    if (c == '$') {
      in_.Get();
      read_t_directive();
    } else if (c == 'D') {
      in_.Get();
      // Debug bytes go straight to the output: once, not once per pass.
      if (firstPass_) read_t_debug_bytes();
    } else if (c == 'G') {
      in_.Get();
      if (firstPass_)
        ReadData(false);
      else
        SkipData();
    } else if (c == 'g') {
      // "gJ n": the block ends with a jump to block n.
      in_.Get();
      std::uint32_t n = 0;
      if (in_.Get() != 'J') Fatal(text::kBadTreeFile);
      in_.SkipBlanks();
      if (!ReadDecimal(in_, &n)) Fatal(text::kBadTreeFile);
      coke_.JumpLine(static_cast<int>(n));
    } else {
      ended = c == '}';
      tokens_.Reset();
      CompileStatement();
      // A declaration of a register parameter leaves the tree of its
      // assignment from the register to be read next.
      while (tokens_.HasPushback()) CompileStatement();
    }
  }
}

// Register allocation after generation pass `pass` of a body; true when
// it leaves the ranges as they were and every temporary in a register. A
// temporary left without a register sets `allMemory` for the next pass,
// and with `allMemory` set already, `spareCopies`.
bool Pass::AllocateBody(int pass, bool& allMemory, bool& spareCopies) {
  AllocationTraces traces;
  for (auto [letter, sink] : {std::pair{'R', &traces.r},
                              {'W', &traces.w},
                              {'L', &traces.l},
                              {'C', &traces.c},
                              {'U', &traces.u},
                              {'M', &traces.m}})
    if (opts_.Trace(letter)) *sink = &sink_;
  // With every variable in memory, a temporary still without a register
  // is given a word of the frame.
  AllocationResult alloc = AllocateRegisters(
      coke_, traces, opts_.verbose ? &Diag().console : nullptr, &ranges_, allMemory);
  // The pass before the last one that keeps everything in memory keeps
  // the variables whose ranges still change in memory throughout.
  if (!alloc.settled && pass == kMaxGenerationPasses - 2)
    for (int number : alloc.changed) ranges_.KeepInMemory(number);
  const std::set<int> numbers = ranges_.Numbers();
  rangeNumbers_.assign(numbers.begin(), numbers.end());
  if (opts_.afterAllocation) opts_.afterAllocation(coke_);
  if (alloc.temporariesSpilled) {
    if (spareCopies) GenError("spill");
    if (allMemory) spareCopies = true;
    allMemory = true;
  }
  return alloc.settled;
}

void Pass::CompileStatement() {
  // The statement's variables in memory or in registers, as the range list
  // has them; one whose address is taken stays in memory, as a pointer
  // may read or write it at any statement.
  if (useRanges_)
    for (int number : rangeNumbers_)
      if (SourceVariable* v = coke_.FindSource(number)) {
        const bool memory = ranges_.InMemory(number, statement_) || coke_.KeptInMemory(number);
        v->flags = static_cast<std::uint8_t>((v->flags & ~SourceVariable::kInMemory) |
                                             (memory ? SourceVariable::kInMemory : 0));
      }
  Alt* cover = yoke_.Parse();
  if (opts_.Trace('Y')) yoke_.PrintCover(sink_, cover);
  if (opts_.keepCodeLists) {
    StringSink s(covers_);
    yoke_.PrintCover(s, cover);
  }
  coke_.Generate(cover);
  int entries = 0;
  for (int b : coke_.layout()) entries += static_cast<int>(coke_.blocks()[b].entries.size());
  ranges_.statementEnds.push_back(entries);
  ++statement_;
}

void Pass::CompileInitialiser() {
  Alt* cover = yoke_.Parse();
  if (opts_.Trace('Y')) yoke_.PrintCover(sink_, cover);
  coke_.GenerateData(cover, sink_);
}

// The function's code after the peephole stage, labels unique in the
// module: block labels count on from the labels the rules made.
std::string Pass::FunctionCode() {
  PeepholeContext context;
  context.prologue = coke_.PrologueText();
  context.epilogue = coke_.EpilogueText();
  context.far = coke_.function().far;
  context.labelCounter = &Coke::labelCounter;
  std::string text = Peephole(CodeListText(coke_), context, opts_.Trace('F') ? &sink_ : nullptr);
  const std::size_t blocks = coke_.blocks().size();
  std::string out = OutputText(text, Coke::labelCounter, blocks);
  Coke::labelCounter += static_cast<std::uint32_t>(blocks);
  return out;
}

void Pass::WriteFunction(const std::string& firstMarker) {
  std::string code = FunctionCode();
  const std::vector<SourceVariable>& vars = coke_.sources();  // newest first
  for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
    if (!(it->flags & SourceVariable::kLocalStatic)) continue;
    open_bss_segment(false);
    if (it->size > 0xFFFF) Diag().Error(text::kDataItemTooLarge);
    Emit("\nZ%u:\tRS\t%u", {static_cast<std::uint32_t>(it->number), it->size});
  }
  Emit("\n");
  end_function_debug();
  Emit("\n");
  open_text_segment();
  debug_function_symbol(coke_.function().debugName, coke_.function().label);
  Emit("\n");
  if (opts_.lineMarkers) Emit("%s\n", {firstMarker.c_str()});
  markerPending_ = false;
  Emit("\n");
  out_ += code;
  Emit("\n");
}

PassResult RunPass(const Options& options, std::string input) {
  PassResult r;
  Diag() = Diagnostics();
  Arena::ResetAccounting();
  Coke::labelCounter = 0;
  Pass pass(options, std::move(input));
  try {
    try {
      pass.Run();
    } catch (const std::bad_alloc&) {
      Fatal(text::kOutOfMemory);
    }
  } catch (const GenFatal& f) {
    Diag().console += "\n" + Diag().Prefix() + f.what() + "\n";
    Diag().status = 1;
    r.fatal = true;
  }
  r.status = Diag().status;
  r.text = std::move(pass.text());
  r.console = Diag().console;
  r.codeLists = std::move(pass.codeLists_);
  r.generations = std::move(pass.generations_);
  return r;
}

}  // namespace gen86
