/*
 * Builds a page of disassembly as two parallel vectors: Objects tells what each line stands for,
 * Texts holds the padded characters to show. RefreshUnasmView fills both from
 * TopSegment:TopOffset, decoding through LUnasm1Line, which puts symbol names in place of numbers,
 * and setting source lines ahead of their instruction. Paging, scrolling sideways and jumping
 * change the top address or HScroll and then refresh, while LineDown shifts the vectors by one
 * entry instead. OptimizeCursor runs after the lines are renewed, because it picks the cursor line
 * from Objects. Both vectors have PageLines + 1 entries, the last lying below the page.
 */
#include "core/unasm_view_core.h"

#include <algorithm>
#include <cstdio>

#include "emulator/texts.h"

namespace {

constexpr size_t kLineBuffer = 516;  // a stored line's characters at most
constexpr size_t kPaddedLine = 510;
constexpr int kHScrollStep = 5, kHScrollMax = 50;
constexpr int kBytesShown = 7;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// The disassembler writes numbers in upper-case hexadecimal without prefix
// or suffix: a branch target is "0123", "1000:0010" or, after "FAR", either.
// Register operands ("BX") start with hexadecimal letters too; only the
// four-digit forms are addresses (wordForm).
std::optional<BranchTarget> ParseBranchTarget(std::string_view text) {
  // With "FAR" the returned position is that of the word itself, so a symbol name replaces it
  // together with the address.
  const size_t far = text.find("FAR");
  size_t i = far == std::string_view::npos ? 0 : far + 4;
  while (i < text.size() && text[i] == ' ') ++i;
  uint32_t segment = 0, number = 0;
  int digits = 0, segmentDigits = 0;
  bool colon = false;
  size_t first = std::string_view::npos;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    const int v = HexValue(c);
    if (v >= 0) {
      if (first == std::string_view::npos) first = i;
      number = number * 16 + static_cast<uint32_t>(v);
      ++digits;
      continue;
    }
    if (c == ':') {
      // A segment needs exactly four digits, and a second colon ends the parse without a result.
      if (colon || digits != 4) return std::nullopt;
      colon = true;
      segment = number;
      segmentDigits = digits;
      number = 0;
      digits = 0;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20) continue;  // control characters pass
    // Other characters are skipped until the first digit and end the number after it: "BX" stops
    // at X with one digit, so it is not a wordForm.
    if (first != std::string_view::npos) break;
  }
  if (far == std::string_view::npos && first == std::string_view::npos) return std::nullopt;
  BranchTarget t;
  t.position = far != std::string_view::npos ? far : first;
  t.hasSegment = colon;
  // The top bit marks a linear address: "1000:0010" gives 0x10000 + 0x10 = 0x10010, stored as
  // 0x80010010, while a lone "0123" is stored as the plain offset 0x0123.
  t.value = colon ? ((segment * 16 + number) | 0x80000000u) : number;
  t.wordForm = digits == 4 && (!colon || segmentDigits == 4);
  return t;
}

int UnasmViewModel::LUnasm1Line(std::string& text, uint32_t address, uint16_t segment,
                                uint16_t offset) const {
  uint8_t bytes[10];
  // Eight bytes come from memory, with the offset wrapping inside the segment; the last two are
  // zero.
  for (int i = 0; i < 10; ++i)
    bytes[i] = i < 8 ? memory_.ReadByte(segment, static_cast<uint16_t>(offset + i)) : 0;
  char line[256] = {};
  int length = 1;
  if (unasm_) {
    length = unasm_(line, address, bytes);
  } else {
    std::snprintf(line, sizeof line, "???");
  }
  line[sizeof line - 1] = '\0';
  text = line;
  if (Symbols && Symbols->IsInCodeArea(segment, offset)) Substitute(text, segment);
  // Never below 1, so a caller that steps by the length always moves on.
  return length < 1 ? 1 : length;
}

void UnasmViewModel::Substitute(std::string& text, uint16_t segment) const {
  // Branch targets.
  const bool call = text.find("CALL") != std::string::npos;
  const size_t mnemonic = text.find(call ? "CALL" : "JMP");
  // A bracket means the target is read from memory, so such operands are left to the second half
  // of the method.
  if (mnemonic != std::string::npos && text.find('[') == std::string::npos) {
    const size_t from = mnemonic + (call ? 4 : 3);
    if (auto t = ParseBranchTarget(std::string_view(text).substr(from)); t && t->wordForm) {
      std::string name;
      if (t->hasSegment) {
        // The linear address is split anew with an offset of 0 to 15: "1000:0010" is looked up as
        // 1001:0000, the same byte under another segment.
        const uint32_t linear = t->value & 0x7FFFFFFFu;
        name = Symbols->GetSymbolName(static_cast<uint16_t>(linear >> 4),
                                      static_cast<uint16_t>(linear & 0xF));
      } else {
        name = Symbols->GetSymbolName(segment, static_cast<uint16_t>(t->value));
      }
      if (!name.empty()) {
        text = text.substr(0, from + t->position) + name;
        return;
      }
    }
  }
  // Direct memory operands ending in a four-digit number.
  const size_t open = text.find('[');
  if (open == std::string::npos || !Options.MemRef) return;
  const size_t close = text.find(']', open);
  if (close == std::string::npos) return;
  uint16_t lookup;
  if (text.find(':') == std::string::npos) {
    if (!Symbols) return;
    // Without a segment prefix the operand is looked up in the data group; with "ES:" it uses
    // SystemRamSeg if the option is on, and any other prefix keeps its number.
    lookup = static_cast<uint16_t>(Symbols->DataGroupSegment());
  } else if (text.find("ES:") != std::string::npos && Options.ESOverride) {
    lookup = Options.SystemRamSeg;
  } else {
    return;
  }
  // k is the width of what stands before the last sign and four digits. "[1234]" gives 0,
  // "[BX+1234]" 3 and "[BX+SI+1234]" 6, as each register takes two letters and a sign. "[BX+SI]"
  // gives 1 and is left alone.
  const int k = static_cast<int>(close) - static_cast<int>(open) - 5;
  if (k < 0 || k % 3 != 0) return;
  const size_t before = open + static_cast<size_t>(k);
  auto t = ParseBranchTarget(std::string_view(text).substr(before + 1, close - before - 1));
  if (!t || t->hasSegment || t->position != 0) return;
  uint16_t value = static_cast<uint16_t>(t->value);
  // A negative displacement is looked up as its 16-bit complement: "[BX-0010]" asks for FFF0. The
  // sign turns into '+' below, because the name already stands for the wrapped value.
  if (text[before] == '-') value = static_cast<uint16_t>(-value);
  const std::string name = Symbols->GetSymbolName(lookup, value);
  if (name.empty()) return;
  std::string out = text.substr(0, before + 1);
  if (out.back() == '-') out.back() = '+';
  text = out + name + text.substr(close);
}

std::string UnasmViewModel::Make1AsmDump(uint16_t segment, uint16_t offset, int length) const {
  char part[16];
  // Address and space take 10 characters, seven byte columns 14 and the last space 1, so the
  // mnemonic starts at column 25 unless the instruction is longer than seven bytes.
  std::snprintf(part, sizeof part, "%.4x:%.4x ", segment, offset);
  std::string out = part;
  for (int i = 0; i < length; ++i) {
    std::snprintf(part, sizeof part, "%.2x",
                  memory_.ReadByte(segment, static_cast<uint16_t>(offset + i)));
    out += part;
  }
  for (int i = length; i < kBytesShown; ++i) out += "  ";
  out += ' ';
  return out;
}

std::string UnasmViewModel::StoreVramFix(std::string_view text) const {
  // HScroll characters are cut from the left before padding. A line shorter than that becomes all
  // blanks, which also keeps substr within its range.
  const size_t from = static_cast<size_t>(HScroll);
  if (text.size() < from) return std::string(kPaddedLine + 2, ' ');
  std::string out(text.substr(from, kLineBuffer));
  if (out.size() < kPaddedLine) out.resize(kPaddedLine, ' ');
  return out;
}

TUnasmLineObject UnasmViewModel::InstructionObject(uint16_t segment, uint16_t offset) const {
  TUnasmLineObject o;
  o.Segment = segment;
  o.Offset = offset;
  o.State = BreakState ? BreakState(segment, offset) : kLineNoBreak;
  return o;
}

void UnasmViewModel::StoreInstruction(int line, const TUnasmLineObject& object, int length,
                                      const std::string& text) {
  Objects[static_cast<size_t>(line)] = object;
  // The dump and the mnemonic are joined before the horizontal cut, so address and bytes scroll
  // along with the text.
  Texts[static_cast<size_t>(line)] =
      StoreVramFix(Make1AsmDump(object.Segment, object.Offset, length) + text);
}

void UnasmViewModel::RefreshUnasmView() {
  const size_t count = static_cast<size_t>(std::max(PageLines, 0)) + 1;
  Objects.assign(count, std::nullopt);
  Texts.assign(count, std::string());
  uint16_t offset = TopOffset;
  int n = 0, length = 1;
  std::string text;
  for (int i = 0; i <= PageLines; ++i) {
    // n counts the source lines already placed for this address. The instruction is decoded once,
    // at n == 0, and text and length are kept until its own line is stored.
    if (n == 0) length = LUnasm1Line(text, offset, TopSegment, offset);
    TUnasmLineObject o = InstructionObject(TopSegment, offset);
    int32_t sources = 0;
    const std::string source =
        Symbols ? Symbols->GetSymbolSource(TopSegment, offset, n, sources) : std::string();
    if (!source.empty()) {
      TUnasmLineObject s = o;
      s.SourceText = source;
      s.SourceIndex = n;
      s.SourceCount = sources;
      s.State = kLineNoBreak;
      Objects[static_cast<size_t>(i)] = s;
      Texts[static_cast<size_t>(i)] = StoreVramFix(source);
      // With two source lines at the top, entries 0 and 1 take them and the extra ++i puts the
      // instruction in entry 2; only then does offset advance.
      if (++n < sources) continue;
      n = 0;
      if (++i > PageLines) break;  // the instruction falls below the lines
    }
    StoreInstruction(i, o, length, text);
    offset = static_cast<uint16_t>(offset + length);
  }
}

void UnasmViewModel::FormResize(int pageLines) {
  // A negative height counts as 0, which still leaves the one entry below the page.
  PageLines = std::max(pageLines, 0);
  RefreshUnasmView();
}

void UnasmViewModel::ViewUnasmAt(uint16_t segment, uint16_t offset) {
  TopSegment = segment;
  TopOffset = offset;
  RefreshUnasmView();
}

// Null for a line out of range or an empty entry. The pointer goes into Objects, so it must not be
// kept across a refresh or LineDown.
const TUnasmLineObject* UnasmViewModel::Object(int line) const {
  if (line < 0 || static_cast<size_t>(line) >= Objects.size() ||
      !Objects[static_cast<size_t>(line)])
    return nullptr;
  return &*Objects[static_cast<size_t>(line)];
}

void UnasmViewModel::PC_OptimizeView(uint16_t cs, uint16_t ip) {
  const TUnasmLineObject* first = Object(0);
  const TUnasmLineObject* last = Object(PageLines - 1);
  const uint32_t p = uint32_t{cs} * 16u + ip;
  // A page whose addresses do not rise from first to last line, such as one that wraps past FFFF
  // or has a single line, counts as not showing CS:IP.
  const bool shown = first && last && first->Linear() < last->Linear() && p >= first->Linear() &&
                     p <= last->Linear();
  if (shown) {
    // The page stays when the instruction line of CS:IP is on it; source
    // lines of CS:IP that run to the end of the page do not count.
    for (int i = 0; i < PageLines; ++i) {
      const TUnasmLineObject* o = Object(i);
      if (o && o->Linear() == p && !o->IsSource()) return;
    }
  }
  // Only the top address changes here; Objects and Texts keep the old page until the next refresh.
  TopSegment = cs;
  TopOffset = ip;
}

int UnasmViewModel::SearchPrevLine(uint16_t segment, uint16_t offset) const {
  std::string text;
  // Instructions cannot be decoded backwards, so each start 1 to 6 bytes back is tried, and the
  // nearest whose length ends exactly at offset wins. If none fits, the result is one byte back.
  for (int k = 1; k <= 6; ++k) {
    const uint16_t at = static_cast<uint16_t>(offset - k);
    if (LUnasm1Line(text, at, segment, at) == k && text.find("???") == std::string::npos) return -k;
  }
  return -1;
}

int UnasmViewModel::SearchPrevPage(uint16_t offset) const {
  uint16_t sum = 0;
  // The steps add up modulo 65536. Steps of -2 and -3 leave sum at FFFB; negated as 16 bits that
  // is 5, and the method returns -5.
  for (int i = 0; i < PageLines - 1; ++i)
    sum = static_cast<uint16_t>(sum +
                                SearchPrevLine(TopSegment, static_cast<uint16_t>(offset + sum)));
  return -static_cast<int>(static_cast<uint16_t>(-sum));
}

bool UnasmViewModel::GetCursorAddress(uint16_t& segment, uint16_t& offset) const {
  // Without a line under the cursor the two outputs stay untouched.
  const TUnasmLineObject* o = Object(CursorLine);
  if (!o) return false;
  segment = o->Segment;
  offset = o->Offset;
  return true;
}

void UnasmViewModel::PageUp() {
  TopOffset = static_cast<uint16_t>(TopOffset + SearchPrevPage(TopOffset));
  RefreshUnasmView();
  OptimizeCursor();
}

void UnasmViewModel::PageDown() {
  // The last line of the page becomes the new top, so its address stays visible. With no such line
  // the top is kept.
  if (const TUnasmLineObject* o = Object(PageLines - 1)) TopOffset = o->Offset;
  RefreshUnasmView();
  OptimizeCursor();
}

void UnasmViewModel::LineUp() {
  TopOffset = static_cast<uint16_t>(TopOffset + SearchPrevLine(TopSegment, TopOffset));
  RefreshUnasmView();
  OptimizeCursor();
}

// One line scrolled in at the bottom: the next annotation of the last
// line's address, its instruction, or what follows the instruction.
void UnasmViewModel::LineDown() {
  const TUnasmLineObject* last = Object(PageLines - 1);
  if (!last) {
    RefreshUnasmView();
    return;
  }
  const TUnasmLineObject a = *last;
  std::string text;
  const int length = LUnasm1Line(text, a.Offset, a.Segment, a.Offset);
  const uint16_t next = static_cast<uint16_t>(a.Offset + length);
  // The new line: an annotation (index) of `at`, or its instruction.
  uint16_t at = next;
  int sourceIndex = -1;
  if (PageLines >= 2) {
    // After a source line comes the next one of the same address, or its instruction once
    // SourceIndex has reached the last. After an instruction comes the first source line of the
    // next address, if it has one.
    if (a.IsSource()) {
      at = a.Offset;
      if (a.SourceIndex + 1 < a.SourceCount) sourceIndex = a.SourceIndex + 1;
    } else if (Symbols) {
      int32_t count = 0;
      if (!Symbols->GetSymbolSource(a.Segment, next, 0, count).empty()) sourceIndex = 0;
    }
  }
  TUnasmLineObject o = InstructionObject(a.Segment, at);
  std::string newText;
  if (sourceIndex >= 0) {
    int32_t count = 0;
    o.SourceText = Symbols->GetSymbolSource(a.Segment, at, sourceIndex, count);
    o.SourceIndex = sourceIndex;
    o.SourceCount = count;
    o.State = kLineNoBreak;
    newText = StoreVramFix(o.SourceText);
  } else {
    const int len = LUnasm1Line(text, at, a.Segment, at);
    newText = StoreVramFix(Make1AsmDump(a.Segment, at, len) + text);
  }
  // After the erase the former spare entry sits at index bottom. The insert pushes it one down,
  // where it is emptied, so the vectors keep PageLines + 1 entries.
  const size_t bottom = static_cast<size_t>(PageLines - 1);
  Objects.erase(Objects.begin());
  Texts.erase(Texts.begin());
  Objects.insert(Objects.begin() + static_cast<std::ptrdiff_t>(bottom), o);
  Texts.insert(Texts.begin() + static_cast<std::ptrdiff_t>(bottom), newText);
  Objects.resize(bottom + 2);
  Texts.resize(bottom + 2);
  Objects[bottom + 1].reset();
  Texts[bottom + 1].clear();
  // The top line may now be a later source line of its address. TopOffset records only the
  // address, so a refresh starts again at its first source line.
  if (const TUnasmLineObject* top = Object(0)) TopOffset = top->Offset;
  OptimizeCursor();
}

void UnasmViewModel::ScrollLeft() {
  if (HScroll <= 0) return;
  // The shift is already cut into Texts, so a change of HScroll needs the lines rebuilt.
  HScroll = std::max(HScroll - kHScrollStep, 0);
  RefreshUnasmView();
}

void UnasmViewModel::ScrollRight() {
  if (HScroll >= kHScrollMax) return;
  HScroll += kHScrollStep;
  RefreshUnasmView();
}

// The cursor never rests on an annotation: it goes to the nearest
// instruction line, looking down first and up first by turns.
void UnasmViewModel::OptimizeCursor() {
  const int c = CursorLine;
  // -1 means no cursor, and moving the page does not bring it back; Press can set it again.
  if (c == -1) return;
  if (!Object(c)) {
    CursorLine = -1;
    return;
  }
  // Both searches begin at the cursor line itself, so a cursor already on an instruction stays
  // put.
  auto down = [&]() -> int {
    for (int i = c; i < PageLines; ++i)
      if (Object(i) && !Object(i)->IsSource()) return i;
    return -1;
  };
  auto up = [&]() -> int {
    for (int i = c; i >= 0; --i)
      if (Object(i) && !Object(i)->IsSource()) return i;
    return -1;
  };
  int found = SearchDown ? down() : up();
  // If neither direction finds an instruction line, the cursor becomes -1.
  if (found < 0) found = SearchDown ? up() : down();
  CursorLine = found;
  SearchDown = !SearchDown;
}

bool UnasmViewModel::Press(int line) {
  // A press beyond the page counts for its nearest line. With PageLines 0 the result is -1, for
  // which Object returns null.
  line = std::min(std::max(line, 0), PageLines - 1);
  const TUnasmLineObject* o = Object(line);
  if (!o || o->IsSource()) return false;
  CursorLine = line;
  return true;
}

UnasmViewModel::PopupState UnasmViewModel::Popup(bool running, bool localVariables) const {
  PopupState s{true, true, true, true, true, true, true, false, false, localVariables};
  const TUnasmLineObject* o = Object(CursorLine);
  // A breakpoint on the cursor line, enabled or disabled, offers delete and toggle instead of add.
  if (o && (o->State == kLineDisabled || o->State == kLineEnabled)) {
    s.add = false;
    s.del = s.toggle = true;
  }
  if (running)
    s.run = s.step = s.trace = s.here = false;
  else
    s.abort = false;
  return s;
}

bool UnasmViewModel::Jump(AddressAsker& asker) {
  char prompt[64];
  std::snprintf(prompt, sizeof prompt, "Current Unasm Address = %.4x:%.4x", TopSegment, TopOffset);
  // The asker starts with the current segment and offset 0. The view takes over the values only on
  // success, so a refused input changes nothing.
  uint16_t segment = TopSegment, offset = 0;
  if (!asker.GetInputHexData({"Unasm Selected Address", prompt, ""}, segment, offset, false, false,
                             true, corvium::text::kIllegalAddress))
    return false;
  TopSegment = segment;
  TopOffset = offset;
  // A visible cursor goes to the first line, while a hidden one stays hidden.
  if (CursorLine >= 0) CursorLine = 0;
  RefreshUnasmView();
  return true;
}
