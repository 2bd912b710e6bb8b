// The source window's model: one page per source file with its top line,
// cursor row and horizontal scroll, the screen rows built from the text
// (tabs expanded) with one line object each (the line's address and
// breakpoint state), the marks of the left column, and the arithmetic of
// the keys, scroll bars, jump and search. The window paints what this holds.
//
// Addresses and breakpoint states come in through SourceLines (the symbol
// tables and the breakpoint list in the program, fixtures in tests).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class SymbolTables;

class SourceLines {
 public:
  virtual ~SourceLines() = default;
  // Line numbers are 0-based; `source` is the page's file name.
  virtual bool GetAddress(const std::string& source, int32_t line, uint16_t& offset,
                          uint16_t& segment) const = 0;
  virtual bool GetNearAddress(const std::string& source, int32_t line, uint16_t& offset,
                              uint16_t& segment) const = 0;
  // The line (0-based, -1 none) and the file of an address.
  virtual int32_t GetLineNumber(uint16_t segment, uint16_t offset, std::string& source) const = 0;
  // 1 disarmed, 2 armed, 3 no breakpoint.
  virtual int GetLAddressState(uint16_t segment, uint16_t offset) const = 0;
  // The line (0-based, -1 none) whose code holds an address: the last line
  // record at or below it, not too far below; `starts` when the address
  // starts that stretch of the line's code. A line's code may lie in
  // several stretches (a for loop's header: its start, test and increment).
  virtual int32_t GetLineHolding(uint16_t segment, uint16_t offset, std::string& source,
                                 bool& starts) const {
    return -1;
  }
};

// The symbol tables' line tables with the breakpoint list's states.
class TableSourceLines : public SourceLines {
 public:
  using StateOf = std::function<int(uint16_t segment, uint16_t offset)>;
  TableSourceLines(const SymbolTables* tables, StateOf state)
      : tables_(tables), state_(std::move(state)) {}
  void SetTables(const SymbolTables* tables) { tables_ = tables; }
  bool GetAddress(const std::string& source, int32_t line, uint16_t& offset,
                  uint16_t& segment) const override;
  bool GetNearAddress(const std::string& source, int32_t line, uint16_t& offset,
                      uint16_t& segment) const override;
  int32_t GetLineNumber(uint16_t segment, uint16_t offset, std::string& source) const override;
  int GetLAddressState(uint16_t segment, uint16_t offset) const override;
  int32_t GetLineHolding(uint16_t segment, uint16_t offset, std::string& source,
                         bool& starts) const override;

 private:
  const SymbolTables* tables_;
  StateOf state_;
};

struct TSrcLineObject {
  uint16_t Segment = 0;
  uint16_t Offset = 0;
  uint8_t State = 3;       // 1 disarmed, 2 armed, 3 none
  uint8_t HasAddress = 0;  // 0: no address (Segment and Offset 0)
  uint32_t Linear() const { return uint32_t{Segment} * 16u + Offset; }
};

// The mark images of the left column.
enum TSourceMark : int {
  kSmNone = -1,
  kSmEnabled = 0,         // an armed breakpoint
  kSmDisabled = 1,        // a disarmed breakpoint
  kSmCurrent = 5,         // CS:IP is the line's address
  kSmInsidePrevious = 6,  // CS:IP lies within the previous line's code
};
// The current-instruction mark of a line at `a` with CS:IP at `p`; `b` the
// address of the line before, when it has one.
int CurrentMark(uint32_t p, uint32_t a, bool hasB, uint32_t b);

// A source line as the screen shows it from column `hScroll` on: a TAB goes
// to the next multiple of `tabColumns` (always at least one blank), bytes
// from 32 up (128-255 included) are kept, other control bytes dropped; then
// padded with blanks to 510 columns. Nothing is cut.
std::string ExpandTabs(std::string_view text, int tabColumns);
std::string StoreVramFix(std::string_view text, int tabColumns, int hScroll);

inline constexpr const char* kJumpCaption = "Jump Source Window";
inline constexpr const char* kJumpPromptFormat = "Current Source Line(1~) = %d";
inline constexpr const char* kIllegalLineposText = "Illegal Linepos";
inline constexpr const char* kIllegalLineNumberText = "Illegal Line Number";
inline constexpr const char* kNoSourceLineText =
    "Not Found Source Line Info with Selected Address.";
inline constexpr const char* kBreakCommentFormat = "%s at %d Line.";
inline constexpr int kMaxSourcePages = 256;
inline constexpr int kMaxHScroll = 99;

// The popup's enabled items.
struct SourcePopupState {
  bool Jump = true, Search = true, Run = true, Step = true, Trace = true, Here = true, Abort = true,
       Add = true, Delete = false, Toggle = false, LocalVariable = false;
};

class SourceView {
 public:
  struct Page {
    std::string Name;                         // the tab caption, the lookup key
    const std::vector<std::string>* Texts{};  // not owned
    int32_t TopLine = 0;
    int32_t PageCursor = -1;
    int32_t PageHScroll = 0;
    int32_t LineCount() const { return Texts ? static_cast<int32_t>(Texts->size()) : 0; }
  };
  enum Key { kPageUp, kPageDown, kUp, kDown, kLeft, kRight };

  explicit SourceView(const SourceLines& lines) : lines_(lines) {}

  int TabColumns = 4;

  // False (nothing added) with 256 pages.
  bool CreateNewPage(const std::string& name, const std::vector<std::string>* texts);
  void ClearPages();
  int PageCount() const { return static_cast<int>(pages_.size()); }
  int CurrentIndex() const { return current_; }
  // Shows another page (rebuilt); the cursor of the old one is dropped.
  void SelectPage(int index);
  Page* Current() { return current_ < 0 ? nullptr : &pages_[current_]; }
  const Page* Current() const { return current_ < 0 ? nullptr : &pages_[current_]; }
  const Page& PageAt(int index) const { return pages_[index]; }

  // The rows that fit (FormResize): a cursor below them is dropped; rebuilt.
  void SetPageLines(int pageLines);
  int PageLines() const { return pageLines_; }
  // RefreshSourceView: every row's line object and text from the page.
  void RefreshSourceView();
  const std::vector<TSrcLineObject>& Objects() const { return objects_; }
  const std::vector<std::string>& RowTexts() const { return rows_; }
  // The file line of a row; whether it is a line of the file.
  int32_t LineOfRow(int row) const;
  bool RowInFile(int row) const;
  // The address before a row (the previous line's, for the image-6 rule).
  bool AddressBefore(int row, uint32_t& linear) const;
  // The breakpoint and current-instruction marks of a row (kSmNone when none).
  int BreakMarkOf(int row) const;
  int CurrentMarkOf(int row, uint16_t cs, uint16_t ip) const;

  // The page of the address's file gets its line as top line and is shown;
  // -1 (nothing changed) without a page, a line or a tab for it.
  int DispTargetAddress(uint16_t segment, uint16_t offset);
  // Brings the line that CS:IP marks on screen when it is not shown; true
  // when the view moved.
  bool PC_OptimizeView(uint16_t cs, uint16_t ip);
  // Shows file line `line` at the cursor's row.
  void OptimizeView(int32_t line);
  bool GetSouceAddr(uint16_t& segment, uint16_t& offset) const;
  // The first row at the address takes the state; its row, -1 when none.
  int SetSourceLineState(uint16_t segment, uint16_t offset, int state);

  void KeyDown(Key key);
  // The scroll codes of the bars (0 line up ... 5 thumb track).
  void ScrollEvent(bool vertical, int code, int position);
  // A press at row `row` (clamped to the page) moves the cursor there.
  void MouseDown(int row);
  void DropCursor();

  SourcePopupState PopupState(bool running, bool localVarJudge) const;
  // Jump: the number typed (from 1); false with "Illegal Line Number".
  bool Jump(int32_t number);
  // Text search from the cursor line: the line found is shown; false when none.
  bool Search(std::string_view text, bool exact, bool forward);
  // The breakpoint comment of the cursor line, "%s at %d Line.".
  std::string BreakComment() const;

 private:
  TSrcLineObject BuildObject(const Page& page, int32_t line) const;
  // The file line whose row takes CS:IP's mark (and the mark), from the
  // line that holds CS:IP; -1 when no line holds it.
  int32_t MarkedLine(uint16_t cs, uint16_t ip, std::string& source, int& mark) const;

  const SourceLines& lines_;
  std::vector<Page> pages_;
  int current_ = -1;
  int pageLines_ = 0;
  std::vector<TSrcLineObject> objects_;
  std::vector<std::string> rows_;
  int hStep_ = 1;
};
