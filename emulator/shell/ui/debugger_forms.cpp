/*
 * Implements the Break Points and Public Symbols windows, each a list view over a model it owns.
 * The model reports changes through row callbacks, which keep the view in step, while menu
 * commands act on the model or go out through Views() to the other windows. Each constructor
 * publishes its model in a global, DebuggerBreakList or DebuggerSymbols, and the destructor
 * withdraws it. Through these globals the two windows reach each other's data, and either may be
 * absent, so the pointers are tested before use.
 */
#include "ui/debugger_forms.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/shared_state.h"
#include "emulator/texts.h"
#include "machine/shell_debugger.h"

namespace {

// The fallback target, so that Views() has an object to return before a real one is set and after
// it is withdrawn.
DebuggerViews noViews;
DebuggerViews* currentViews = &noViews;

// Builds the list both windows use and lays it out to fill the parent. The custom context menu
// policy is what makes the view emit the signal the forms connect to, and clickable sections are
// needed for sorting by header. The parent must not have a layout yet.
QTreeWidget* MakeList(QWidget* parent, const QStringList& columns) {
  auto* view = new QTreeWidget(parent);
  view->setColumnCount(columns.size());
  view->setHeaderLabels(columns);
  view->setRootIsDecorated(false);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  view->header()->setSectionsClickable(true);
  view->header()->setSortIndicatorShown(false);
  auto* layout = new QVBoxLayout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
  return view;
}

// State images: 0 armed, 1 disarmed.
QIcon StateIcon(bool enabled) {
  return QApplication::style()->standardIcon(enabled ? QStyle::SP_DialogApplyButton
                                                     : QStyle::SP_DialogCancelButton);
}

}  // namespace

DebuggerViews& Views() {
  return *currentViews;
}

// Only the pointer is kept, so the caller still owns the object and must pass null before
// destroying it; null brings the fallback back.
void SetDebuggerViews(DebuggerViews* views) {
  currentViews = views ? views : &noViews;
}

// ---------------------------------------------------------------------------
// Break Points

TBPForm::TBPForm(Prompts& prompts, QWidget* parent)
    : TProjectWindow(kWtBreak, corvium::text::kBreakPoints, parent), list_(prompts, *this) {
  setObjectName("BPForm");
  view_ = MakeList(this, {"", "Kind", "Real Addr.", "Phy Addr.", "Information"});
  itemMenu_ = new QMenu(this);
  listMenu_ = new QMenu(this);
  // Both menus begin with the same three add commands. After them the item menu gets commands for
  // the selected row, and the list menu gets commands for the whole list.
  for (QMenu* m : {itemMenu_, listMenu_}) {
    const bool item = m == itemMenu_;
    connect(AddAction(m, corvium::text::kAddProgramBreak), &QAction::triggered, this,
            [] { Views().AddProgramBreak(); });
    connect(AddAction(m, corvium::text::kAddMemoryReadBreak), &QAction::triggered, this,
            [] { Views().AddMemoryBreak(false); });
    connect(AddAction(m, corvium::text::kAddMemoryWriteBreak), &QAction::triggered, this,
            [] { Views().AddMemoryBreak(true); });
    m->addSeparator();
    if (item) {
      connect(AddAction(m, "&Delete"), &QAction::triggered, this,
              [this] { list_.DeleteRow(SelectedRow()); });
      connect(AddAction(m, "&Toggle"), &QAction::triggered, this, [this] {
        // The row is looked up when the command runs, not when the menu is built, and -1 means
        // that nothing is selected.
        const int row = SelectedRow();
        if (row < 0) return;
        list_.SetState(row, !list_.Row(row).Enabled);
        Views().RefreshAllWindows();
      });
      m->addSeparator();
      // Shared by the three view commands below: 0 is disassembly, 1 dump, 2 source. They capture
      // it by value, because this local is gone once the loop pass ends.
      auto view = [this](int which) {
        const int row = SelectedRow();
        if (row < 0) return;
        const TBreakPointList& b = list_.Row(row);
        if (which == 0) Views().ShowUnasm(b.Segment, b.Offset);
        if (which == 1) Views().ShowDump(b.Segment, b.Offset);
        if (which == 2) Views().ShowSource(b.Segment, b.Offset);
      };
      connect(AddAction(m, corvium::text::kViewUnasm), &QAction::triggered, this,
              [view] { view(0); });
      connect(AddAction(m, corvium::text::kViewDump), &QAction::triggered, this,
              [view] { view(1); });
      connect(AddAction(m, corvium::text::kViewSource), &QAction::triggered, this,
              [view] { view(2); });
    } else {
      // The codes passed to ExecuteAll do not follow the menu order: 0 deletes, 2 enables and 1
      // disables.
      connect(AddAction(m, corvium::text::kAllDelete), &QAction::triggered, this,
              [this] { list_.ExecuteAll(0); });
      connect(AddAction(m, corvium::text::kAllEnable), &QAction::triggered, this,
              [this] { list_.ExecuteAll(2); });
      connect(AddAction(m, corvium::text::kAllDisable), &QAction::triggered, this,
              [this] { list_.ExecuteAll(1); });
    }
  }
  // A right click on a row makes it current first, because the commands act on the current row and
  // not on the mouse position. A click on empty space passes -1 and so brings up the list menu.
  // The position is relative to the viewport, hence its mapToGlobal.
  connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QTreeWidgetItem* item = view_->itemAt(pos);
    if (item) view_->setCurrentItem(item);
    PreparePopup(item ? view_->indexOfTopLevelItem(item) : -1)
        ->popup(view_->viewport()->mapToGlobal(pos));
  });
  DebuggerBreakList = &list_;
}

TBPForm::~TBPForm() {
  // Cleared only if it still points to this form's list, so a form created later keeps its own
  // registration.
  if (DebuggerBreakList == &list_) DebuggerBreakList = nullptr;
}

QAction* TBPForm::AddAction(QMenu* menu, const char* text) {
  QAction* a = menu->addAction(text);
  // Keyed by the menu text, so for the add commands, which occur in both menus, the list menu's
  // action replaces the item menu's.
  actions_[text] = a;
  return a;
}

QAction* TBPForm::Action(const std::string& text) const {
  auto it = actions_.find(text);
  return it == actions_.end() ? nullptr : it->second;
}

// The index in the view is also the index in list_, because rows are inserted and removed at the
// index the list reports. Sorting this view would break that.
int TBPForm::SelectedRow() const {
  QTreeWidgetItem* item = view_->currentItem();
  return item ? view_->indexOfTopLevelItem(item) : -1;
}

QMenu* TBPForm::PreparePopup(int row) {
  const bool breakCommands = Views().HasBreakCommands();
  // Walks both menus instead of calling Action(), which would find only one of the two actions
  // with the same text.
  for (const char* add : {corvium::text::kAddProgramBreak, corvium::text::kAddMemoryReadBreak,
                          corvium::text::kAddMemoryWriteBreak})
    for (QMenu* m : {itemMenu_, listMenu_})
      for (QAction* a : m->actions())
        if (a->text() == add) a->setEnabled(breakCommands);
  if (row < 0) {
    const bool rows = list_.Count() > 0;
    // Action() returns null for an unknown text and the result is used unchecked, so these texts
    // must match those given in the constructor.
    Action(corvium::text::kAllDelete)->setEnabled(rows);
    Action(corvium::text::kAllEnable)->setEnabled(rows);
    Action(corvium::text::kAllDisable)->setEnabled(rows);
    return listMenu_;
  }
  // Keeps Row() from being called with an index past the end of the list.
  const bool selected = row < list_.Count();
  // The jumps need a segment and offset to go to, and are offered only for program breakpoints and
  // only where the target view exists.
  const bool program = selected && list_.Row(row).Kind == kBkProgram;
  Action("&Delete")->setEnabled(selected);
  Action("&Toggle")->setEnabled(selected);
  Action(corvium::text::kViewUnasm)->setEnabled(program && Views().HasUnasmView());
  Action(corvium::text::kViewDump)->setEnabled(program && Views().HasDumpView());
  Action(corvium::text::kViewSource)->setEnabled(program && Views().HasSourcePages());
  return itemMenu_;
}

void TBPForm::FillRow(QTreeWidgetItem* item, const TBreakPointList& b) {
  item->setText(0, BreakPointList::CaptionText(b));
  item->setIcon(0, StateIcon(b.Enabled));
  item->setText(1, BreakPointList::KindText(b.Kind));
  item->setText(2, QString::fromStdString(BreakPointList::RealAddrText(b)));
  item->setText(3, QString::fromStdString(BreakPointList::PhyAddrText(b)));
  item->setText(4, QString::fromStdString(b.Comment));
}

void TBPForm::RowAdded(int index) {
  auto* item = new QTreeWidgetItem();
  FillRow(item, list_.Row(index));
  view_->insertTopLevelItem(index, item);
}

void TBPForm::RowRemoved(int index) {
  // takeTopLevelItem hands ownership to the caller, so the item must be deleted here. For an index
  // out of range it returns null, which delete ignores.
  delete view_->takeTopLevelItem(index);
}

void TBPForm::RowChanged(int index) {
  if (QTreeWidgetItem* item = view_->topLevelItem(index)) FillRow(item, list_.Row(index));
}

void TBPForm::RefreshAllWindows() {
  Views().RefreshAllWindows();
}

void TBPForm::SetSymbolState(uint16_t segment, uint16_t offset, int state) {
  // Passes a breakpoint change on to the symbol list's State column; with no symbol window open
  // there is nothing to update.
  if (DebuggerSymbols) DebuggerSymbols->SetSymbolState(segment, offset, state);
}

// ---------------------------------------------------------------------------
// Public Symbols

TSymbolForm::TSymbolForm(Prompts& prompts, QWidget* parent)
    : TProjectWindow(kWtSymbol, "Public Symbols", parent), tables_(prompts, *this) {
  setObjectName("SymbolForm");
  view_ = MakeList(this, {"Address", "State", "Symbol Name"});
  view_->setColumnWidth(0, 80);
  view_->setColumnWidth(2, 200);
  popup_ = new QMenu(this);
  const char* jumps[] = {corvium::text::kJumpUnasmView, corvium::text::kJumpDumpView,
                         corvium::text::kJumpSourceView, corvium::text::kJumpAllView};
  // The index is the code Jump() expects: 0 disassembly, 1 dump, 2 source, 3 all of them. The
  // order of the texts above must stay in line with it.
  for (int i = 0; i < 4; ++i) {
    QAction* a = popup_->addAction(jumps[i]);
    actions_[jumps[i]] = a;
    connect(a, &QAction::triggered, this, [this, i] { Jump(i); });
  }
  popup_->addSeparator();
  QAction* watch = popup_->addAction(corvium::text::kAddWatch);
  actions_[corvium::text::kAddWatch] = watch;
  connect(watch, &QAction::triggered, this, [this] {
    if (TSymbolMap* s = SelectedSymbol()) Views().AddWatch(s->Name);
  });
  connect(view_->header(), &QHeaderView::sectionClicked, this, &TSymbolForm::ColumnClick);
  connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (QTreeWidgetItem* item = view_->itemAt(pos)) view_->setCurrentItem(item);
    PreparePopup()->popup(view_->viewport()->mapToGlobal(pos));
  });
  DebuggerSymbols = &tables_;
}

// The global is withdrawn first, then the rows and the map that points to them are dropped
// together.
TSymbolForm::~TSymbolForm() {
  if (DebuggerSymbols == &tables_) DebuggerSymbols = nullptr;
  view_->clear();
  items_.clear();
}

QAction* TSymbolForm::Action(const std::string& text) const {
  auto it = actions_.find(text);
  return it == actions_.end() ? nullptr : it->second;
}

TSymbolMap* TSymbolForm::SelectedSymbol() const {
  QTreeWidgetItem* item = view_->currentItem();
  if (!item) return nullptr;
  // items_ maps symbols to rows, so going from row to symbol takes a search through the map, in
  // time that grows with the number of symbols. The keys are const pointers, hence the cast.
  for (const auto& [symbol, row] : items_)
    if (row == item) return const_cast<TSymbolMap*>(symbol);
  return nullptr;
}

// A source jump needs source pages, an address in a code area, and either a line number or a
// symbol name at that address. A symbol passed in must have a row, since items_.at throws
// otherwise; SelectedSymbol returns only such symbols.
bool TSymbolForm::SourceJumpEnabled(const TSymbolMap* s) const {
  if (!s || !Views().HasSourcePages()) return false;
  uint16_t segment = 0, offset = 0;
  // The address is parsed back from the first column, so the text format written in RowAdded must
  // remain readable by GetSegOfsFromStr.
  GetSegOfsFromStr(items_.at(s)->text(0).toStdString(), segment, offset);
  return tables_.IsInCodeArea(segment, offset) && (tables_.IsExistLineNumber(segment, offset) ||
                                                   !tables_.GetSymbolName(segment, offset).empty());
}

QMenu* TSymbolForm::PreparePopup() {
  TSymbolMap* s = SelectedSymbol();
  Action(corvium::text::kJumpUnasmView)->setEnabled(s && Views().HasUnasmView());
  Action(corvium::text::kJumpDumpView)->setEnabled(s && Views().HasDumpView());
  Action(corvium::text::kJumpAllView)->setEnabled(s != nullptr);
  Action(corvium::text::kJumpSourceView)->setEnabled(SourceJumpEnabled(s));
  Action(corvium::text::kAddWatch)->setEnabled(s && Views().HasWatchList());
  return popup_;
}

void TSymbolForm::Jump(int which) {
  TSymbolMap* s = SelectedSymbol();
  if (!s) return;
  uint16_t segment = 0, offset = 0;
  GetSegOfsFromStr(items_.at(s)->text(0).toStdString(), segment, offset);
  // With 3, each view is tried in turn and those not available are skipped, which is why "all" can
  // stay enabled for any selected symbol.
  if ((which == 0 || which == 3) && Views().HasUnasmView()) Views().ShowUnasm(segment, offset);
  if ((which == 1 || which == 3) && Views().HasDumpView()) Views().ShowDump(segment, offset);
  if ((which == 2 || which == 3) && SourceJumpEnabled(s)) Views().ShowSource(segment, offset);
}

// The Address and Symbol Name columns sort by their text with the locale's
// (case-sensitive) comparison: the flag flips, descending when it is now set.
void TSymbolForm::ColumnClick(int column) {
  if (column != 0 && column != 2) return;
  bool& flag = tables_.SymbolSortFlags[column == 0 ? 0 : 1];
  // Flipped before sorting, so a flag that was false becomes true and this click sorts in
  // descending order. Each of the two columns keeps its own flag.
  flag = !flag;
  const bool descending = flag;
  std::vector<QTreeWidgetItem*> rows;
  while (view_->topLevelItemCount() > 0) rows.push_back(view_->takeTopLevelItem(0));
  // Taking the items out passed them to this vector without deleting them, so the pointers in
  // items_ remain valid. The stable sort leaves rows with equal text in their previous order.
  std::stable_sort(rows.begin(), rows.end(), [column, descending](auto* a, auto* b) {
    const int c = QString::localeAwareCompare(a->text(column), b->text(column));
    return descending ? c > 0 : c < 0;
  });
  for (QTreeWidgetItem* r : rows) view_->addTopLevelItem(r);
}

void TSymbolForm::StatusText(const std::string& text) {
  Views().SetStatusText(0, text);
}

void TSymbolForm::BeginUpdate() {
  // Stops repainting while many rows change; EndUpdate must follow, or the view stays frozen.
  view_->setUpdatesEnabled(false);
}

void TSymbolForm::EndUpdate() {
  view_->setUpdatesEnabled(true);
}

void TSymbolForm::RowsCleared() {
  view_->clear();
  // clear() has deleted the items, so the map must be emptied with it or its pointers would
  // dangle.
  items_.clear();
}

void TSymbolForm::RowAdded(TSymbolMap* s) {
  char address[16];
  // Pads each half to four hex digits: segment 0x1000 and offset 0x20 give "1000:0020". The fixed
  // width also lets the text sort of the Address column follow numeric order.
  std::snprintf(address, sizeof address, "%.04x:%.04x", s->Segment, s->Offset);
  auto* item = new QTreeWidgetItem(
      QStringList{address, SymbolStateText(s->RowState), QString::fromStdString(s->Name)});
  view_->addTopLevelItem(item);
  items_[s] = item;
}

void TSymbolForm::RowStateChanged(TSymbolMap* s) {
  // A symbol without a row is ignored.
  auto it = items_.find(s);
  if (it != items_.end()) it->second->setText(1, SymbolStateText(s->RowState));
}

void TSymbolForm::ClearSourcePages() {
  Views().ClearSourcePages();
}

void TSymbolForm::RefreshWatches() {
  Views().RefreshWatches();
}

int TSymbolForm::GetLAddressState(uint16_t segment, uint16_t offset) {
  // The counterpart of TBPForm::SetSymbolState: here the symbol list asks for the breakpoint state
  // of an address, and gets kStateNone while no Break Points window exists.
  return DebuggerBreakList ? DebuggerBreakList->GetLAddressState(segment, offset) : kStateNone;
}

std::string TSymbolForm::SourceDir() {
  return ProjectSettings.SourceDir;
}
