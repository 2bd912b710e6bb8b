/*
 * Connects the source view to the tabs, the drawing surface, the popup and the shared search
 * dialog. Keys, scrolls, presses and commands change the view's state first; then the scroll bars,
 * the actions' enabled state and the surface are brought into line with it. Painting reads the
 * view and the CS:IP registers afresh, so a repaint is enough to move the marks. Symbol tables and
 * breakpoints are reached through shared pointers that may be null or replaced, which is why the
 * tables are handed to the line lookup again before an operation uses them. Tab index and page
 * index must stay equal.
 */
#include "ui/source_form.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "common/chrconv.h"
#include "core/shared_state.h"
#include "emulator/texts.h"
#include "machine/register_names.h"
#include "machine/shell_debugger.h"
#include "platform/base/prompts.h"
#include "ui/freeedit.h"
#include "ui/local_shortcuts.h"
#include "ui/pc_text.h"

namespace {

// The history's section name in the settings file; history saved under another name would not be
// found again.
constexpr const char* kSearchSection = "SEARCH_HISTORY";
// The left column with the mark images, and where the text starts.
constexpr int kMarkColumn = 18;
// Paint keeps a mark between this size and two pixels more. At 16 pixels, drawn from x = 1, it
// ends before column 18, where the line number starts.
constexpr int kMarkSize = 14;

// Reads a register by name and keeps its low 16 bits. The zero start value is what comes back if
// the lookup stores nothing, since its result is not examined.
uint16_t Reg(const char* name) {
  int32_t v = 0;
  RegisterValueByName(name, v);
  return static_cast<uint16_t>(v);
}

// The mark images: a filled red disc for an armed breakpoint, a hollow one
// for a disarmed breakpoint, a yellow arrow for the current instruction and
// a hollow arrow for an instruction inside the previous line's code.
void DrawMark(QPainter& p, int image, int x, int y, int size) {
  // Paint goes on drawing text with the same painter, so the pen, brush and antialiasing set here
  // must not leak out.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // One pixel stays free on each side: size 14 gives a 12 by 12 box. The disc is inset once more
  // to leave room for its thicker outline.
  const QRectF r(x + 1, y + 1, size - 2, size - 2);
  if (image == kSmEnabled || image == kSmDisabled) {
    p.setPen(QPen(QColor(170, 0, 0), 1.5));
    p.setBrush(image == kSmEnabled ? QBrush(QColor(220, 30, 30)) : Qt::NoBrush);
    p.drawEllipse(r.adjusted(1, 1, -1, -1));
  } else if (image == kSmCurrent || image == kSmInsidePrevious) {
    QPainterPath arrow;
    // The outline runs clockwise from the shaft's upper left corner. The shaft reaches a fifth of
    // the height above and below the middle, so a 12 pixel box has a shaft 4.8 pixels thick and a
    // head of full height.
    const qreal mid = r.center().y();
    arrow.moveTo(r.left(), mid - r.height() / 5);
    arrow.lineTo(r.center().x(), mid - r.height() / 5);
    arrow.lineTo(r.center().x(), r.top());
    arrow.lineTo(r.right(), mid);
    arrow.lineTo(r.center().x(), r.bottom());
    arrow.lineTo(r.center().x(), mid + r.height() / 5);
    arrow.lineTo(r.left(), mid + r.height() / 5);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(120, 90, 0), 1));
    p.setBrush(image == kSmCurrent ? QBrush(QColor(255, 210, 0)) : Qt::NoBrush);
    p.drawPath(arrow);
  }
  p.restore();
}

}  // namespace

// ---------------------------------------------------------------------------
// TSearchForm

TSearchForm::TSearchForm(QWidget* parent)
    : QDialog(parent), history_(std::make_unique<InputHistory>(kSearchSection)) {
  setObjectName("SearchForm");
  setWindowTitle("Search");
  setModal(true);
  edit_ = new QComboBox(this);
  edit_->setEditable(true);
  // AddHistory decides what joins the list; without this, pressing Enter would make the combo box
  // insert the text itself.
  edit_->setInsertPolicy(QComboBox::NoInsert);
  edit_->setCompleter(nullptr);  // the history in the drop-down only, nothing completed inline
  edit_->setObjectName("SearchWordEdit");
  next_ = new QPushButton("&Next", this);
  next_->setDefault(true);
  auto* cancel = new QPushButton("&Cancel", this);
  auto* box = new QGroupBox("Search Direction", this);
  auto* up = new QRadioButton("Up", box);
  auto* down = new QRadioButton("Down", box);
  down->setChecked(true);
  dir_ = new QButtonGroup(this);
  // Down() compares the checked id with 1, so these ids carry the meaning of the buttons.
  dir_->addButton(up, 0);
  dir_->addButton(down, 1);
  auto* dirs = new QHBoxLayout(box);
  dirs->addWidget(up);
  dirs->addWidget(down);
  matchType_ = new QCheckBox("Check Letter Type", this);
  memory_ = new QCheckBox("Hexa Code", this);

  auto* grid = new QGridLayout(this);
  grid->addWidget(edit_, 0, 0, 1, 3);
  grid->addWidget(next_, 0, 3);
  grid->addWidget(box, 1, 0);
  grid->addWidget(matchType_, 1, 1);
  grid->addWidget(memory_, 1, 2);
  grid->addWidget(cancel, 1, 3);
  resize(415, 82);

  // textEdited reports the user's typing but not setEditText, so clearing the field in FormShow or
  // restoring it in AddHistory does not enable Next.
  connect(edit_->lineEdit(), &QLineEdit::textEdited, this, [this] { next_->setEnabled(true); });
  connect(next_, &QPushButton::clicked, this, &TSearchForm::NextBtnClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // clicked is sent for user actions, not for setChecked. Code that presets the box must therefore
  // rely on FormShow to adjust the other option.
  connect(memory_, &QCheckBox::clicked, this,
          [this] { matchType_->setEnabled(!memory_->isChecked()); });
}

// Defined here because the header only forward-declares InputHistory, and the unique_ptr needs the
// complete type to delete it.
TSearchForm::~TSearchForm() = default;

void TSearchForm::SetLetterTypeEnabled(bool enabled) {
  matchType_->setEnabled(enabled);
}

void TSearchForm::SetHexaCodeEnabled(bool enabled) {
  memory_->setEnabled(enabled);
}

// The callback is held just for the duration of the run. The RunModal path shows no window, so
// showEvent does not happen and FormShow is called by hand; its result stays Rejected.
int TSearchForm::Execute(Callback callback) {
  callback_ = std::move(callback);
  int result = QDialog::Rejected;
  if (RunModal) {
    FormShow();
    RunModal(*this);
  } else {
    result = exec();
  }
  // Drops whatever the callback captured, so that a later NextBtnClick cannot call into a search
  // that has ended.
  callback_ = nullptr;
  return result;
}

void TSearchForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

// Prepares a fresh search at each showing. The field is cleared after the list is filled, because
// adding the first item to an empty combo box makes it current and puts its text in the field.
void TSearchForm::FormShow() {
  next_->setEnabled(false);
  ShowHistory();
  edit_->setEditText("");
  edit_->setFocus();
  // Callers set the two options independently before Execute. A checked but disabled "Hexa Code"
  // box, as the source window may find it, must not block the letter type option.
  if (memory_->isChecked() && memory_->isEnabled()) matchType_->setEnabled(false);
}

// Gives the text in Windows-1252, one byte per character, for searching. The history keeps the
// UTF-8 form instead, which NextBtnClick reads from the field directly.
std::string TSearchForm::SearchText() const {
  return common::Utf8ToCp1252(edit_->currentText().toStdString(), nullptr, '?');
}

bool TSearchForm::Down() const {
  return dir_->checkedId() == 1;
}

bool TSearchForm::LetterType() const {
  return matchType_->isChecked();
}

bool TSearchForm::HexaCode() const {
  return memory_->isChecked();
}

// The leading :: is required: inside the class the member name hides the free function that does
// the parsing.
bool TSearchForm::GetSearchWords(size_t capacity, SearchPattern& pattern) const {
  return ::GetSearchWords(SearchText(), HexaCode(), LetterType(), capacity, pattern);
}

// Adapts the SearchPattern result to the dump window's interface. The outputs are filled even when
// the return value is false, so callers must check it.
bool TSearchForm::GetSearchWords(std::vector<uint8_t>& pattern, size_t capacity, bool& exact) {
  SearchPattern p;
  const bool valid = GetSearchWords(capacity, p);
  pattern = std::move(p.bytes);
  // Cuts the buffer to the pattern's real length: 8 bytes with length 3 become 3. Taking the
  // minimum keeps resize from padding with zeros if the length exceeds the buffer.
  pattern.resize(std::min(pattern.size(), p.length));
  exact = p.exact;
  return valid;
}

// Runs one search and leaves the dialog open. The text joins the history before the callback runs,
// so a search without a match is remembered too.
void TSearchForm::NextBtnClick() {
  const std::string text = edit_->currentText().toStdString();
  if (text.empty()) return;
  AddHistory(text);
  if (callback_) callback_(*this);
}

void TSearchForm::AddHistory(const std::string& text) {
  // Only the source window's searches are remembered.
  if (memory_->isEnabled() || memory_->isChecked()) return;
  history_->AddHistory(text);
  // ShowHistory empties the combo box together with its field, so the typed text is saved here and
  // put back for the next press.
  const QString shown = edit_->currentText();
  ShowHistory();
  edit_->setEditText(shown);
}

void TSearchForm::LoadHistory(const IniFile* file) {
  history_->LoadHistory(file);
  ShowHistory();
}

void TSearchForm::SaveHistory(IniFile& file) const {
  history_->SaveHistory(file);
}

void TSearchForm::ShowHistory() {
  // Refilling the list is not a choice by the user, so the combo box sends no change signals
  // meanwhile.
  const QSignalBlocker block(edit_);
  edit_->clear();
  for (const std::string& item : history_->Items()) edit_->addItem(QString::fromStdString(item));
}

// ---------------------------------------------------------------------------
// TSourceForm

TSourceForm::TSourceForm(Prompts& prompts, QWidget* parent)
    : TProjectWindow(kWtSource, "Source", parent),
      prompts_(prompts),
      lines_(nullptr,
             [](uint16_t segment, uint16_t offset) {
               // The global list is looked up at each call, so it may be created, replaced or
               // removed after this window exists. Without one, lines count as having no
               // breakpoint. The header declares lines_ before view_, which is needed since view_
               // is built on it.
               return DebuggerBreakList ? DebuggerBreakList->GetLAddressState(segment, offset)
                                        : kStateNone;
             }),
      view_(lines_) {
  setObjectName("SourceForm");
  tabs_ = new QTabBar(this);
  tabs_->setObjectName("TabControl1");
  tabs_->setExpanding(false);
  tabs_->setDocumentMode(true);
  edit_ = new FreeEdit(this);
  edit_->setObjectName("FreeEdit1");
  edit_->SetScrollBars(true, true);
  edit_->SetChangeFocus(false);  // the bars stay, so the page never shrinks under them
  edit_->SetOwnerControlsBar(FreeEdit::sbVertical, true);
  edit_->SetOwnerControlsBar(FreeEdit::sbHorizontal, true);
  // The viewport receives the mouse presses, while focus changes arrive at the edit itself;
  // eventFilter handles both and tells them apart by the watched object.
  edit_->viewport()->installEventFilter(this);
  edit_->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tabs_);
  layout->addWidget(edit_, 1);

  edit_->OnPaint = [this](QPainter& p) { Paint(p); };
  edit_->OnKeyDown = [this](QKeyEvent* e) { KeyDown(e); };
  edit_->OnScrollEvent = [this](FreeEdit::TScrollBarKind bar, int code, int position) {
    ScrollEvent(bar, code, position);
  };
  connect(tabs_, &QTabBar::currentChanged, this, &TSourceForm::TabChanged);

  // Must exist before the first AddAction with a key, which registers the action here.
  shortcuts_ = new LocalShortcuts(this);
  shortcuts_->InstallOn(edit_);
  popup_ = new QMenu(this);
  AddAction(popup_, "&Jump", {}, [this] { JumpClick(); });
  AddAction(popup_, "&Search", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SearchClick(); });
  popup_->addSeparator();
  // Builds a handler that looks at RunCommand when triggered, so the main window may set it after
  // construction. The name is captured as a bare pointer, which is sound for string literals.
  auto trigger = [this](const char* name) {
    return [this, name] {
      if (RunCommand) RunCommand(name);
    };
  };
  AddAction(popup_, "&Run", QKeySequence(Qt::Key_F9), trigger("Run1"));
  AddAction(popup_, "&Step", QKeySequence(Qt::Key_F8), trigger("Step1"));
  AddAction(popup_, "&Trace", QKeySequence(Qt::Key_F7), trigger("Trace1"));
  AddAction(popup_, "&Here", QKeySequence(Qt::Key_F4), [this] { HereClick(); });
  // Raises the shared flag and returns at once, without waiting for the run to end.
  AddAction(popup_, "&Abort", QKeySequence(Qt::Key_Escape), [] { AbortRequested = 1; });
  popup_->addSeparator();
  AddAction(popup_, corvium::text::kAddBreakpoint, QKeySequence(Qt::CTRL | Qt::Key_F2),
            [this] { AddBreakClick(); });
  AddAction(popup_, corvium::text::kDeleteBreakpoint, {}, [this] { DeleteBreakClick(); });
  AddAction(popup_, corvium::text::kToggleBreakpoint, QKeySequence(Qt::Key_F2),
            [this] { ToggleBreakClick(); });
  popup_->addSeparator();
  AddAction(popup_, corvium::text::kLocalVariable, {}, [this] { LocalVarClick(); });
  // Has to follow the last AddAction: UpdateActions dereferences the action of each caption in its
  // table without a null test.
  UpdateActions();
}

TSourceForm::~TSourceForm() = default;

// Creates an action owned by this window and files it under its caption, ampersand included. That
// exact string is the key for Action and UpdateActions, so a changed caption must change there
// too.
QAction* TSourceForm::AddAction(QMenu* menu, const char* text, const QKeySequence& key,
                                std::function<void()> handler) {
  auto* a = new QAction(text, this);
  if (!key.isEmpty()) {
    a->setShortcut(key);
    shortcuts_->Add(a);  // the keys work while the text has the focus
  }
  connect(a, &QAction::triggered, this, std::move(handler));
  menu->addAction(a);
  actions_[text] = a;
  return a;
}

QAction* TSourceForm::Action(const std::string& text) const {
  auto it = actions_.find(text);
  return it == actions_.end() ? nullptr : it->second;
}

void TSourceForm::CreateNewPage(const std::string& fileName,
                                const std::vector<std::string>& texts) {
  // A page the view refuses gets no tab either, which keeps tab and page indexes equal.
  if (!view_.CreateNewPage(fileName, &texts)) return;
  {
    // Adding the first tab or selecting one emits currentChanged, which would run TabChanged in
    // the middle of the update; FormResize below does that work once.
    const QSignalBlocker block(tabs_);
    tabs_->addTab(QString::fromStdString(fileName));
    tabs_->setCurrentIndex(view_.CurrentIndex());
  }
  FormResize();
  edit_->setFocus();
}

void TSourceForm::ClearPages() {
  view_.ClearPages();
  // Removing tabs one by one changes the current tab, and unblocked signals would make TabChanged
  // select pages that the view has just dropped.
  const QSignalBlocker block(tabs_);
  while (tabs_->count()) tabs_->removeTab(0);
  Repaint();
}

void TSourceForm::TabChanged(int index) {
  if (syncingTabs_) return;
  view_.SelectPage(index);
  FormResize();
}

// Brings the line of an address into view and returns false, changing neither tab nor bars, when
// the view finds no page for it.
bool TSourceForm::DispTargetAddress(uint16_t segment, uint16_t offset) {
  lines_.SetTables(DebuggerSymbols);
  const int page = view_.DispTargetAddress(segment, offset);
  if (page < 0) return false;
  if (tabs_->currentIndex() != page) {
    // The view has already selected and positioned the page. The flag makes TabChanged ignore this
    // change, while other listeners of the tab bar still receive the signal.
    syncingTabs_ = true;
    tabs_->setCurrentIndex(page);
    syncingTabs_ = false;
  }
  SetViewerScrollbar();
  Repaint();
  return true;
}

void TSourceForm::PC_OptimizeView() {
  lines_.SetTables(DebuggerSymbols);
  // A false result leaves tab and scroll bars as they are, but the repaint below still happens,
  // because the current-instruction mark follows the registers.
  if (view_.PC_OptimizeView(Reg("CS"), Reg("IP"))) {
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(view_.CurrentIndex());
    SetViewerScrollbar();
  }
  Repaint();
}

void TSourceForm::ViewSourceAt(uint16_t segment, uint16_t offset) {
  const SymbolTables* t = DebuggerSymbols;
  // An address that begins no line is still accepted if a symbol names it, provided it lies in a
  // code area. Without symbol tables the warning appears.
  if (t && t->IsInCodeArea(segment, offset) &&
      (t->IsExistLineNumber(segment, offset) || !t->GetSymbolName(segment, offset).empty())) {
    DispTargetAddress(segment, offset);
    FormResize();
    return;
  }
  prompts_.Warning(kNoSourceLineText);
}

void TSourceForm::SetSourceLineState(uint16_t segment, uint16_t offset, int state) {
  if (view_.SetSourceLineState(segment, offset, state) >= 0) Repaint();
}

bool TSourceForm::GetSouceAddr(uint16_t& segment, uint16_t& offset) const {
  return view_.GetSouceAddr(segment, offset);
}

// Recomputes everything that depends on font, size, settings or tables. Both metrics are at least
// 1 because they are divisors here and elsewhere. Partial rows do not count: a viewport of 305
// pixels with 16 pixel lines holds 19 rows.
void TSourceForm::FormResize() {
  const QFontMetrics m(edit_->font());
  lineHeight_ = std::max(m.height(), 1);
  charWidth_ = std::max(m.horizontalAdvance('A'), 1);
  view_.TabColumns = ProjectSettings.TABCOLUMNS;
  lines_.SetTables(DebuggerSymbols);
  view_.SetPageLines(edit_->viewport()->height() / lineHeight_);
  SetViewerScrollbar();
  UpdateActions();
  Repaint();
}

void TSourceForm::resizeEvent(QResizeEvent* e) {
  TProjectWindow::resizeEvent(e);
  FormResize();
}

void TSourceForm::showEvent(QShowEvent* e) {
  TProjectWindow::showEvent(e);
  FormResize();
}

void TSourceForm::SetViewerScrollbar() {
  const SourceView::Page* page = view_.Current();
  QScrollBar* v = edit_->Bar(FreeEdit::sbVertical);
  QScrollBar* h = edit_->Bar(FreeEdit::sbHorizontal);
  // The bars are being set from the view; their change signals would otherwise report the same
  // position back as a scroll.
  const QSignalBlocker bv(v), bh(h);
  if (!page) {
    v->setRange(0, 0);
    h->setRange(0, 0);
    return;
  }
  // The value is the top line's index, so 100 lines give the range 0 to 99 and the last line can
  // reach the top. A page of 20 rows steps by 19, keeping one row in sight.
  v->setRange(0, std::max(page->LineCount() - 1, 0));
  v->setPageStep(std::max(view_.PageLines() - 1, 1));
  v->setValue(page->TopLine);
  h->setRange(0, 256);
  h->setPageStep(std::max(width() / charWidth_, 1));
  h->setValue(page->PageHScroll);
}

void TSourceForm::Repaint() {
  edit_->viewport()->update();
}

void TSourceForm::Paint(QPainter& p) {
  const QRect area = edit_->viewport()->rect();
  p.fillRect(area, edit_->palette().color(QPalette::Base));
  const SourceView::Page* page = view_.Current();
  if (!page) return;
  const QFontMetrics m(edit_->font());
  const uint16_t cs = Reg("CS"), ip = Reg("IP");
  const int cursor = page->PageCursor;
  const int textX = kMarkColumn;
  const int numberWidth = 4 * charWidth_;
  for (int r = 0; r < view_.PageLines(); ++r) {
    const int y = r * lineHeight_;
    // Rows below the end of the file stay blank.
    if (!view_.RowInFile(r)) continue;
    const int size = std::min(std::max(lineHeight_, kMarkSize), kMarkSize + 2);
    // The breakpoint mark goes first so that the arrow, drawn at the same place, lies over it when
    // both fall on one row.
    const int breakMark = view_.BreakMarkOf(r);
    if (breakMark != kSmNone) DrawMark(p, breakMark, 1, y, size);
    const int current = view_.CurrentMarkOf(r, cs, ip);
    if (current != kSmNone) DrawMark(p, current, 1, y, size);
    char number[16];
    std::snprintf(number, sizeof number, "%.4d ", view_.LineOfRow(r) + 1);
    p.setPen(edit_->palette().color(QPalette::Text));
    const QString rowText = PcText(view_.RowTexts()[r]);
    // The number and the text each at their column, so that the cursor's
    // highlighted text lies over the text in any font.
    p.drawText(textX, y + m.ascent(), QString::fromLatin1(number));
    p.drawText(textX + 5 * charWidth_, y + m.ascent(), rowText);
    // The separator falls in the middle of the fifth column. With 8 pixel characters it is at 18 +
    // 32 + 4 = 54, and the text starts at 58.
    const int bar = textX + numberWidth + charWidth_ / 2;
    p.setPen(edit_->palette().color(QPalette::Mid));
    p.drawLine(bar, y, bar, y + lineHeight_ - 1);
    // Strikes the number through in red, showing that the line has no address and so cannot take a
    // breakpoint.
    if (!view_.Objects()[r].HasAddress) {
      p.setPen(QPen(Qt::red));
      const int mid = y + lineHeight_ / 2;
      p.drawLine(textX, mid, textX + numberWidth, mid);
    }
    if (r == cursor) {
      const int x = textX + 5 * charWidth_;
      // Covers the text drawn above but not the number or marks, then writes the same text again
      // in the highlight colour.
      p.fillRect(QRect(x, y, area.width() - x, lineHeight_),
                 edit_->palette().color(QPalette::Highlight));
      p.setPen(edit_->palette().color(QPalette::HighlightedText));
      p.drawText(x, y + m.ascent(), rowText);
    }
  }
}

QImage TSourceForm::Render() {
  QImage image(edit_->viewport()->size(), QImage::Format_RGB32);
  QPainter p(&image);
  // A painter on an image starts with a default font, while Paint places rows by metrics measured
  // from the edit's font.
  p.setFont(edit_->font());
  Paint(p);
  return image;
}

void TSourceForm::KeyDown(QKeyEvent* e) {
  static const std::pair<int, SourceView::Key> kKeys[] = {
      {Qt::Key_PageUp, SourceView::kPageUp}, {Qt::Key_PageDown, SourceView::kPageDown},
      {Qt::Key_Up, SourceView::kUp},         {Qt::Key_Down, SourceView::kDown},
      {Qt::Key_Left, SourceView::kLeft},     {Qt::Key_Right, SourceView::kRight},
  };
  for (const auto& [key, k] : kKeys) {
    if (e->key() != key) continue;
    lines_.SetTables(DebuggerSymbols);
    view_.KeyDown(k);
    SetViewerScrollbar();
    UpdateActions();
    Repaint();
    return;
  }
}

void TSourceForm::ScrollEvent(int bar, int code, int position) {
  lines_.SetTables(DebuggerSymbols);
  view_.ScrollEvent(bar == FreeEdit::sbVertical, code, position);
  // While the thumb is being dragged the bar belongs to the user; setting its value from the view
  // would pull it from under the mouse.
  if (code != FreeEdit::kFeThumbTrack) SetViewerScrollbar();
  UpdateActions();
  Repaint();
}

bool TSourceForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == edit_->viewport() && e->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(e);
    if ((m->button() == Qt::LeftButton || m->button() == Qt::RightButton) && view_.Current()) {
      // A press makes this the active window, whichever one was before (the
      // press does not reach the frame): the popup's Step and Trace then go
      // by source lines, as they do from the window's own keys.
      if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
        if (QMdiArea* area = frame->mdiArea()) area->setActiveSubWindow(frame);
      view_.MouseDown((static_cast<int>(m->position().y()) - 1) / lineHeight_);
      UpdateActions();
      Repaint();
      edit_->setFocus(Qt::MouseFocusReason);
      // The press has already moved the cursor, so the popup's commands act on the line that was
      // clicked. popup() returns without waiting for a choice.
      if (m->button() == Qt::RightButton) PreparePopup()->popup(m->globalPosition().toPoint());
      return true;
    }
  }
  if (watched == edit_ && e->type() == QEvent::FocusOut) {
    // A popup of this window keeps the cursor: its commands act on it.
    if (static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason) {
      // Unlike the mouse press, this event is not consumed: it goes on to the base filter below.
      view_.DropCursor();
      UpdateActions();
      Repaint();
    }
  }
  return TProjectWindow::eventFilter(watched, e);
}

// Must run after a change of cursor, page or run state, since the enabled flags are computed from
// these and do not follow by themselves. Without LocalVars the judgement stays false.
void TSourceForm::UpdateActions() {
  bool judge = false;
  if (LocalVars) judge = LocalVars->LocalVarJudge(0);
  const SourcePopupState s = view_.PopupState(IsRunning != 0, judge);
  const std::pair<const char*, bool> states[] = {
      {"&Jump", s.Jump},
      {"&Search", s.Search},
      {"&Run", s.Run},
      {"&Step", s.Step},
      {"&Trace", s.Trace},
      {"&Here", s.Here},
      {"&Abort", s.Abort},
      {corvium::text::kAddBreakpoint, s.Add},
      {corvium::text::kDeleteBreakpoint, s.Delete},
      {corvium::text::kToggleBreakpoint, s.Toggle},
      {corvium::text::kLocalVariable, s.LocalVariable},
  };
  for (const auto& [text, enabled] : states) Action(text)->setEnabled(enabled);
}

QMenu* TSourceForm::PreparePopup() {
  // Run state and breakpoints can change with no event reaching this window, so the flags are
  // refreshed just before the menu is used.
  UpdateActions();
  return popup_;
}

void TSourceForm::JumpClick() {
  SourceView::Page* page = view_.Current();
  if (!page) return;
  AddressAsker* asker = asker_;
  if (!asker) return;
  char prompt[64];
  std::snprintf(prompt, sizeof prompt, kJumpPromptFormat, page->TopLine + 1);
  int32_t number = 0;
  if (!asker->GetInputInt({kJumpCaption, prompt, ""}, number, kIllegalLineposText)) return;
  // Takes the number as typed, counted from 1: entering 24 puts the cursor on line index 23. A
  // refused number leaves the view where it was.
  if (!view_.Jump(number)) {
    prompts_.Error(kIllegalLineNumberText);
    return;
  }
  SetViewerScrollbar();
  UpdateActions();
  Repaint();
}

void TSourceForm::SearchClick() {
  TSearchForm* dialog = SearchDialog;
  if (!dialog || !view_.Current()) return;
  // The dump window shares this dialog and sets the options its own way, so they are set again
  // before each run. Disabling "Hexa Code" is also one of the conditions for AddHistory to
  // remember the text.
  dialog->SetLetterTypeEnabled(true);
  dialog->SetHexaCodeEnabled(false);
  dialog->Execute([this](TSearchForm& d) { FindDialog1Find(d); });
}

void TSourceForm::FindDialog1Find(TSearchForm& dialog) {
  // Runs once per Next and reads the dialog anew, so text, direction and letter type may change
  // between presses.
  const std::string text = dialog.SearchText();
  if (text.empty()) return;
  if (!view_.Search(text, dialog.LetterType(), dialog.Down())) {
    prompts_.Error(corvium::text::kNoMatchWords);
    return;
  }
  SetViewerScrollbar();
  UpdateActions();
  Repaint();
}

void TSourceForm::HereClick() {
  uint16_t segment = 0, offset = 0;
  if (IsRunning || !view_.GetSouceAddr(segment, offset) || !RunToHere) return;
  RunToHere(segment, offset);
}

// A breakpoint command on the cursor line's address, then every window refreshed.
void TSourceForm::AtCursorLine(
    const std::function<void(BreakPointList&, uint16_t, uint16_t)>& command) {
  uint16_t segment = 0, offset = 0;
  // Without a breakpoint list, or when the cursor gives no address, the command is not called and
  // nothing is refreshed. Past this point the refresh follows even if the command reports an
  // error.
  if (!DebuggerBreakList || !view_.GetSouceAddr(segment, offset)) return;
  command(*DebuggerBreakList, segment, offset);
  if (RefreshAllWindows)
    RefreshAllWindows();
  else
    FormResize();
}

void TSourceForm::AddBreakClick() {
  AtCursorLine([this](BreakPointList& list, uint16_t segment, uint16_t offset) {
    list.AddBreakPoint(segment, offset, view_.BreakComment(), kBkProgram, true, true);
  });
}

void TSourceForm::DeleteBreakClick() {
  AtCursorLine([this](BreakPointList& list, uint16_t segment, uint16_t offset) {
    if (!list.DeleteBreakPoint(segment, offset, kBkProgram)) prompts_.Error(kNoBreakpointText);
  });
}

void TSourceForm::ToggleBreakClick() {
  AtCursorLine([](BreakPointList& list, uint16_t segment, uint16_t offset) {
    list.ToggleBreakPoint(segment, offset, kBkProgram);
  });
}

void TSourceForm::LocalVarClick() {
  uint16_t segment = 0, offset = 0;
  // The cursor's line, not CS:IP, chooses the function whose locals are offered, so a function can
  // be picked before the program has reached it.
  if (!view_.GetSouceAddr(segment, offset)) return;
  if (LocalVars) LocalVars->LocalVarToWatch(segment, offset);
}
