/*
 * Keeps the breakpoint rows and mirrors each change into the process-wide break tables, then tells
 * the listener which row and which symbol state changed. A row owns its record while the table
 * entry holds only a raw pointer to it, so an entry has to leave its table before the row is
 * freed. Adding and removing go through Add and Remove, which keep that order. Saving walks the
 * tables and loading rebuilds the rows from the project file, so rows come back grouped by kind
 * and in table order.
 */
#include "bplist.h"

#include <cctype>
#include <cstdio>

namespace {

constexpr const char* kFailAdd = "Fail Add New Breakpoint (MAX=";
constexpr const char* kFailStore = "Fail Store Breakpoint informations";
constexpr const char* kNoAddress = "--------";

// Both pairs rewritten as segment = (linear AND 0xF0000) >> 4 and
// offset = linear AND 0xFFFF: the same 1 MB address.
uint32_t Normalized(uint16_t segment, uint16_t offset) {
  // 1234:0010 and 1235:0000 both give 12350 in hexadecimal, and FFFF:0010 wraps to 0.
  return (uint32_t{segment} * 16u + offset) & 0xFFFFFu;
}

std::string Section(int n) {
  return "BREAKPOINT" + std::to_string(n);
}

// One to eight hexadecimal digits; anything else (also a value past 32 bits) is refused.
bool ParseHex32(const std::string& text, uint32_t& value) {
  // Eight digits fill 32 bits exactly, so the multiplication below cannot overflow. When a later
  // character is refused, value already holds the digits before it and must not be used.
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    value = value * 16 +
            static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                      ? c - '0'
                                      : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
  }
  return true;
}

bool IsYes(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == "YES";
}

}  // namespace

BreakPointList::BreakPointList(Prompts& prompts, BreakPointEvents& events)
    : prompts_(prompts), events_(events) {
  ClearBreakTables();
}

// The entries point into rows_, which is destroyed only after this body has run, so the tables are
// emptied while the records still exist.
BreakPointList::~BreakPointList() {
  ClearBreakTables();
}

const char* BreakPointList::CaptionText(const TBreakPointList& b) {
  return b.Enabled ? "EN" : "DI";
}

const char* BreakPointList::KindText(int kind) {
  switch (kind) {
    case kBkProgram: return "PROGRAM";
    case kBkMemRead: return "M-READ";
    case kBkMemWrite: return "M-WRITE";
    default: return "";
  }
}

// For a physical memory breakpoint, Segment and Offset are just the two halves of a 32-bit
// address, so dashes stand in place of a segment:offset pair.
std::string BreakPointList::RealAddrText(const TBreakPointList& b) {
  if (b.Kind != kBkProgram && !b.Logical) return kNoAddress;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.04x:%.04x", b.Segment, b.Offset);
  return buf;
}

std::string BreakPointList::PhyAddrText(const TBreakPointList& b) {
  if (b.Kind == kBkProgram && b.Logical) return kNoAddress;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.08x", b.Physical);
  return buf;
}

bool BreakPointList::Add(std::unique_ptr<TBreakPointList> item, bool report) {
  // The pointer is taken before the move empties item. It stays valid when rows_ grows, since the
  // vector moves the owning pointers and not the records.
  TBreakPointList* b = item.get();
  rows_.push_back(std::move(item));
  const int index = Count() - 1;
  events_.RowAdded(index);
  // The row is announced before the table accepts it, so a refusal (table full or unknown kind)
  // takes the row out again and the listener sees RowAdded followed by RowRemoved. No symbol state
  // is set in that case.
  if (!AddBreakEntry(b)) {
    if (report) prompts_.Error(std::string(kFailAdd) + std::to_string(kMaxBreakEntries) + ")");
    rows_.pop_back();
    events_.RowRemoved(index);
    return false;
  }
  events_.SetSymbolState(b->Segment, b->Offset, b->Enabled ? kStateEnabled : kStateDisabled);
  return true;
}

namespace {

// An entry as both ways of adding one make it; the physical address is
// theirs to set.
std::unique_ptr<TBreakPointList> NewEntry(uint16_t segment, uint16_t offset,
                                          const std::string& comment, int kind, bool enabled,
                                          bool logical) {
  auto b = std::make_unique<TBreakPointList>();
  b->Enabled = enabled;
  b->Segment = segment;
  b->Offset = offset;
  b->Kind = kind;
  b->Logical = logical;
  b->Comment = comment;
  return b;
}

}  // namespace

bool BreakPointList::AddBreakPoint(uint16_t segment, uint16_t offset, const std::string& comment,
                                   int kind, bool enabled, bool logical) {
  auto b = NewEntry(segment, offset, comment, kind, enabled, logical);
  if (!logical) b->Physical = MemifPhysicalAddress(segment, offset);
  return Add(std::move(b), true);
}

bool BreakPointList::AddBreakPointMem(uint16_t segment, uint16_t offset, const std::string& comment,
                                      int kind, bool enabled, bool logical) {
  auto b = NewEntry(segment, offset, comment, kind, enabled, logical);
  // A physical address arrives split in two: segment 0012 and offset 3456 join to 00123456. A
  // logical one is translated through the memory map as it stands at this call.
  b->Physical = logical ? MemifPhysicalAddress(segment, offset)
                        : (uint32_t{segment} << 16 | uint32_t{offset});
  return Add(std::move(b), true);
}

// Adding does not refuse duplicates, so the first matching row in the order of adding is the one
// found.
int BreakPointList::FindItem(uint16_t segment, uint16_t offset, int kind) const {
  const uint32_t want = Normalized(segment, offset);
  for (int i = 0; i < Count(); ++i) {
    const TBreakPointList& b = Row(i);
    if (b.Kind == kind && Normalized(b.Segment, b.Offset) == want) return i;
  }
  return -1;
}

// The kind is not compared: the first row at the address decides, even when a later row of another
// kind has a different state.
int BreakPointList::GetLAddressState(uint16_t segment, uint16_t offset) const {
  const uint32_t want = Normalized(segment, offset);
  for (int i = 0; i < Count(); ++i) {
    const TBreakPointList& b = Row(i);
    if (Normalized(b.Segment, b.Offset) == want) return b.Enabled ? kStateEnabled : kStateDisabled;
  }
  return kStateNone;
}

// The index must be valid, which the callers check. Erasing the row frees the record behind b, so
// the symbol state and the table entry, which is found by the record's address, are dealt with
// first.
void BreakPointList::Remove(int index, bool refresh) {
  TBreakPointList& b = *rows_[static_cast<size_t>(index)];
  events_.SetSymbolState(b.Segment, b.Offset, kStateNone);
  RemoveBreakEntry(&b);
  rows_.erase(rows_.begin() + index);
  events_.RowRemoved(index);
  if (refresh) events_.RefreshAllWindows();
}

bool BreakPointList::DeleteBreakPoint(uint16_t segment, uint16_t offset, int kind) {
  const int i = FindItem(segment, offset, kind);
  if (i < 0) return false;
  Remove(i, false);
  return true;
}

void BreakPointList::DeleteRow(int index) {
  if (index >= 0 && index < Count()) Remove(index, true);
}

bool BreakPointList::ToggleBreakPoint(uint16_t segment, uint16_t offset, int kind) {
  const int i = FindItem(segment, offset, kind);
  if (i < 0) return false;
  SetState(i, !Row(i).Enabled);
  return true;
}

bool BreakPointList::GetItem(int index, uint16_t& segment, uint16_t& offset) const {
  if (index < 0 || index >= Count()) return false;
  segment = Row(index).Segment;
  offset = Row(index).Offset;
  return true;
}

// Row and table entry each hold their own Enabled flag, and the checks of the run loop read the
// table's, so both are set here.
void BreakPointList::SetState(int index, bool enabled) {
  if (index < 0 || index >= Count()) return;
  TBreakPointList& b = *rows_[static_cast<size_t>(index)];
  b.Enabled = enabled;
  SetBreakEntryEnabled(&b, enabled);
  events_.RowChanged(index);
  events_.SetSymbolState(b.Segment, b.Offset, enabled ? kStateEnabled : kStateDisabled);
}

void BreakPointList::SetStateAll(bool enabled) {
  for (int i = 0; i < Count(); ++i) SetState(i, enabled);
  events_.RefreshAllWindows();
}

void BreakPointList::ExecuteAll(int code) {
  switch (code) {
    case 0: DeleteAll(); break;
    case 1: SetStateAll(false); break;
    case 2: SetStateAll(true); break;
    default: break;
  }
}

// Rows go from the last to the first, so no remaining index shifts, and the windows are refreshed
// once at the end instead of per row.
void BreakPointList::DeleteAll() {
  while (Count() > 0) Remove(Count() - 1, false);
  ClearBreakTables();
  events_.RefreshAllWindows();
}

bool BreakPointList::SaveBreakpoint(IniFile& ini) {
  // Loading stops at the first section without a valid address, so old sections left behind a
  // shorter list would be read back as breakpoints. Three kinds of at most 16 entries fill the 48
  // sections exactly.
  for (int n = 0; n < kBreakSections; ++n) ini.EraseSection(Section(n));
  int n = 0;
  for (int kind = 0; kind < kBreakKinds; ++kind) {
    for (int i = 0; i < BreakCounts[kind]; ++i, ++n) {
      const TBreakPointList& b = *BreakTables[kind][i].Item;
      const std::string s = Section(n);
      char buf[16];
      // 1234:0010 is stored as 12340010, the form LoadBreakpoint splits again at bit 16.
      std::snprintf(buf, sizeof buf, "%.4x%.4x", b.Segment, b.Offset);
      ini.WriteString(s, "LOGICALADR", buf);
      std::snprintf(buf, sizeof buf, "%.8x", b.Physical);
      ini.WriteString(s, "PHYSICALADR", buf);
      ini.WriteString(s, "WAKE", b.Enabled ? "YES" : "No");
      ini.WriteInteger(s, "BREAKTYPE", b.Kind);
      ini.WriteString(s, "ENABLEVECT", b.Logical ? "YES" : "No");
      ini.WriteString(s, "COMMENT", b.Comment);
    }
  }
  if (!ini.UpdateFile()) {
    prompts_.Error(kFailStore);
    return false;
  }
  return true;
}

// The present list is dropped first, so a file without breakpoint sections leaves it empty. A
// missing WAKE or ENABLEVECT counts as yes.
void BreakPointList::LoadBreakpoint(const IniFile& ini) {
  DeleteAll();
  for (int n = 0; n < kBreakSections; ++n) {
    const std::string s = Section(n);
    uint32_t logical = 0, physical = 0;
    if (!ParseHex32(ini.ReadString(s, "LOGICALADR", ""), logical) ||
        !ParseHex32(ini.ReadString(s, "PHYSICALADR", ""), physical))
      break;
    auto b = std::make_unique<TBreakPointList>();
    b->Segment = static_cast<uint16_t>(logical >> 16);
    b->Offset = static_cast<uint16_t>(logical);
    b->Physical = physical;
    b->Enabled = IsYes(ini.ReadString(s, "WAKE", "Yes"));
    b->Logical = IsYes(ini.ReadString(s, "ENABLEVECT", "Yes"));
    b->Kind = ini.ReadInteger(s, "BREAKTYPE", 0);
    b->Comment = ini.ReadString(s, "COMMENT", "");
    // An entry the table refuses is left out without a message, and the loop goes on with the next
    // section.
    Add(std::move(b), false);
  }
}
