// The symbol tables of the program under test, read from the text files the
// linker writes beside it: the map file (segments, groups, publics and
// line-number blocks), the structure file (<map>.DBG, members of each
// structure type) and the nest-level file (<map>.LIN, block nesting level of
// code addresses). SymbolTables holds every table and answers the address,
// line and symbol questions of the run control and the views; the "Public
// Symbols" window is a thin view over it (SymbolEvents).
//
// Address tables are keyed by the linear address (segment x 16 + offset) as
// an integer, which orders them as the fixed-width hexadecimal keys would.
// Name tables compare ASCII case-insensitively; a second equal key is
// ignored and the first entry stays.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/prompts.h"

// Kind of a symbol, from its debug name; -1 marks a name that cannot be
// classified.
enum TSymbolKind : int32_t {
  skGlobal = 0,             // G, or a plain public
  skAuto = 1,               // A
  skAutoStruct = 2,         // A, structure
  skGlobalStruct = 3,       // G, structure
  skLocalStaticStruct = 4,  // S or G inside a function, structure
  skLocalStatic = 5,        // S or G inside a function
  skFileStaticStruct = 6,   // S at file scope, structure
  skFileStatic = 7,         // S at file scope
  skFunction = 8,           // the three-field function form
};
constexpr bool IsLocalKind(int32_t kind) {
  return kind == skAuto || kind == skAutoStruct || kind == skLocalStaticStruct ||
         kind == skLocalStatic;
}
constexpr bool IsStructKind(int32_t kind) {
  return kind == skAutoStruct || kind == skGlobalStruct || kind == skLocalStaticStruct ||
         kind == skFileStaticStruct;
}
// Symbols with a fixed address (entered in SymbolsByAddress).
constexpr bool IsListedKind(int32_t kind) {
  return kind != skAuto && kind != skAutoStruct;
}

// One symbol.
struct TSymbolMap {
  std::string Name;    // symbol key
  std::string Source;  // upper-case source name (empty for plain publics)
  int32_t Line = -1;   // declaration line (locals), -1 (other symbols)
  int32_t Index = 0;
  int32_t Count = 0;
  uint16_t Segment = 0;
  uint16_t Offset = 0;       // incl. member offset
  uint16_t FrameOffset = 0;  // locals: the offset as loaded (BP offset of automatics)
  std::string Function;      // function field of locals
  bool Listed = false;
  int32_t Level = 0;
  int32_t Kind = 0;
  // The window's row of this symbol: 0 none, else its breakpoint state
  // (1 disarmed, 2 armed, 3 none).
  int32_t RowState = 0;

  uint32_t Linear() const { return uint32_t{Segment} * 16u + Offset; }
};

// One line/address pair of a line-number block, as both line tables hold it.
struct TLineEntry {
  int32_t Line = 0;   // line number (1-based)
  int32_t Index = 1;  // position in its run of one address (set by the run numbering)
  int32_t Count = 1;  // length of that run
  uint16_t Segment = 0;
  uint16_t Offset = 0;
  uint16_t SourceIndex = 0;  // the block's source: its position in SourceFiles

  uint32_t Linear() const { return uint32_t{Segment} * 16u + Offset; }
};

struct TStructDBG {
  std::string Members;  // member names joined by '@'
  std::string Offsets;  // member byte offsets in decimal joined by '@'
  std::string Key;      // tag followed by the upper-case source name
  int32_t Count = 0;
};

struct TNestLevel {
  uint16_t Segment = 0;
  uint16_t Offset = 0;
  int32_t Level = -1;
};

struct TMemArea {
  uint32_t Start = 0;
  uint32_t Stop = 0;  // inclusive
};

struct CaseLess {
  bool operator()(std::string_view a, std::string_view b) const;
};

// What the tables tell the window and the main window.
class SymbolEvents {
 public:
  virtual ~SymbolEvents() = default;
  // Status bar panel 0 ("" clears it).
  virtual void StatusText(const std::string& text) {}
  // The window's rows: a batch of changes, all rows gone, one appended, one's State changed.
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}
  virtual void RowsCleared() {}
  virtual void RowAdded(TSymbolMap* symbol) {}
  virtual void RowStateChanged(TSymbolMap* symbol) {}
  // The source window drops its pages (the line tables are gone).
  virtual void ClearSourcePages() {}
  // The watch window evaluates every watch again (end of a load).
  virtual void RefreshWatches() {}
  // The breakpoint state of an address: 1 disarmed, 2 armed, 3 none.
  virtual int GetLAddressState(uint16_t segment, uint16_t offset) { return 3; }
  // The C source base directory.
  virtual std::string SourceDir() { return ""; }
};

// "NONE", "DISABLE", "ENABLE" for the breakpoint state 3, 1, 2.
const char* SymbolStateText(int state);

// Segment:offset parsing: the first ':', leading characters that are no
// hexadecimal digits skipped, up to four hexadecimal digits on each side.
// Anything else gives 0xFFFF:0xFFFF ("no address").
void GetSegOfsFromStr(std::string_view text, uint16_t& segment, uint16_t& offset);
// The characters from `position` up to the next '@' or the end; `position`
// moves past that '@'.
std::string GetMember(std::string_view text, size_t& position);
// '$' and two hexadecimal digits give one character (0x2F reads as '\'),
// then upper case. False on a '$' not followed by two hexadecimal digits.
bool ConvertSourceName(std::string_view text, std::string& out);
// Every TAB becomes a blank.
std::string DeleteTabCodes(std::string text);

constexpr int kMaxSourceFiles = 256;
constexpr size_t kMaxLineLength = 1023;
constexpr size_t kMaxNameLength = 511;

class SymbolTables {
 public:
  SymbolTables(Prompts& prompts, SymbolEvents& events);
  ~SymbolTables();
  SymbolTables(const SymbolTables&) = delete;
  SymbolTables& operator=(const SymbolTables&) = delete;

  // Loading.
  bool LoadSymbol(const std::string& path);
  // The map reading alone, over text in memory (LoadSymbol after the
  // companion files; fuzzing).
  bool ReadMapText(std::string_view text);
  void ReadDBG(const std::string& mapPath);
  void ReadLIN(const std::string& mapPath);
  void ReadDBGText(std::string_view text);
  void ReadLINText(std::string_view text);
  bool LoadSources();
  void ClearSymbols();
  void ClearSymbols2();
  void ClearLineInfo();

  // Lookups. Line numbers given and returned are 0-based.
  int32_t GetLineNumber(uint16_t segment, uint16_t offset, int32_t& count,
                        std::string& source) const;
  // The line (0-based, -1 none) of the last line record at or below the
  // address, when it lies less than `reach` bytes below; `starts` when it is
  // at the address.
  int32_t GetLineHolding(uint16_t segment, uint16_t offset, uint32_t reach, std::string& source,
                         bool& starts) const;
  bool IsExistLineNumber(uint16_t segment, uint16_t offset) const {
    return HasLineAt(uint32_t{segment} * 16u + offset);
  }
  bool GetAddress(const std::string& source, int32_t line, uint16_t& offset,
                  uint16_t& segment) const;
  bool GetNearAddress(const std::string& source, int32_t line, uint16_t& offset,
                      uint16_t& segment) const;
  std::string GetSymbolName(uint16_t segment, uint16_t offset) const;
  bool GetSymbolAddress(const std::string& name, uint16_t& segment, uint16_t& offset) const;
  std::string GetSymbolSource(uint16_t segment, uint16_t offset, int32_t index,
                              int32_t& count) const;
  std::string GetFuncName(uint16_t segment, uint16_t offset) const;
  bool IsInCodeArea(uint16_t segment, uint16_t offset) const {
    const uint32_t linear = uint32_t{segment} * 16u + offset;
    return (CodeAreaStart != 0 || CodeAreaEnd != 0) && CodeAreaStart <= linear &&
           linear <= CodeAreaEnd;
  }
  bool JudgeArea(int32_t index, uint32_t linear) const;
  static bool GetDBGInfo(std::string_view line, std::string& members, int32_t& count,
                         std::string& key, std::string& offsets);
  int32_t GetNestLevel(uint16_t segment, uint16_t offset, int32_t& index) const;
  bool NestLevelRange(int32_t index, int32_t line, int32_t level) const;
  // Whether a local declared on `line` (from 1) of `source` at block level
  // `level` is in scope at the nest-level entry `index` (GetNestLevel's):
  // judged by the code addresses of the block that holds the entry.
  bool InBlockScope(int32_t index, const std::string& source, int32_t line, int32_t level) const;

  // The window's rows.
  void SetSymbolState(uint16_t segment, uint16_t offset, int state);
  const std::vector<TSymbolMap*>& Rows() const { return rows_; }
  const std::string& SourceOf(const TLineEntry& e) const { return SourceFiles[e.SourceIndex]; }

  // The tables, read by the views and tests.
  std::map<std::string, TSymbolMap*, CaseLess> SymbolsByName;
  std::map<uint32_t, TSymbolMap*> SymbolsByAddress;
  // Line entries in address order (a run of one address in file order until
  // the run numbering orders it by line) and in line-number order.
  std::vector<TLineEntry> LinesByAddress;
  std::vector<TLineEntry> LinesByNumber;
  std::vector<std::string> SourceFiles;
  std::vector<std::vector<std::string>> SourceTexts;  // one slot per SourceFiles name
  std::map<std::string, TStructDBG, CaseLess> Structures;
  std::map<std::string, TSymbolMap*, CaseLess> LocalSymbols;
  std::vector<TNestLevel> NestLevels;  // in address order
  std::map<std::string, TMemArea, CaseLess> MemAreas;
  int32_t CGroupSeg = -1;
  int32_t DGroupSeg = -1;
  uint32_t CodeAreaStart = 0;
  uint32_t CodeAreaEnd = 0;
  bool SymbolSortFlags[2] = {true, true};  // Address column, Symbol Name column

 private:
  struct DebugName;
  bool HasLineAt(uint32_t linear) const;
  // The first LinesByAddress entry at or above `linear`.
  size_t LowerLine(uint32_t linear) const;
  bool RecordSymbol(std::string_view name, uint16_t segment, uint16_t offset);
  void EnterSymbol(const DebugName& d, const std::string& name, uint16_t segment, uint16_t offset);
  std::string MakeKey(const DebugName& d, const std::string& name) const;
  void SortLines();
  void AddrToLine_Counts();
  // The name's position in SourceFiles (appended when new), -1 past the limit.
  int AddSourceFile(const std::string& name);
  int SourceIndexOf(const std::string& name) const;
  std::string SourcePath(const std::string& name);
  // The map file's readers, one a section.
  struct MapReading;
  void ReadSegmentLine(std::string_view line, MapReading& r);
  void ReadGroupLine(std::string_view line, MapReading& r);
  void ReadPublicLine(std::string_view line, MapReading& r);
  void ReadLineNumberLine(std::string_view line, MapReading& r);
  void ReadLineBlockHead(std::string_view line, MapReading& r);

  Prompts& prompts_;
  SymbolEvents& events_;
  std::deque<std::unique_ptr<TSymbolMap>> owned_;  // every symbol object
  std::vector<TSymbolMap*> rows_;
  std::vector<uint32_t> lineKeys_;  // LinesByAddress's addresses, for binary searches
  std::vector<uint64_t> lineBits_;  // one bit per linear address that starts a line
};
