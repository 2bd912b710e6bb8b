/*
 * Turns the current page's top line and horizontal scroll into two parallel vectors with one entry
 * per screen row: line objects and expanded text. Code that moves the view changes the page first
 * and then calls RefreshSourceView, which rebuilds both vectors. Marks, popup items and the
 * cursor's address are read from the line objects, so they reflect the last rebuild. Rows and file
 * lines both count from 0, and TopLine plus the row gives the line. The CS:IP mark is looked up
 * through the line tables first, and by comparing row addresses only when no line is found to hold
 * the instruction.
 */
#include "source_view.h"

#include <algorithm>
#include <cstdio>

#include "search.h"
#include "symbols.h"

namespace {

constexpr size_t kRowColumns = 510;
// A line whose code runs past this many bytes is not taken for the line
// before CS:IP.
constexpr uint32_t kPreviousLineReach = 64;

}  // namespace

bool TableSourceLines::GetAddress(const std::string& source, int32_t line, uint16_t& offset,
                                  uint16_t& segment) const {
  return tables_ && tables_->GetAddress(source, line, offset, segment);
}

bool TableSourceLines::GetNearAddress(const std::string& source, int32_t line, uint16_t& offset,
                                      uint16_t& segment) const {
  return tables_ && tables_->GetNearAddress(source, line, offset, segment);
}

int32_t TableSourceLines::GetLineNumber(uint16_t segment, uint16_t offset,
                                        std::string& source) const {
  source.clear();
  int32_t count = 0;
  return tables_ ? tables_->GetLineNumber(segment, offset, count, source) : -1;
}

int32_t TableSourceLines::GetLineHolding(uint16_t segment, uint16_t offset, std::string& source,
                                         bool& starts) const {
  source.clear();
  starts = false;
  return tables_ ? tables_->GetLineHolding(segment, offset, kPreviousLineReach, source, starts)
                 : -1;
}

int TableSourceLines::GetLAddressState(uint16_t segment, uint16_t offset) const {
  // Without a callback every address reports 3, no breakpoint.
  return state_ ? state_(segment, offset) : 3;
}

// With the line before at 10000h and this one at 10010h, p = 10008h gives kSmInsidePrevious and p
// = 10010h gives kSmCurrent. p = 10000h gives nothing here, because that instruction starts the
// previous line. A distance of 64 bytes or more from b also gives no mark.
int CurrentMark(uint32_t p, uint32_t a, bool hasB, uint32_t b) {
  if (p == a) return kSmCurrent;
  if (p < a && hasB && b < p && p - b < kPreviousLineReach) return kSmInsidePrevious;
  return kSmNone;
}

std::string ExpandTabs(std::string_view text, int tabColumns) {
  // At least 1, since the column is taken modulo this value.
  const size_t tab = static_cast<size_t>(std::max(tabColumns, 1));
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // The padding depends on the columns written so far, not on the input position: with 4
    // columns, "ab" and a TAB add two blanks, "abcd" and a TAB add four.
    if (c == '\t')
      out.append(tab - out.size() % tab, ' ');
    else if (u >= 32)
      out += c;
  }
  return out;
}

std::string StoreVramFix(std::string_view text, int tabColumns, int hScroll) {
  const std::string expanded = ExpandTabs(text, tabColumns);
  const size_t h = static_cast<size_t>(std::max(hScroll, 0));
  // substr throws when its start lies past the end, so a line scrolled out completely becomes an
  // empty string first.
  std::string row = expanded.size() < h ? std::string() : expanded.substr(h);
  if (row.size() < kRowColumns) row.resize(kRowColumns, ' ');
  return row;
}

bool SourceView::CreateNewPage(const std::string& name, const std::vector<std::string>* texts) {
  // The page keeps the pointer to texts, not a copy, so the vector must live as long as the page
  // does.
  if (PageCount() >= kMaxSourcePages) return false;
  Page page;
  page.Name = name;
  page.Texts = texts;
  pages_.push_back(std::move(page));
  if (current_ < 0) current_ = 0;
  RefreshSourceView();
  return true;
}

void SourceView::ClearPages() {
  pages_.clear();
  current_ = -1;
  objects_.clear();
  rows_.clear();
}

void SourceView::SelectPage(int index) {
  if (index < 0 || index >= PageCount()) return;
  // DropCursor works on the current page, so it has to run before current_ changes.
  DropCursor();
  current_ = index;
  RefreshSourceView();
}

void SourceView::SetPageLines(int pageLines) {
  pageLines_ = std::max(pageLines, 0);
  if (Page* p = Current(); p && p->PageCursor >= pageLines_) p->PageCursor = -1;
  RefreshSourceView();
}

TSrcLineObject SourceView::BuildObject(const Page& page, int32_t line) const {
  TSrcLineObject o;
  if (line < 0 || line >= page.LineCount()) return o;
  uint16_t segment = 0, offset = 0;
  // The argument orders differ: GetAddress fills offset before segment, GetLAddressState takes
  // segment first. Both are uint16_t, so the compiler would not notice a swap.
  if (lines_.GetAddress(page.Name, line, offset, segment)) {
    o.Segment = segment;
    o.Offset = offset;
    o.HasAddress = 1;
    o.State = static_cast<uint8_t>(lines_.GetLAddressState(segment, offset));
  }
  return o;
}

// Rebuilds all rows from scratch; without a page the vectors are left as they are. TopLine has to
// be 0 or more, as only the upper end is tested before the text is indexed. Rows past the end of
// the file keep an empty text and an object without an address.
void SourceView::RefreshSourceView() {
  const Page* page = Current();
  if (!page) return;
  objects_.assign(static_cast<size_t>(pageLines_), TSrcLineObject{});
  rows_.assign(static_cast<size_t>(pageLines_), std::string());
  for (int r = 0; r < pageLines_; ++r) {
    const int32_t n = page->TopLine + r;
    objects_[r] = BuildObject(*page, n);
    if (n < page->LineCount())
      rows_[r] =
          StoreVramFix((*page->Texts)[static_cast<size_t>(n)], TabColumns, page->PageHScroll);
  }
}

int32_t SourceView::LineOfRow(int row) const {
  const Page* page = Current();
  return page ? page->TopLine + row : -1;
}

bool SourceView::RowInFile(int row) const {
  const Page* page = Current();
  return page && row >= 0 && row < pageLines_ && LineOfRow(row) < page->LineCount();
}

bool SourceView::AddressBefore(int row, uint32_t& linear) const {
  const Page* page = Current();
  if (!page || row < 0 || static_cast<size_t>(row) >= objects_.size()) return false;
  // The line above the first row has no object, so the line tables are asked, with the near
  // address as second choice. Other rows use the object above them and fail when it has no
  // address.
  if (row == 0) {
    if (page->TopLine == 0) return false;
    uint16_t segment = 0, offset = 0;
    const int32_t line = page->TopLine - 1;
    if (!lines_.GetAddress(page->Name, line, offset, segment) &&
        !lines_.GetNearAddress(page->Name, line, offset, segment))
      return false;
    linear = uint32_t{segment} * 16u + offset;
    return true;
  }
  const TSrcLineObject& previous = objects_[row - 1];
  if (!previous.HasAddress) return false;
  linear = previous.Linear();
  return true;
}

int SourceView::BreakMarkOf(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= objects_.size()) return kSmNone;
  const TSrcLineObject& o = objects_[row];
  if (!o.HasAddress) return kSmNone;
  // State and image numbers run in opposite order: state 1 (disarmed) is image 1, state 2 (armed)
  // is image 0.
  if (o.State == 1) return kSmDisabled;
  if (o.State == 2) return kSmEnabled;
  return kSmNone;
}

int32_t SourceView::MarkedLine(uint16_t cs, uint16_t ip, std::string& source, int& mark) const {
  bool starts = false;
  const int32_t held = lines_.GetLineHolding(cs, ip, source, starts);
  if (held < 0) return -1;
  // At the start of one of the line's stretches the line itself is current;
  // inside one, the line after it shows that the code of its predecessor
  // holds the instruction.
  mark = starts ? kSmCurrent : kSmInsidePrevious;
  return starts ? held : held + 1;
}

int SourceView::CurrentMarkOf(int row, uint16_t cs, uint16_t ip) const {
  if (row < 0 || static_cast<size_t>(row) >= objects_.size()) return kSmNone;
  const Page* page = Current();
  std::string source;
  int mark = kSmNone;
  const int32_t marked = MarkedLine(cs, ip, source, mark);
  // Once a holding line is known it alone decides, so at most one row of the page is marked this
  // way; the address comparison below is skipped.
  if (marked >= 0) return page && source == page->Name && LineOfRow(row) == marked ? mark : kSmNone;
  const TSrcLineObject& o = objects_[row];
  if (!o.HasAddress) return kSmNone;
  uint32_t b = 0;
  const bool hasB = AddressBefore(row, b);
  return CurrentMark(uint32_t{cs} * 16u + ip, o.Linear(), hasB, b);
}

int SourceView::DispTargetAddress(uint16_t segment, uint16_t offset) {
  if (pages_.empty()) return -1;
  std::string source;
  const int32_t line = lines_.GetLineNumber(segment, offset, source);
  if (line < 0) return -1;
  for (int i = 0; i < PageCount(); ++i) {
    if (pages_[i].Name != source) continue;
    // TopLine is set before SelectPage, whose rebuild then already shows the new position.
    pages_[i].TopLine = line;
    if (i == current_)
      RefreshSourceView();
    else
      SelectPage(i);
    return i;
  }
  return -1;
}

bool SourceView::PC_OptimizeView(uint16_t cs, uint16_t ip) {
  std::string source;
  int mark = kSmNone;
  const int32_t marked = MarkedLine(cs, ip, source, mark);
  if (marked >= 0) {
    // The marked row and the line that holds the code both on screen.
    const int32_t held = mark == kSmCurrent ? marked : marked - 1;
    const Page* page = Current();
    if (page && page->Name == source && held >= page->TopLine &&
        marked < page->TopLine + std::max(pageLines_, 1))
      return false;
    for (int i = 0; i < PageCount(); ++i) {
      if (pages_[i].Name != source) continue;
      pages_[i].TopLine = held;
      if (i == current_)
        RefreshSourceView();
      else
        SelectPage(i);
      return true;
    }
    // The file is known but has no page, so there is nothing to move to.
    return false;
  }
  if (objects_.empty()) return DispTargetAddress(cs, ip) >= 0;
  const uint32_t f = objects_.front().Linear(), l = objects_.back().Linear();
  const uint32_t p = uint32_t{cs} * 16u + ip;
  // A row without an address counts as 0. A last row without one therefore makes f >= l, and the
  // range says nothing about what is visible, so the view is positioned anew.
  if (f >= l || p < f || p > l) return DispTargetAddress(cs, ip) >= 0;
  return false;
}

void SourceView::OptimizeView(int32_t line) {
  Page* page = Current();
  if (!page) return;
  const int32_t c = page->PageCursor;
  if (c >= 0 && line >= c) {
    page->TopLine = line - c;
  } else if (c >= 0) {
    page->TopLine = 0;
    page->PageCursor = line < pageLines_ ? line : -1;
  } else {
    page->TopLine = line;
  }
  RefreshSourceView();
}

bool SourceView::GetSouceAddr(uint16_t& segment, uint16_t& offset) const {
  const Page* page = Current();
  // On failure the caller's segment and offset are left untouched.
  if (!page || page->PageCursor < 0 || static_cast<size_t>(page->PageCursor) >= objects_.size())
    return false;
  const TSrcLineObject& o = objects_[page->PageCursor];
  if (!o.HasAddress) return false;
  segment = o.Segment;
  offset = o.Offset;
  return true;
}

int SourceView::SetSourceLineState(uint16_t segment, uint16_t offset, int state) {
  // Linear addresses are compared, so 1000:0010 also matches a row at 1001:0000. The change is
  // made in the screen object only; the next rebuild takes the state from lines_ again.
  const uint32_t linear = uint32_t{segment} * 16u + offset;
  for (size_t r = 0; r < objects_.size(); ++r) {
    if (!objects_[r].HasAddress || objects_[r].Linear() != linear) continue;
    objects_[r].State = static_cast<uint8_t>(state);
    return static_cast<int>(r);
  }
  return -1;
}

void SourceView::KeyDown(Key key) {
  Page* page = Current();
  if (!page) return;
  // Page keys move half a screen, 12 lines for 25 rows, and at least one line on very small
  // windows.
  const int32_t half = std::max(pageLines_ / 2, 1);
  switch (key) {
    case kPageUp:
      if (page->TopLine <= 0) return;
      page->TopLine = std::max(page->TopLine - half, 0);
      break;
    case kPageDown:
      // A step that would put the top line at or past the end of the file is refused, not
      // shortened.
      if (page->TopLine + half >= page->LineCount()) return;
      page->TopLine += half;
      break;
    case kUp:
      if (page->TopLine <= 0) return;
      --page->TopLine;
      break;
    case kDown:
      if (page->TopLine >= page->LineCount()) return;
      ++page->TopLine;
      break;
    case kLeft:
      if (page->PageHScroll <= 0) return;
      page->PageHScroll = std::max(page->PageHScroll - hStep_, 0);
      hStep_ = 1;
      break;
    case kRight:
      if (page->PageHScroll > kMaxHScroll) return;
      page->PageHScroll += hStep_;
      hStep_ = 1;
      break;
  }
  RefreshSourceView();
}

void SourceView::ScrollEvent(bool vertical, int code, int position) {
  Page* page = Current();
  if (!page || code < 0 || code > 5) return;
  if (vertical) {
    static constexpr Key kKeys[] = {kUp, kDown, kPageUp, kPageDown};
    // Codes 0 to 3 act as keys, in the order of kKeys; 4 and 5 carry a position, which becomes the
    // top line if the file has that line.
    if (code < 4) return KeyDown(kKeys[code]);
    if (position < 0 || position >= page->LineCount()) return;
    page->TopLine = position;
  } else {
    if (code < 4) {
      // Codes 0 and 1 move one column, 2 and 3 move five. KeyDown takes the distance from hStep_
      // and sets it back to 1 after the move.
      hStep_ = code < 2 ? 1 : 5;
      return KeyDown(code % 2 == 0 ? kLeft : kRight);
    }
    page->PageHScroll = std::clamp(position, 0, kMaxHScroll);
  }
  RefreshSourceView();
}

void SourceView::MouseDown(int row) {
  Page* page = Current();
  // std::clamp needs an upper bound not below the lower one, so a page without rows must leave
  // here. No rebuild follows, because neither objects nor row texts depend on the cursor.
  if (!page || pageLines_ <= 0) return;
  page->PageCursor = std::clamp(row, 0, pageLines_ - 1);
}

void SourceView::DropCursor() {
  if (Page* page = Current()) page->PageCursor = -1;
}

SourcePopupState SourceView::PopupState(bool running, bool localVarJudge) const {
  SourcePopupState s;
  if (running)
    s.Run = s.Step = s.Trace = s.Here = false;
  else
    s.Abort = false;
  const Page* page = Current();
  const int cursor = page ? page->PageCursor : -1;
  const bool hasAddress =
      cursor >= 0 && static_cast<size_t>(cursor) < objects_.size() && objects_[cursor].HasAddress;
  // Breakpoint commands and Here need an address under the cursor. With an address in state 3 the
  // defaults stay: Add is offered, Delete and Toggle are not.
  if (!hasAddress) {
    s.Add = s.Delete = s.Toggle = s.Here = false;
  } else if (objects_[cursor].State == 1 || objects_[cursor].State == 2) {
    s.Add = false;
    s.Delete = s.Toggle = true;
  }
  s.LocalVariable = localVarJudge;
  return s;
}

bool SourceView::Jump(int32_t number) {
  const Page* page = Current();
  if (!page || number < 1 || number > page->LineCount()) return false;
  // The typed number counts from 1, file lines from 0.
  OptimizeView(number - 1);
  return true;
}

bool SourceView::Search(std::string_view text, bool exact, bool forward) {
  const Page* page = Current();
  if (!page || !page->Texts) return false;
  // Without a cursor the search starts from the top line. OptimizeView puts a hit exactly at this
  // position, and SearchWords skips its start line, so the same call again finds the next hit.
  const int32_t start = page->TopLine + std::max(page->PageCursor, 0);
  const int line = SearchWords(*page->Texts, text, start, exact, forward);
  if (line < 0) return false;
  OptimizeView(line);
  return true;
}

std::string SourceView::BreakComment() const {
  const Page* page = Current();
  if (!page || page->PageCursor < 0) return {};
  // The 40 extra characters cover the fixed words, the longest int and the terminating zero.
  std::vector<char> text(page->Name.size() + 40);
  std::snprintf(text.data(), text.size(), kBreakCommentFormat, page->Name.c_str(),
                page->TopLine + page->PageCursor + 1);
  return text.data();
}
