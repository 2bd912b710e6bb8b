// The pass loop, diagnostics, the listing and byte emission.
#include <cstdio>

#include "assembler.h"
#include "messages.h"

namespace tas86 {

// Each call builds its own Assembler, so symbols, segments and diagnostics last for one run only.
AsmResult Assemble(std::string_view source, const AsmOptions& options) {
  Assembler a(options);
  return a.Run(source);
}

// The lexer gets the symbol table and a callback into Error, so a fault it finds in a token is
// reported with the current line. Built-in names are entered before the first pass.
Assembler::Assembler(const AsmOptions& options)
    : opt_(options),
      writer_(options.debugRecords),
      lexer_(symbols_, [this](const char* msg, const std::string& detail) { Error(msg, detail); }) {
  EnterBuiltins(symbols_);
}

// Pass 1 gathers symbols and sizes with nearly all errors held back. From pass 2 on, passes repeat
// until nothing moves, an error is reported or the limit is reached. An abort or lack of memory
// ends the run but still returns the diagnostics.
AsmResult Assembler::Run(std::string_view source) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  bool lastTerminated = true;
  // A final newline does not start another line. If the last line has none, lastTerminated becomes
  // false and RunPass reports a syntax error on that line.
  while (pos < source.size()) {
    size_t nl = source.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back(source.substr(pos));
      lastTerminated = false;
      break;
    }
    lines.push_back(source.substr(pos, nl - pos));
    pos = nl + 1;
  }

  try {
    bool settled = false;  // the pass before changed nothing: this pass's values are final
    for (pass_ = 1;; ++pass_) {
      // openOutputs waits for pass 2, so an abort or a double definition in pass 1 ends the run
      // without calling it.
      if (pass_ == 2) {
        if (opt_.openOutputs && !opt_.openOutputs()) {
          result_.status = 1;
          break;
        }
        result_.reportingPass = true;
      }
      phase_ = false;
      layoutChanged_ = false;
      deferLayoutErrors_ = !settled;
      layoutErrorDeferred_ = false;
      RunPass(lines, lastTerminated);
      result_.passes = pass_;
      if (errorReported_) break;
      if (pass_ >= 2 && !phase_) {
        if (!layoutErrorDeferred_) break;
        // The layout stands; one more pass, the same as this one, reports
        // the short jumps out of reach and the segments too large in it.
        settled = true;
        continue;
      }
      // With the layout fixed, each pass settles at least one more link of a
      // chain of equ definitions; values defined in a circle never settle.
      stablePasses_ = layoutChanged_ ? 0 : stablePasses_ + 1;
      // Each counted jump allows one more pass. With 3 equ lines, the sixth pass in a row that
      // changes values but not the layout gives up at the latest.
      if (pass_ >= opt_.maxPasses + sizedJumps_ || stablePasses_ > equLines_ + 2) {
        Error(msg::kNotSettled, "after " + std::to_string(pass_) + " passes");
        break;
      }
    }
  } catch (const FatalAbort& a) {
    Aborted(a.text);
  } catch (const std::bad_alloc&) {
    Aborted(msg::kOutOfMemory);
  }
  if (errorReported_) result_.status = 1;
  result_.object = writer_.Output();
  result_.listing = listing_;
  return result_;
}

void Assembler::RunPass(const std::vector<std::string_view>& lines, bool lastTerminated) {
  // The size field is left alone: it holds the previous pass's result, which the end of this pass
  // compares with the new offset.
  for (auto& s : segments_) {
    s->offset = 0;
    s->overflowReported = false;
  }
  cur_ = nullptr;
  endSeen_ = false;
  sizedJumps_ = 0;
  equLines_ = 0;
  start_ = StartAddress();
  cpuLevel_ = 0;
  fpuLevel_ = 0;
  srcName_ = opt_.sourceName;
  lineNo_ = 0;
  nextLine_ = 0;
  haveNextLine_ = false;
  markerSeen_ = false;
  markerFile_.clear();
  markerLine_ = 0;
  listing_.clear();
  lineStarts_.assign(lines.size(), LineStart{});

  ModuleTables tables;
  tables.moduleName = opt_.moduleName;
  tables.names = &names_;
  tables.segments = &segments_;
  tables.groups = &groups_;
  tables.externals = &externals_;
  tables.symbols = &symbols_;
  try {
    writer_.BeginPass(tables);
  } catch (const OmfOverflow& o) {
    Abort(o.what());
  }

  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view text = lines[i];
    // A # line sets the number of the line after it: after # 10 the next line is 10 and counting
    // goes on with 11.
    if (haveNextLine_) {
      lineNo_ = nextLine_;
      haveNextLine_ = false;
    } else {
      ++lineNo_;
    }
    lineMsgs_.clear();
    lineBytes_.clear();
    const Segment* startSeg = cur_;
    const uint32_t startOffset = cur_ ? cur_->offset : 0;
    const LineStart last = i < lastLineStarts_.size() ? lastLineStarts_[i] : LineStart{};
    // How far the line has moved since the last pass: a start at 0x20 then and 0x1E now gives -2.
    // With no earlier start in the same segment, as in pass 1, it is 0.
    lineMoved_ = startSeg && last.seg == startSeg
                     ? static_cast<int64_t>(startOffset) - static_cast<int64_t>(last.offset)
                     : 0;
    lineStarts_[i] = {startSeg, startOffset};
    nodes_ = 0;
    depth_ = 0;
    havePeek_ = false;
    // Clearing the flag means only the first line after END is reported; the line itself is still
    // assembled.
    if (endSeen_) {
      Error(msg::kLineAfterEnd);
      endSeen_ = false;
    }
    lexer_.Start(text);
    try {
      Advance();
      Statement(false);
      if (i + 1 == lines.size() && !lastTerminated) Syntax();
    } catch (const SyntaxError& e) {
      Error(e.text);
    } catch (const OmfOverflow& o) {
      Abort(o.what());
    }
    if (pass_ >= 2 && opt_.listing) {
      char head[8];
      // The address is where the line began, so the line that opens the first segment shows blanks
      // here.
      if (startSeg) {
        std::snprintf(head, sizeof head, "%04X ", startOffset & 0xFFFF);
      } else {
        std::snprintf(head, sizeof head, "     ");
      }
      listing_ += head;
      // Nine bytes fill 18 columns, and shorter lines are padded to keep the source text aligned.
      // Bytes past the ninth are left out of the listing only.
      for (size_t b = 0; b < 9; ++b) {
        if (b < lineBytes_.size()) {
          char hex[4];
          std::snprintf(hex, sizeof hex, "%02X", lineBytes_[b]);
          listing_ += hex;
        } else {
          listing_ += "  ";
        }
      }
      listing_ += '\t';
      std::string_view shown = text;
      if (!shown.empty() && shown.back() == '\r') shown.remove_suffix(1);
      listing_ += shown.substr(0, 79);
      listing_ += '\n';
      if (!lineMsgs_.empty()) {
        listing_ += "\t***";
        for (size_t m = 0; m < lineMsgs_.size() && m < 4; ++m) listing_ += " " + lineMsgs_[m];
        listing_ += '\n';
      }
    }
  }

  try {
    writer_.Finish(start_);
  } catch (const OmfOverflow& o) {
    Abort(o.what());
  }
  for (auto& s : segments_) {
    // BeginPass was handed the old sizes, so a size that differs now calls for another pass.
    if (s->offset != s->size) phase_ = layoutChanged_ = true;
    s->size = s->offset;
  }
  lastLineStarts_.swap(lineStarts_);
}

// This does not go through Report and its pass filter, so an abort shows up even from pass 1.
void Assembler::Aborted(const std::string& text) {
  result_.diagnostics +=
      srcName_ + " " + std::to_string(lineNo_) + ": " + msg::kAbort + " " + text + "\n";
  result_.fatal = true;
  errorReported_ = true;
}

// Errors in pass 1 are dropped because later lines may cure them, as with a group line ahead of
// its segments; those that remain come up again in pass 2. Warnings appear in pass 2 alone, so
// further passes do not repeat them.
void Assembler::Report(bool warning, const char* msg, const std::string& detail) {
  if (warning) {
    if (pass_ != 2) return;
  } else if (pass_ == 1 && std::string_view(msg) != msg::kDoubleDefined) {
    return;
  }
  std::string line = srcName_ + " " + std::to_string(lineNo_);
  if (markerSeen_) line += " (" + markerFile_ + " " + std::to_string(markerLine_) + ")";
  line += ": ";
  line += msg;
  line += " ";
  line += detail;
  result_.diagnostics += line + "\n";
  lineMsgs_.push_back(std::string(msg) + " " + detail);
  if (!warning) errorReported_ = true;
}

// Tokens with one token of lookahead.
void Assembler::Advance() {
  if (havePeek_) {
    tok_ = std::move(peek_);
    havePeek_ = false;
  } else {
    tok_ = lexer_.Next();
  }
}

// The result refers to peek_, which the next Advance moves from; copy what is needed before
// advancing.
const Token& Assembler::Peek() {
  if (!havePeek_) {
    peek_ = lexer_.Next();
    havePeek_ = true;
  }
  return peek_;
}

bool Assembler::Accept(int kind) {
  if (tok_.kind != kind) return false;
  Advance();
  return true;
}

void Assembler::Expect(int kind) {
  if (!Accept(kind)) Syntax();
}

void Assembler::EmitBytes(const uint8_t* b, size_t n, const FixupRequest* fix, size_t at) {
  if (!cur_) Abort(msg::kMissingSegmentDirective);
  // The writer is called while cur_->offset is still that of the first byte; the counter moves
  // afterwards.
  writer_.Emit(cur_, b, n, fix, at);
  lineBytes_.insert(lineBytes_.end(), b, b + n);
  cur_->offset = Advanced(cur_->offset, n);
}

// 0xFFFE plus 4 gives 0x10002 while errors are deferred, but 2 and an error once the layout
// stands. The 64-bit sum keeps a large count from wrapping before the test.
uint32_t Assembler::Advanced(uint32_t offset, uint64_t n) {
  uint64_t next = offset + n;
  if (next > 0xFFFF && offset <= 0xFFFF) {
    if (!deferLayoutErrors_) {
      // Once per segment: past its first 64 KB the offsets wrap, and every
      // further wrap is the same fault again.
      if (!cur_->overflowReported) Error(msg::kSegmentExceeds64k);
      cur_->overflowReported = true;
      return static_cast<uint32_t>(next & 0xFFFF);
    }
    layoutErrorDeferred_ = true;
  }
  // Beyond 64 KB only while the layout settles; kept clear of 32-bit wrap.
  return static_cast<uint32_t>(next > 0x7FFFFFFF ? 0x7FFFFFFF : next);
}

// The gap holds no bytes, so open data is closed before the counter moves. The caller must have
// made sure that cur_ is set.
void Assembler::ReserveBytes(uint32_t n) {
  writer_.CloseData();
  cur_->offset = Advanced(cur_->offset, n);
}

// At most one of the three pointers is set; an absolute operand leaves them all null.
FixupTarget Assembler::TargetOf(const Operand& v) {
  FixupTarget t;
  t.seg = v.kind == OpKind::kReloc ? v.seg : nullptr;
  t.grp = v.kind == OpKind::kGrp ? v.grp : nullptr;
  t.ext = v.kind == OpKind::kExt ? v.ext : nullptr;
  return t;
}

void Assembler::EmitImm8(const Operand& v) {
  const uint8_t b = static_cast<uint8_t>(v.value);
  if (v.IsRef() && !v.segFlag) {
    FixupRequest f{kLocLowByte, false, TargetOf(v)};
    EmitBytes(&b, 1, &f);
  } else {
    // A segment base does not fit in a byte. One byte still goes out, so the offsets after it stay
    // the same.
    if (v.IsRef()) Error(msg::kCant, msg::kSeg);
    EmitBytes(&b, 1);
  }
}

void Assembler::EmitImm16(const Operand& v) {
  if (v.IsRef()) {
    // For a seg operand the word stays 0 and the base fixup supplies it; otherwise the offset goes
    // out low byte first, 0x1234 as 34 12.
    const uint16_t w = v.segFlag ? 0 : static_cast<uint16_t>(v.value);
    const uint8_t b[2] = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)};
    FixupRequest f{v.segFlag ? kLocBase : kLocOffset, false, TargetOf(v)};
    EmitBytes(b, 2, &f);
  } else {
    const uint8_t b[2] = {static_cast<uint8_t>(v.value), static_cast<uint8_t>(v.value >> 8)};
    EmitBytes(b, 2);
  }
}

void Assembler::EmitFarPointer(const Operand& v) {
  // Offset word first, then a zero segment word that the pointer fixup fills for a reference.
  const uint8_t b[4] = {static_cast<uint8_t>(v.value), static_cast<uint8_t>(v.value >> 8), 0, 0};
  if (v.IsRef()) {
    FixupRequest f{kLocPointer, false, TargetOf(v)};
    EmitBytes(b, 4, &f);
  } else {
    EmitBytes(b, 4);
  }
}

}  // namespace tas86
