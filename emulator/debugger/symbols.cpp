/*
 * Loads a linker map file with its .DBG and .LIN companions into tables, and answers lookups
 * between addresses, source lines and symbol names. LoadSymbol fills the structure and nest-level
 * tables first, because the publics of the map are expanded with them; ReadMapText then walks the
 * map's sections with a small state machine. The line entries it gathers are sorted and indexed
 * once the whole text is read, and the lookups rely on that order. LoadSources comes after that
 * and reads the text of the sources that the map named. Addresses are compared in linear form,
 * segment * 16 + offset, so different segment:offset pairs for one place match.
 */
#include "symbols.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "emulator/texts.h"
#include "platform/base/intparse.h"
#include "platform/base/paths.h"
#include "text_lines.h"

namespace {

// The marker lines of the map file, blanks included.
constexpr std::string_view kSegmentMarker = " Start  Stop   Length Name                   Class";
constexpr std::string_view kGroupMarker = " Origin   Group";
constexpr std::string_view kPublicMarker = "  Address         Publics by Value";
// Tested as a prefix, since the rest of the line names the object and the source; the markers
// above must equal a whole line, blanks included.
constexpr std::string_view kLineBlockStart = "Line numbers for";

constexpr const char* kLoadingSymbols = "Loading Symbols...";
constexpr const char* kLoadingSources = "Loading Source Files...";
constexpr const char* kMapInfoError = "MAP File Information Error.";
using corvium::text::kFailOpenFile;
constexpr const char* kFailOpenSource = "Fail Open Source File : ";
constexpr const char* kTooManySources = "CORVIUM cannot treat over %d source files!";

constexpr size_t kMaxSegmentWord = 255;
constexpr size_t kMaxStructTag = 11;

// Gives -1 for a character that is no hex digit, so callers use the sign as the digit test.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF, which a plain char above 0x7F can give.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool IsBlank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool ParseDecimal(std::string_view text, int32_t& value) {
  return ParseDecimal32(text, value);
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The path with its extension (after the last '.' of the last component) replaced.
std::string ReplaceExtension(const std::string& path, const char* extension) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot inside a directory name does not count: "maps.d/GAME" has its last dot before the last
  // slash, so ".DBG" is appended and gives "maps.d/GAME.DBG".
  const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasDot ? path.substr(0, dot) : path) + extension;
}

// Changes `text` only on success. An empty file succeeds with empty text: streaming an empty
// buffer sets the fail bit of the output stream, while only the input stream is tested.
bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return false;
  text = s.str();
  return true;
}

constexpr unsigned char AsciiLower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

// Orders by ASCII letters without case and independent of the locale; bytes are compared as
// unsigned, so those above 0x7F sort after ASCII. When one text is the beginning of the other, the
// shorter comes first. This must stay a strict ordering, or containers sorted with it break.
bool CaseLess::operator()(std::string_view a, std::string_view b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = AsciiLower(static_cast<unsigned char>(a[i]));
    const unsigned char cb = AsciiLower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

const char* SymbolStateText(int state) {
  switch (state) {
    case 1: return "DISABLE";
    case 2: return "ENABLE";
    default: return "NONE";
  }
}

// Reads SSSS:OOOO after skipping leading characters that are not hex digits, and ignores what
// follows the offset: " 0012:0   DGROUP" gives 0012 and 0000. Any failure leaves both outputs at
// 0xFFFF, since they are stored together at the end. Callers test for that pair, so a real
// FFFF:FFFF counts as a failure too.
void GetSegOfsFromStr(std::string_view text, uint16_t& segment, uint16_t& offset) {
  segment = 0xFFFF;
  offset = 0xFFFF;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return;
  size_t i = 0;
  while (i < colon && HexValue(text[i]) < 0) ++i;
  std::string_view seg = text.substr(i, colon - i);
  if (seg.size() > 4) seg = seg.substr(0, 4);
  if (seg.empty()) return;
  uint32_t s = 0;
  for (char c : seg) {
    // One bad character spoils the segment: in "DS:0010" the D is taken as a digit, the S is not,
    // and the result is FFFF:FFFF.
    if (HexValue(c) < 0) return;
    s = s * 16 + static_cast<uint32_t>(HexValue(c));
  }
  uint32_t o = 0;
  size_t digits = 0;
  for (size_t k = colon + 1; k < text.size() && digits < 4 && HexValue(text[k]) >= 0; ++k) {
    o = o * 16 + static_cast<uint32_t>(HexValue(text[k]));
    ++digits;
  }
  if (digits == 0) return;
  segment = static_cast<uint16_t>(s);
  offset = static_cast<uint16_t>(o);
}

// Returns the field at `position` and moves past its '@', so repeated calls walk the text: "a@@b"
// gives "a", an empty field and "b". At the end it returns an empty string, which callers cannot
// tell from an empty field unless they check `position`.
std::string GetMember(std::string_view text, size_t& position) {
  if (position >= text.size()) {
    position = text.size();
    return {};
  }
  const size_t at = text.find('@', position);
  const size_t end = at == std::string_view::npos ? text.size() : at;
  std::string field(text.substr(position, end - position));
  position = at == std::string_view::npos ? text.size() : at + 1;
  return field;
}

// Decodes "$hh" escapes and converts to upper case: "src$2Fmain$2Ec" becomes "SRC\MAIN.C".
// ReadLineBlockHead stores source names in the same form, and the exact comparisons between the
// two depend on it. On false `out` may hold a partly converted name.
bool ConvertSourceName(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '$') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0)
      return false;
    const int code = HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]);
    out += code == 0x2F ? '\\' : static_cast<char>(code);
    i += 2;
  }
  out = Upper(std::move(out));
  return true;
}

// Each tab becomes a single blank, so the length stays the same and columns are not expanded.
std::string DeleteTabCodes(std::string text) {
  std::replace(text.begin(), text.end(), '\t', ' ');
  return text;
}

// ---------------------------------------------------------------------------

SymbolTables::SymbolTables(Prompts& prompts, SymbolEvents& events)
    : prompts_(prompts), events_(events) {}

SymbolTables::~SymbolTables() = default;

// The line tables have to be emptied together: lineKeys_ and lineBits_ mirror LinesByAddress, and
// the lookups use an index found in lineKeys_ directly on LinesByAddress. SourceTexts and
// SourceFiles share their index as well.
void SymbolTables::ClearLineInfo() {
  LinesByAddress.clear();
  LinesByNumber.clear();
  lineKeys_.clear();
  lineBits_.clear();
  events_.ClearSourcePages();
  SourceTexts.clear();
  SourceFiles.clear();
}

// The name, address, local and row tables hold plain pointers to the entries in owned_, so they
// are emptied before the entries are destroyed. Structures, nest levels and memory areas are left
// alone, because LoadSymbol has already read the first two for the new map when it calls this.
void SymbolTables::ClearSymbols() {
  SymbolsByName.clear();
  SymbolsByAddress.clear();
  LocalSymbols.clear();
  rows_.clear();
  owned_.clear();
  CGroupSeg = -1;
  DGroupSeg = -1;
  // No address counts as code while no map is loaded.
  CodeAreaStart = 0;
  CodeAreaEnd = 0;
  ClearLineInfo();
  events_.RowsCleared();
}

// Kept apart from ClearSymbols so that LoadSymbol can empty these tables, fill them from the
// companion files, and only then drop the old symbols.
void SymbolTables::ClearSymbols2() {
  Structures.clear();
  NestLevels.clear();
  MemAreas.clear();
}

// ---------------------------------------------------------------------------
// The structure and nest-level files.

bool SymbolTables::GetDBGInfo(std::string_view line, std::string& members, int32_t& count,
                              std::string& key, std::string& offsets) {
  // Splits one structure line into parallel '@' lists. For "X{x@I@0,y@I@2}@POINT@MAIN$2EC" the
  // members are "x@y", the offsets "0@2", the count 2 and the key "POINTMAIN.C". The outputs are
  // filled only when the whole line is accepted; otherwise they stay empty with a count of 0.
  members.clear();
  offsets.clear();
  key.clear();
  count = 0;
  const size_t open = line.find('{');
  if (open == std::string_view::npos) return false;
  const size_t close = line.find('}', open + 1);
  if (close == std::string_view::npos) return false;
  std::string names, offs;
  int32_t n = 0;
  const std::string_view list = line.substr(open + 1, close - open - 1);
  // The end test is <= so that a trailing comma still yields a last, empty member; an empty list
  // yields none.
  for (size_t start = 0; start <= list.size() && !list.empty();) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    const std::string_view member = list.substr(start, comma - start);
    size_t pos = 0;
    const std::string name = GetMember(member, pos);
    GetMember(member, pos);  // the type is not read
    const std::string off = GetMember(member, pos);
    // The separator depends on the count and not on the text so far, so an empty name or offset
    // keeps its place and both lists stay in step.
    if (n > 0) {
      names += '@';
      offs += '@';
    }
    names += name;
    offs += off;
    ++n;
    start = comma + 1;
  }
  const std::string_view rest = line.substr(close + 1);
  const size_t at1 = rest.find('@');
  if (at1 == std::string_view::npos) return false;
  const size_t at2 = rest.find('@', at1 + 1);
  if (at2 == std::string_view::npos) return false;
  if (rest.size() - (at2 + 1) < 4) return false;
  const std::string_view tag = rest.substr(at1 + 1, at2 - at1 - 1);
  size_t srcEnd = rest.find('@', at2 + 1);
  if (srcEnd == std::string_view::npos) srcEnd = rest.size();
  std::string source;
  if (!ConvertSourceName(rest.substr(at2 + 1, srcEnd - at2 - 1), source)) return false;
  // Lines past the reader's limits give no entry.
  if (tag.size() > kMaxStructTag || names.size() > kMaxNameLength || offs.size() > kMaxNameLength)
    return false;
  members = std::move(names);
  offsets = std::move(offs);
  count = n;
  // RecordSymbol looks a structure up by tag followed by converted source name, so both places
  // must build the key alike. The source is part of it because two sources may use one tag for
  // different structures.
  key = std::string(tag) + source;
  return true;
}

void SymbolTables::ReadDBGText(std::string_view text) {
  Structures.clear();
  ForEachTextLine(text, [this](std::string_view line) {
    if (line.empty() || line[0] != 'X') return;
    TStructDBG s;
    if (!GetDBGInfo(line, s.Members, s.Count, s.Key, s.Offsets)) return;
    // Copied before `s` is moved from, so the key does not depend on which half of the entry is
    // built first.
    const std::string key = s.Key;
    Structures.emplace(key, std::move(s));
  });
}

void SymbolTables::ReadDBG(const std::string& mapPath) {
  std::string text;
  // A .DBG file that cannot be read is no error: the table stays as it was, which is empty when
  // LoadSymbol calls this.
  if (!ReadWholeFile(ResolveCaseInsensitive(ReplaceExtension(mapPath, ".DBG")), text)) return;
  ReadDBGText(text);
}

void SymbolTables::ReadLINText(std::string_view text) {
  NestLevels.clear();
  // The map sorts the entries by linear address and keeps the first one for a repeated address.
  // GetNestLevel and the block searches need that order.
  std::map<uint32_t, TNestLevel> levels;
  ForEachTextLine(text, [&levels](std::string_view line) {
    const size_t colon = line.find(':');
    // Four characters must stand before the colon, because the address is cut out from four
    // columns to its left.
    if (colon == std::string_view::npos || colon < 4) return;
    // The level follows the second blank; the last character is not examined.
    int32_t level = -1;
    size_t blanks = 0, pos = std::string_view::npos;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
      if (line[i] == ' ' && ++blanks == 2) {
        pos = i + 1;
        break;
      }
    }
    // A level that is not a number is stored as -1 and the entry itself is kept.
    if (pos != std::string_view::npos && !ParseDecimal(line.substr(pos), level)) level = -1;
    TNestLevel n;
    GetSegOfsFromStr(line.substr(colon - 4), n.Segment, n.Offset);
    if (n.Segment == 0xFFFF && n.Offset == 0xFFFF) return;
    n.Level = level;
    levels.emplace(uint32_t{n.Segment} * 16u + n.Offset, n);
  });
  NestLevels.reserve(levels.size());
  for (const auto& [linear, n] : levels) NestLevels.push_back(n);
}

void SymbolTables::ReadLIN(const std::string& mapPath) {
  std::string text;
  if (!ReadWholeFile(ResolveCaseInsensitive(ReplaceExtension(mapPath, ".LIN")), text)) return;
  ReadLINText(text);
}

// Finds the last entry at or below the address and reports its level and index, or -1 for both
// when the address lies before all entries.
int32_t SymbolTables::GetNestLevel(uint16_t segment, uint16_t offset, int32_t& index) const {
  index = -1;
  const uint32_t linear = uint32_t{segment} * 16u + offset;
  for (size_t k = NestLevels.size(); k-- > 0;) {
    const TNestLevel& n = NestLevels[k];
    if (uint32_t{n.Segment} * 16u + n.Offset > linear) continue;
    // An entry with a lower level than the one before it closes a block, and addresses from there
    // on are still counted to that block. With levels 1, 2, 1 at 0x100, 0x110 and 0x120, address
    // 0x125 finds the third entry and returns level 2 with index 1. The first entry is compared
    // with itself, so it never takes this branch.
    const TNestLevel& before = NestLevels[k == 0 ? 0 : k - 1];
    if (n.Level < before.Level) {
      index = static_cast<int32_t>(k) - 1;
      return n.Level + 1;
    }
    index = static_cast<int32_t>(k);
    return n.Level;
  }
  return -1;
}

// Searches outward from `index` for the nearest entries of a level below `level` and tests whether
// the line lies between their lines, both included.
bool SymbolTables::NestLevelRange(int32_t index, int32_t line, int32_t level) const {
  if (NestLevels.empty()) return false;
  const int32_t last = static_cast<int32_t>(NestLevels.size()) - 1;
  const int32_t from = std::clamp(index, 0, last);
  auto lineOf = [this](const TNestLevel& n) {
    int32_t count = 0;
    std::string source;
    // GetLineNumber returns a zero-based line, so adding the count gives the one-based line when a
    // single entry starts there, and a later line when several share the address. An address
    // without a line gives -1 + 1 = 0.
    return GetLineNumber(n.Segment, n.Offset, count, source) + count;
  };
  int32_t endLine = 0, startLine = 0;
  for (int32_t k = from; k <= last; ++k) {
    if (NestLevels[k].Level < level) {
      endLine = lineOf(NestLevels[k]);
      break;
    }
  }
  // The first entry is not examined; when no other entry ends the search, startLine stays 0 and
  // the range begins at the top of the source.
  for (int32_t k = from; k >= 1; --k) {
    if (NestLevels[k].Level < level) {
      startLine = lineOf(NestLevels[k]);
      break;
    }
  }
  return startLine <= line && line <= endLine;
}

// The block at `level` that holds entry `index` is the run of entries
// around it, in address order, whose levels are at least `level` (the
// toolchain ends every nested block with an entry of the outer level, so
// that neighbouring blocks stay apart). Its locals are declared after the
// last line of code before the block and at or before its last line: a
// block's declarations stand between its opening brace and its code, and no
// code outside the block lies between them. Lines are taken at the entries
// that start a line of the map; a for loop's increment, which follows the
// body in the code but stands on the loop's first line, is outside the run.
bool SymbolTables::InBlockScope(int32_t index, const std::string& source, int32_t line,
                                int32_t level) const {
  const int32_t last = static_cast<int32_t>(NestLevels.size()) - 1;
  if (index < 0 || index > last || NestLevels[index].Level < level) return false;
  int32_t lo = index, hi = index;
  while (lo > 0 && NestLevels[lo - 1].Level >= level) --lo;
  while (hi < last && NestLevels[hi + 1].Level >= level) ++hi;
  int32_t first = INT32_MAX, end = -1;
  for (int32_t k = lo; k <= hi; ++k) {
    const TNestLevel& n = NestLevels[k];
    // GetLineNumber also answers for addresses between two entries with the line of the next one,
    // which could lie outside the block; this test admits only exact starts of lines.
    if (!IsExistLineNumber(n.Segment, n.Offset)) continue;
    int32_t count = 0;
    std::string at;
    const int32_t l = GetLineNumber(n.Segment, n.Offset, count, at) + 1;
    // Entries from another source, as code from an included file gives, must not widen the range.
    if (at != source) continue;
    first = std::min(first, l);
    end = std::max(end, l);
  }
  if (end < 0) return false;
  // The last line of code before the block's first: lines below `first` have
  // no code inside the block.
  const int src = SourceIndexOf(source);
  int32_t before = 0;
  auto it = std::lower_bound(LinesByNumber.begin(), LinesByNumber.end(), first,
                             [](const TLineEntry& e, int32_t l) { return e.Line < l; });
  while (it != LinesByNumber.begin()) {
    --it;
    if (it->SourceIndex == src) {
      before = it->Line;
      break;
    }
  }
  return before < line && line <= end;
}

// ---------------------------------------------------------------------------
// Debug symbol names and recording a public.

struct SymbolTables::DebugName {
  // The default fits plain publics; for names with the "@@" prefix RecordSymbol replaces it with
  // -1 until the fields prove a kind.
  int32_t kind = skGlobal;
  std::string name;      // field 0 (the whole public for a plain one)
  std::string tag;       // structures: the tag after the 'X'
  std::string source;    // converted
  std::string function;  // field 4
  int32_t line = 0;
  int32_t level = 0;
  // Points into MemAreas, which the segment section fills before the first public is read; null
  // means that no range is checked.
  const TMemArea* area = nullptr;
  bool sourceConverted = false;
};

// `index` is a position in the iteration order of MemAreas, reached by stepping from its
// beginning. Both ends of the area belong to it.
bool SymbolTables::JudgeArea(int32_t index, uint32_t linear) const {
  if (MemAreas.empty() || index < 0 || index >= static_cast<int32_t>(MemAreas.size())) return false;
  const TMemArea& a = std::next(MemAreas.begin(), index)->second;
  return a.Start <= linear && linear <= a.Stop;
}

// Builds the name under which a symbol is stored, adding qualifiers only as needed. A local static
// "count" in main becomes "count{main}"; if that key is taken, the line is added, as in
// "count{main}@12", and if that is taken too, the source follows in braces. The result therefore
// depends on the order in which publics are recorded.
std::string SymbolTables::MakeKey(const DebugName& d, const std::string& name) const {
  std::string key = name;
  if (!d.function.empty()) key += "{" + d.function + "}";
  if (d.kind == skFileStaticStruct || d.kind == skFileStatic || d.kind == skFunction)
    key += "{" + d.source + "}";
  if (SymbolsByName.count(key)) {
    key += "@" + std::to_string(d.line);
    if (SymbolsByName.count(key)) key += "{" + d.source + "}";
  }
  return key;
}

void SymbolTables::EnterSymbol(const DebugName& d, const std::string& name, uint16_t segment,
                               uint16_t offset) {
  auto owned = std::make_unique<TSymbolMap>();
  TSymbolMap* s = owned.get();
  // owned_ keeps the symbol alive; the other tables store the plain pointer, so an entry must not
  // leave owned_ before it has left them.
  owned_.push_back(std::move(owned));
  s->Name = MakeKey(d, name);
  s->Segment = segment;
  s->Offset = offset;
  s->Source = d.source;
  s->Level = d.level;
  s->Kind = d.kind;
  s->Listed = IsListedKind(d.kind);
  // For locals the offset of the public is also kept as the frame offset, and they get no row.
  // Other kinds take their row state from the events object before the row is announced.
  if (IsLocalKind(d.kind)) {
    s->Line = d.line;
    s->Function = d.function;
    s->FrameOffset = offset;
    LocalSymbols.emplace(s->Name, s);
  } else {
    s->Line = -1;
    s->RowState = events_.GetLAddressState(segment, offset);
    rows_.push_back(s);
    events_.RowAdded(s);
  }
  if (s->Listed) SymbolsByAddress.emplace(s->Linear(), s);
  SymbolsByName.emplace(s->Name, s);
}

bool SymbolTables::RecordSymbol(std::string_view publicName, uint16_t segment, uint16_t offset) {
  DebugName d;
  std::string shown(publicName);
  if (publicName.starts_with("@@")) {
    const std::string_view body = publicName.substr(2);
    std::vector<std::string> f;
    // The loop ends once the text is used up, so an empty field after a trailing '@' is not
    // counted. This matters because the number of fields decides the form: 3 for a function, 7 or
    // 8 for a variable.
    for (size_t pos = 0; pos < body.size();) f.push_back(GetMember(body, pos));
    const size_t sourceField = f.size() == 3 ? 1 : 3;
    // Remains negative unless the field count, the source name and both numbers are valid, and a
    // negative kind is refused below.
    d.kind = -1;
    if (sourceField < f.size() && ConvertSourceName(f[sourceField], d.source)) {
      d.sourceConverted = true;
      shown = f[0];
    }
    if (d.sourceConverted && f.size() == 3) {
      d.kind = skFunction;
    } else if (d.sourceConverted && (f.size() == 7 || f.size() == 8)) {
      const bool structure = !f[1].empty() && f[1][0] == 'X';
      const bool staticStorage = f[2] == "S" || f[2] == "G";
      bool ok = (f[5].empty() || ParseDecimal(f[5], d.line)) &&
                (f[6].empty() || ParseDecimal(f[6], d.level));
      if (ok) {
        d.function = f[4];
        if (structure) d.tag = f[1].substr(1);
        // Storage other than "S" or "G" means automatic. For the static ones a function name
        // decides first, so "G" with a function is still a local static; without a function "G" is
        // global and "S" is static to its file.
        if (!staticStorage)
          d.kind = structure ? skAutoStruct : skAuto;
        else if (!d.function.empty())
          d.kind = structure ? skLocalStaticStruct : skLocalStatic;
        else if (f[2] == "G")
          d.kind = structure ? skGlobalStruct : skGlobal;
        else
          d.kind = structure ? skFileStaticStruct : skFileStatic;
      }
      // The eighth field names a segment from the map's table. The address must lie inside it; a
      // name not found there leaves the address unchecked.
      if (ok && f.size() == 8) {
        auto a = MemAreas.find(f[7]);
        if (a != MemAreas.end()) d.area = &a->second;
      }
    }
    if (!f.empty()) d.name = f[0];
    if (d.area) {
      const uint32_t linear = uint32_t{segment} * 16u + offset;
      if (linear < d.area->Start || linear > d.area->Stop) {
        prompts_.Error(std::string(kMapInfoError) + "\nParameter Address '" + shown + "'");
        return false;
      }
    }
    if (d.kind < 0) {
      prompts_.Error(std::string(kMapInfoError) + "\nParameter '" + shown + "'");
      return false;
    }
  } else {
    d.name = std::string(publicName);
  }

  // A known structure is replaced by one symbol per member: "pt" at offset 0010 with members "x@y"
  // and offsets "0@2" gives "pt.x" at 0010 and "pt.y" at 0012. A structure without an entry in
  // Structures is recorded as a single symbol further down.
  if (IsStructKind(d.kind)) {
    auto st = Structures.find(d.tag + d.source);
    if (st == Structures.end()) {
      // Without a layout, the variable is dropped when a symbol of the same name with a trailing
      // underscore is already recorded.
      if (SymbolsByName.count(d.name + "_")) return true;
    } else if (!d.name.empty()) {
      const TStructDBG& s = st->second;
      size_t namePos = 0, offPos = 0;
      for (int32_t i = 0; i < s.Count; ++i) {
        const std::string member = GetMember(s.Members, namePos);
        int32_t memberOffset = 0;
        // Stops at the first offset that is not a number; the members entered before it remain.
        if (!ParseDecimal(GetMember(s.Offsets, offPos), memberOffset)) break;
        EnterSymbol(d, d.name + "." + member, segment,
                    static_cast<uint16_t>(offset + static_cast<uint32_t>(memberOffset)));
      }
      return true;
    }
  }
  if (d.name.empty()) return true;
  EnterSymbol(d, d.name, segment, offset);
  return true;
}

// ---------------------------------------------------------------------------
// The map file.

std::string SymbolTables::SourcePath(const std::string& name) {
  return ResolveStoredName(events_.SourceDir(), name);
}

// The comparison is exact, so the name must already be in the upper-case, backslash form.
int SymbolTables::SourceIndexOf(const std::string& name) const {
  auto it = std::find(SourceFiles.begin(), SourceFiles.end(), name);
  return it == SourceFiles.end() ? -1 : static_cast<int>(it - SourceFiles.begin());
}

// Returns the index of the name, adding it if it is new, or -1 at the limit. SourceTexts grows
// with SourceFiles because both are read with the same index.
int SymbolTables::AddSourceFile(const std::string& name) {
  const int index = SourceIndexOf(name);
  if (index >= 0) return index;
  if (SourceFiles.size() >= static_cast<size_t>(kMaxSourceFiles)) return -1;
  SourceFiles.push_back(name);
  SourceTexts.emplace_back();
  return static_cast<int>(SourceFiles.size()) - 1;
}

namespace {

// A segment line: start, stop and length as five hex digits and an 'H'
// ("00130H"), then the segment's name and class.
enum SegmentWord : size_t {
  kStartWord,
  kStopWord,
  kLengthWord,
  kNameWord,
  kClassWord,
  kSegmentWords
};
constexpr size_t kSegmentAddressDigits = 5;

// An address as the publics and the line numbers write it: SSSS:OOOO.
constexpr size_t kAddressWidth = 9;
constexpr size_t kAddressSegmentDigits = 4;

// A public line: the address from column 1 (its colon in column 5), then the
// name, which the linker writes from column 17.
constexpr size_t kPublicAddressColumn = 1;
constexpr size_t kPublicColonColumn = kPublicAddressColumn + kAddressSegmentDigits;
constexpr size_t kPublicNameColumn = 17;

// A line-number line: entries of a number right-aligned in 6 columns and
// its address; only the first entry is read (its colon in columns 4 to 21),
// and a line shorter than one entry is none.
constexpr size_t kLineNumberWidth = 6;
constexpr size_t kLineEntryLength = kLineNumberWidth + 1 + kAddressWidth;
constexpr size_t kLineFirstColonLast = 21;

// Accepts exactly five hex digits and an 'H': "00130H" gives 0x130. Headings and blank lines of
// the segment table fail here and are skipped by the caller.
bool SegmentAddress(std::string_view word, uint32_t& value) {
  if (word.size() != kSegmentAddressDigits + 1 || word[kSegmentAddressDigits] != 'H') return false;
  value = 0;
  for (size_t k = 0; k < kSegmentAddressDigits; ++k) {
    if (HexValue(word[k]) < 0) return false;
    value = value * 16 + static_cast<uint32_t>(HexValue(word[k]));
  }
  return true;
}

}  // namespace

// Where the reading of one map file stands.
struct SymbolTables::MapReading {
  enum Section { kPreamble, kSegments, kGroups, kPublics, kLines, kDone } section = kPreamble;
  bool refused = false;    // a public was refused: every table is emptied
  int currentSource = -1;  // SourceFiles index; -1: the block's entries are skipped
};

// Feeds each line to the reader of the current section; sections only move forward. The line
// tables are appended to and not cleared here, so the caller must have emptied them, as LoadSymbol
// does.
bool SymbolTables::ReadMapText(std::string_view text) {
  MapReading r;
  // Starts as an inverted range so that std::min and std::max can widen it from the first code
  // segment on.
  CodeAreaStart = 0xFFFFFFFFu;
  CodeAreaEnd = 0;
  ForEachTextLine(text, [&](std::string_view line) {
    switch (r.section) {
      case MapReading::kPreamble:
        if (line == kSegmentMarker) r.section = MapReading::kSegments;
        return;
      case MapReading::kSegments: ReadSegmentLine(line, r); return;
      case MapReading::kGroups: ReadGroupLine(line, r); return;
      case MapReading::kPublics:
        if (!line.starts_with(kLineBlockStart)) {
          ReadPublicLine(line, r);
          return;
        }
        // The first "Line numbers for" line both ends the publics and opens a block, so it has to
        // fall through to be read as a block head.
        r.section = MapReading::kLines;
        [[fallthrough]];
      case MapReading::kLines: ReadLineNumberLine(line, r); return;
      case MapReading::kDone: return;
    }
  });
  // The tables are emptied after the walk, so a refused map leaves no partial symbols behind.
  if (r.refused) {
    ClearSymbols();
    ClearSymbols2();
    return false;
  }
  // The order is fixed: AddrToLine_Counts finds runs of equal addresses through lineKeys_, which
  // SortLines builds.
  SortLines();
  AddrToLine_Counts();
  return true;
}

void SymbolTables::ReadSegmentLine(std::string_view line, MapReading& r) {
  if (line == kGroupMarker) {
    r.section = MapReading::kGroups;
    // The range is still inverted when no code segment was seen; it is then reset to the same
    // values as with no map loaded.
    if (CodeAreaEnd < CodeAreaStart) CodeAreaStart = CodeAreaEnd = 0;
    return;
  }
  if (line == kPublicMarker) {
    r.section = MapReading::kPublics;
    return;
  }
  std::string_view words[kSegmentWords];
  size_t count = 0;
  for (size_t i = 0; i < line.size() && count < kSegmentWords;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) words[count++] = line.substr(start, std::min(i - start, kMaxSegmentWord));
  }
  uint32_t start = 0, stop = 0;
  // Start and stop must be present and valid. Missing later words stay empty views, so a line
  // without a class is still recorded as an area but does not widen the code range.
  if (count <= kStopWord || !SegmentAddress(words[kStartWord], start) ||
      !SegmentAddress(words[kStopWord], stop))
    return;
  MemAreas.emplace(std::string(words[kNameWord]), TMemArea{start, stop});
  // The code range spans from the lowest start to the highest stop of these classes, including
  // whatever lies between them. Segments 00000H to 0012FH and 00200H to 002FFH give 0 to 0x2FF.
  if (words[kClassWord] == "CODE" || words[kClassWord] == "FAR_DATA") {
    CodeAreaStart = std::min(CodeAreaStart, start);
    CodeAreaEnd = std::max(CodeAreaEnd, stop);
  }
}

// Notes the segments of CGROUP and DGROUP; lines of other groups change nothing. The table ends at
// the heading of the publics.
void SymbolTables::ReadGroupLine(std::string_view line, MapReading& r) {
  if (line == kPublicMarker) {
    r.section = MapReading::kPublics;
    return;
  }
  uint16_t seg = 0, off = 0;
  const bool code = line.find("CGROUP") != std::string_view::npos;
  const bool data = line.find("DGROUP") != std::string_view::npos;
  if (code || data) GetSegOfsFromStr(line, seg, off);
  if (code) CGroupSeg = seg;
  if (data) DGroupSeg = seg;
}

void SymbolTables::ReadPublicLine(std::string_view line, MapReading& r) {
  // The colon's fixed column tells a public from headings and blank lines, and the length test
  // comes first so that this column can be read.
  if (line.size() <= kPublicNameColumn || line[kPublicColonColumn] != ':') return;
  uint16_t seg = 0, off = 0;
  GetSegOfsFromStr(line.substr(kPublicAddressColumn, kAddressWidth), seg, off);
  size_t i = kPublicAddressColumn + kAddressWidth;
  while (i < line.size() && IsBlank(line[i])) ++i;
  size_t end = i;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  // A name over the limit skips only this line, unlike a refusal by RecordSymbol, which ends the
  // reading.
  if (end - i > kMaxNameLength) return;
  if (!RecordSymbol(line.substr(i, end - i), seg, off)) {
    r.refused = true;
    r.section = MapReading::kDone;
  }
}

void SymbolTables::ReadLineNumberLine(std::string_view line, MapReading& r) {
  if (line.starts_with(kLineBlockStart)) {
    ReadLineBlockHead(line, r);
    return;
  }
  // Entries are dropped while the current block has no usable source, since each entry must refer
  // to an index in SourceFiles.
  if (r.currentSource < 0 || line.size() < kLineEntryLength) return;
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon < kAddressSegmentDigits ||
      colon > kLineFirstColonLast)
    return;
  int32_t number = 0;
  if (!ParseDecimal(Trim(line.substr(0, kLineNumberWidth)), number)) return;
  uint16_t seg = 0, off = 0;
  GetSegOfsFromStr(line.substr(colon - kAddressSegmentDigits), seg, off);
  if (seg == 0xFFFF && off == 0xFFFF) return;
  TLineEntry e;
  e.SourceIndex = static_cast<uint16_t>(r.currentSource);
  e.Line = number;
  e.Segment = seg;
  e.Offset = off;
  LinesByAddress.push_back(e);
}

// "Line numbers for main.obj(src/main.c) segment _TEXT": the block's entries
// belong to the source named in the parentheses when that file exists.
void SymbolTables::ReadLineBlockHead(std::string_view line, MapReading& r) {
  // Reset first, so that every early return below makes the entries of this block be skipped
  // instead of being added to the previous source.
  r.currentSource = -1;
  const size_t open = line.find('(');
  if (open == std::string_view::npos) return;
  // The copy runs from the parenthesis to just before the last character of the line. Upper case
  // and the backslashes set below bring "(src/main.c)" to "SRC\MAIN.C", the form ConvertSourceName
  // gives.
  const std::string head = Upper(std::string(line.substr(open, line.size() - 1 - open)));
  const size_t close = head.find(')');
  if (close == std::string::npos || close == 1) return;
  std::string name = head.substr(1, close - 1);
  std::replace(name.begin(), name.end(), '/', '\\');
  if (!name.empty() && name[0] == '\\') name.erase(0, 1);
  if (name.empty() || name.size() > kMaxNameLength) return;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(SourcePath(name), ec)) return;
  const int index = AddSourceFile(name);
  // Too many sources end the whole load: the tables are emptied and kDone makes the remaining
  // lines be ignored, so no line entry can be added afterwards.
  if (index < 0) {
    char msg[64];
    std::snprintf(msg, sizeof msg, kTooManySources, kMaxSourceFiles);
    prompts_.Error(msg);
    ClearSymbols();
    ClearSymbols2();
    r.section = MapReading::kDone;
    return;
  }
  r.currentSource = index;
}

void SymbolTables::SortLines() {
  auto byAddress = [](const TLineEntry& a, const TLineEntry& b) { return a.Linear() < b.Linear(); };
  // Skips the sort when the entries are already in order. The sort is stable, so entries of one
  // address keep their order from the file.
  if (!std::is_sorted(LinesByAddress.begin(), LinesByAddress.end(), byAddress))
    std::stable_sort(LinesByAddress.begin(), LinesByAddress.end(), byAddress);
  // Copied after the address sort and then sorted stably, so entries with the same line number
  // stand in address order; GetAddress relies on this to return the lowest address of a line.
  LinesByNumber = LinesByAddress;
  std::stable_sort(LinesByNumber.begin(), LinesByNumber.end(),
                   [](const TLineEntry& a, const TLineEntry& b) { return a.Line < b.Line; });
  lineKeys_.clear();
  lineKeys_.reserve(LinesByAddress.size());
  for (const TLineEntry& e : LinesByAddress) lineKeys_.push_back(e.Linear());
  // The highest linear address of a segment:offset pair is FFFF:FFFF = 0x10FFEF.
  lineBits_.assign(lineKeys_.empty() ? 0 : (0x10FFEFu >> 6) + 1, 0);
  // One bit per linear address lets HasLineAt answer without a search: 0x134 is 308, so it sets
  // bit 52 of word 4. The 17408 words cover every address up to 0x10FFEF.
  for (uint32_t linear : lineKeys_) lineBits_[linear >> 6] |= uint64_t{1} << (linear & 63);
}

void SymbolTables::AddrToLine_Counts() {
  if (LinesByAddress.size() < 2) return;
  for (size_t start = 0; start < LinesByAddress.size();) {
    size_t end = start + 1;
    while (end < LinesByAddress.size() && lineKeys_[end] == lineKeys_[start]) ++end;
    const int32_t count = static_cast<int32_t>(end - start);
    for (size_t k = start; k < end; ++k) {
      LinesByAddress[k].Index = static_cast<int32_t>(k - start);
      LinesByAddress[k].Count = count;
    }
    // Neighbour exchanges only, as a bubble pass would: equal lines keep their order.
    std::stable_sort(LinesByAddress.begin() + static_cast<std::ptrdiff_t>(start),
                     LinesByAddress.begin() + static_cast<std::ptrdiff_t>(end),
                     [](const TLineEntry& a, const TLineEntry& b) { return a.Line < b.Line; });
    start = end;
  }
}

// The companion files are read before the map because RecordSymbol needs Structures while the
// publics are read.
bool SymbolTables::LoadSymbol(const std::string& path) {
  ClearSymbols2();
  ReadDBG(path);
  ReadLIN(path);
  std::string text;
  const std::string resolved = ResolveCaseInsensitive(path);
  // The old symbols are cleared only after this point, so they and their lines survive when the
  // map cannot be read.
  if (!ReadWholeFile(resolved, text)) {
    prompts_.Error(kFailOpenFile + path);
    return false;
  }
  events_.StatusText(kLoadingSymbols);
  ClearSymbols();
  // The row events of the whole map are bracketed by this pair; EndUpdate is reached for a refused
  // map as well.
  events_.BeginUpdate();
  const bool ok = ReadMapText(text);
  events_.EndUpdate();
  events_.StatusText("");
  events_.RefreshWatches();
  return ok;
}

// Reads the text of each source into the SourceTexts slot with the same index as its name;
// GetSymbolSource takes its lines from there.
bool SymbolTables::LoadSources() {
  events_.StatusText(kLoadingSources);
  for (auto& slot : SourceTexts) slot.clear();
  SourceTexts.resize(SourceFiles.size());
  for (size_t i = 0; i < SourceFiles.size(); ++i) {
    const std::string path = SourcePath(SourceFiles[i]);
    std::string text;
    if (!ReadWholeFile(path, text)) {
      // One unreadable source drops all line information, not just its own. This also empties
      // SourceFiles, over which the loop runs, so the function must return here; `path` is a copy
      // and can still be reported.
      ClearLineInfo();
      prompts_.Error(kFailOpenSource + path);
      events_.StatusText("");
      return false;
    }
    std::vector<std::string>& lines = SourceTexts[i];
    ForEachTextLine(
        text, [&lines](std::string_view line) { lines.emplace_back(line); }, SIZE_MAX);
  }
  events_.StatusText("");
  return true;
}

// ---------------------------------------------------------------------------
// Lookups.

size_t SymbolTables::LowerLine(uint32_t linear) const {
  // The result indexes both lineKeys_ and LinesByAddress. It equals their size when every entry
  // lies below the address, so callers check it before use.
  return static_cast<size_t>(std::lower_bound(lineKeys_.begin(), lineKeys_.end(), linear) -
                             lineKeys_.begin());
}

bool SymbolTables::HasLineAt(uint32_t linear) const {
  const size_t word = linear >> 6;
  // The bounds test also covers the state without line entries, in which lineBits_ is empty.
  return word < lineBits_.size() && (lineBits_[word] >> (linear & 63) & 1) != 0;
}

int32_t SymbolTables::GetLineNumber(uint16_t segment, uint16_t offset, int32_t& count,
                                    std::string& source) const {
  source.clear();
  count = 0;
  if (LinesByAddress.empty()) return -1;
  const uint32_t linear = uint32_t{segment} * 16u + offset;
  const size_t k = LowerLine(linear);
  // On an exact match the answer is the first entry of the address, which has the lowest line
  // after AddrToLine_Counts. The count covers only the following entries of the same source. The
  // line is returned zero-based, so -1 can mean that there is none.
  if (k < lineKeys_.size() && lineKeys_[k] == linear) {
    const TLineEntry& first = LinesByAddress[k];
    source = SourceOf(first);
    for (size_t j = k; j < lineKeys_.size() && lineKeys_[j] == linear &&
                       LinesByAddress[j].SourceIndex == first.SourceIndex;
         ++j)
      ++count;
    return first.Line - 1;
  }
  count = 1;
  if (LinesByAddress.size() < 2 || k >= LinesByAddress.size() || k == 0) return -1;
  // k is the first entry above the address; the one before it lies below.
  // (Before the first entry the previous address counts as 0 with no source,
  // which no entry's source equals.)
  const TLineEntry& previous = LinesByAddress[k - 1];
  const TLineEntry& next = LinesByAddress[k];
  if (lineKeys_[k] - lineKeys_[k - 1] < 64 && next.SourceIndex == previous.SourceIndex) {
    source = SourceOf(next);
    return next.Line - 1;
  }
  return -1;
}

int32_t SymbolTables::GetLineHolding(uint16_t segment, uint16_t offset, uint32_t reach,
                                     std::string& source, bool& starts) const {
  // Unlike GetLineNumber, this takes the nearest entry at or below the address, whatever source
  // follows, provided it is less than `reach` bytes away. `starts` tells whether the address is
  // the entry's own.
  source.clear();
  starts = false;
  const uint32_t linear = uint32_t{segment} * 16u + offset;
  size_t k = static_cast<size_t>(std::upper_bound(lineKeys_.begin(), lineKeys_.end(), linear) -
                                 lineKeys_.begin());
  if (k == 0) return -1;
  const uint32_t at = lineKeys_[k - 1];
  if (linear - at >= reach) return -1;
  k = LowerLine(at);  // the first entry of that address
  source = SourceOf(LinesByAddress[k]);
  starts = at == linear;
  return LinesByAddress[k].Line - 1;
}

// `line` is zero-based while the entries are one-based, hence line + 1. Among several addresses
// for a line the lowest is returned; on false both outputs are 0.
bool SymbolTables::GetAddress(const std::string& source, int32_t line, uint16_t& offset,
                              uint16_t& segment) const {
  offset = 0;
  segment = 0;
  const int index = SourceIndexOf(source);
  if (index < 0) return false;
  auto it = std::lower_bound(LinesByNumber.begin(), LinesByNumber.end(), line + 1,
                             [](const TLineEntry& e, int32_t l) { return e.Line < l; });
  for (; it != LinesByNumber.end() && it->Line == line + 1; ++it) {
    if (it->SourceIndex == index) {
      offset = it->Offset;
      segment = it->Segment;
      return true;
    }
  }
  return false;
}

bool SymbolTables::GetNearAddress(const std::string& source, int32_t line, uint16_t& offset,
                                  uint16_t& segment) const {
  offset = 0;
  segment = 0;
  const int index = SourceIndexOf(source);
  if (index < 0) return false;
  const TLineEntry* best = nullptr;
  for (const TLineEntry& e : LinesByNumber) {
    if (e.Line > line + 1) break;
    if (e.SourceIndex == index) best = &e;
  }
  if (!best || line + 1 - best->Line >= 24) return false;
  offset = best->Offset;
  segment = best->Segment;
  return true;
}

// Finds only symbols of the listed kinds, since EnterSymbol puts no others in SymbolsByAddress; an
// address without one gives an empty string.
std::string SymbolTables::GetSymbolName(uint16_t segment, uint16_t offset) const {
  auto it = SymbolsByAddress.find(uint32_t{segment} * 16u + offset);
  return it == SymbolsByAddress.end() ? std::string() : it->second->Name;
}

bool SymbolTables::GetSymbolAddress(const std::string& name, uint16_t& segment,
                                    uint16_t& offset) const {
  auto it = SymbolsByName.find(name);
  // The second comparison demands the exact spelling, so the lookup heeds case even if the order
  // of the map does not.
  if (it == SymbolsByName.end() || it->first != name) return false;
  segment = it->second->Segment;
  offset = it->second->Offset;
  return true;
}

std::string SymbolTables::GetSymbolSource(uint16_t segment, uint16_t offset, int32_t index,
                                          int32_t& count) const {
  // Builds the text shown for an address: "main_:  " and the source line when a symbol starts
  // there, otherwise "#SRC\MAIN.C#12:  " and the line. An address that starts no line yields just
  // the symbol name, which may be empty. `count` tells how many lines share the address.
  count = 1;
  std::string text = GetSymbolName(segment, offset);
  const uint32_t linear = uint32_t{segment} * 16u + offset;
  const size_t k = LowerLine(linear);
  if (k >= lineKeys_.size() || lineKeys_[k] != linear) return DeleteTabCodes(text);
  const TLineEntry& first = LinesByAddress[k];
  count = first.Count;
  // An `index` from 1 to Count - 1 selects a further line at the same address; any other value
  // falls back to the first.
  const TLineEntry& e =
      index >= 1 && index <= first.Count - 1 && k + static_cast<size_t>(index) < lineKeys_.size()
          ? LinesByAddress[k + static_cast<size_t>(index)]
          : first;
  const size_t slot = e.SourceIndex;
  std::string sourceLine;
  // A line past the end of the loaded text shows nothing after the colon.
  if (slot < SourceTexts.size() && e.Line >= 1 &&
      static_cast<size_t>(e.Line) <= SourceTexts[slot].size())
    sourceLine = SourceTexts[slot][static_cast<size_t>(e.Line) - 1];
  if (!text.empty())
    text += ":  " + sourceLine;
  else
    text = "#" + SourceOf(e) + "#" + std::to_string(e.Line) + ":  " + sourceLine;
  return DeleteTabCodes(text);
}

std::string SymbolTables::GetFuncName(uint16_t segment, uint16_t offset) const {
  if (SymbolsByAddress.empty()) return {};
  int32_t count = 0;
  std::string source;
  // Only addresses that GetLineNumber can place in a source get a name; without this test, code
  // without line entries would be credited to whatever symbol lies below it.
  if (GetLineNumber(segment, offset, count, source) < 0) return {};
  auto it = SymbolsByAddress.upper_bound(uint32_t{segment} * 16u + offset);
  if (it == SymbolsByAddress.begin()) return {};
  // Takes the nearest listed symbol at or below the address, and one trailing underscore is
  // removed next: "main_" gives "main".
  std::string name = std::prev(it)->second->Name;
  if (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// Changes the first symbol at the address, in name order, whose state is not 0, and announces that
// one alone; further symbols at the same address keep their state. A state of 0 is never replaced
// here.
void SymbolTables::SetSymbolState(uint16_t segment, uint16_t offset, int state) {
  const uint32_t linear = uint32_t{segment} * 16u + offset;
  for (auto& [key, s] : SymbolsByName) {
    if (s->Linear() != linear || s->RowState == 0) continue;
    s->RowState = state;
    events_.RowStateChanged(s);
    return;
  }
}
