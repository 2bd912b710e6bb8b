/*
 * Shows memory as lines of 16 bytes and lets the user move through it, type hex digits, search,
 * jump and set memory breakpoints. DumpModel holds the position, cursor and selection; FreeEdit
 * supplies the drawing area, scroll bars and raw events. Keys, mouse and scroll bars are turned
 * into model calls, followed by a repaint that reads everything back from the model. The view owns
 * the page size, which it works out from font and height and must hand to the model before lines
 * are drawn. Jump, search, status and breakpoints go through replaceable hooks and do nothing
 * while their hook is unset.
 */
#include "ui/dumpview.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstdio>

#include "core/shared_state.h"
#include "emulator/texts.h"
#include "machine/memif_memory.h"
#include "machine/shell_debugger.h"
#include "ui/freeedit.h"

TMemStatForm::TMemStatForm(QWidget* parent) : QDialog(parent) {
  setObjectName("MemStatForm");
  setWindowTitle("Status");
  auto* group = new QGroupBox("Memory Propaties", this);
  auto* grid = new QGridLayout(group);
  const auto label = [group](const char* text) { return new QLabel(text, group); };
  LA = label("");
  PA = label("");
  CS = label("");
  CSOFS = label("");
  BANKSTAT = label("");
  EMSSTAT = label("");
  // The rows as the form shows them: addresses, chip select and offset, a
  // line, then the bank and the EMS frame.
  grid->addWidget(label("Logical Address "), 0, 0, 1, 2);
  grid->addWidget(LA, 0, 2, 1, 2);
  grid->addWidget(label(corvium::text::kPhysicalAddress), 1, 0, 1, 2);
  grid->addWidget(PA, 1, 2, 1, 2);
  grid->addWidget(label("Chip CS = "), 2, 0);
  grid->addWidget(CS, 2, 1);
  grid->addWidget(label("Offset = "), 2, 2);
  grid->addWidget(CSOFS, 2, 3);
  auto* bevel = new QFrame(group);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  grid->addWidget(bevel, 3, 0, 1, 4);
  grid->addWidget(label("BANK Status"), 4, 0, 1, 2);
  grid->addWidget(BANKSTAT, 4, 2, 1, 2);
  grid->addWidget(label("EMS Frame Status"), 5, 0, 1, 2);
  grid->addWidget(EMSSTAT, 5, 2, 1, 2);
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  // done(1) gives the same result code as QDialog::Accepted.
  connect(ok, &QPushButton::clicked, this, [this] { done(1); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  setMinimumSize(289, 156);
}

void TMemStatForm::Fill(const MemStatTexts& t) {
  LA->setText(QString::fromStdString(t.LA));
  PA->setText(QString::fromStdString(t.PA));
  CS->setText(QString::fromStdString(t.CS));
  CSOFS->setText(QString::fromStdString(t.CSOFS));
  BANKSTAT->setText(QString::fromStdString(t.BANKSTAT));
  EMSSTAT->setText(QString::fromStdString(t.EMSSTAT));
}

// ---------------------------------------------------------------------------

TDumpView::TDumpView(Prompts& prompts, DebugMemory& memory, QWidget* parent)
    : TProjectWindow(kWtDump, "DumpView", parent), prompts_(prompts), model_(memory) {
  setObjectName("DumpView");
  edit_ = new FreeEdit(this);
  edit_->SetScrollBars(true, true);
  edit_->SetChangeFocus(false);  // the bars stay: no line hides under one
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(edit_);
  edit_->OnPaint = [this](QPainter& p) { Paint(p); };
  edit_->OnKeyDown = [this](QKeyEvent* e) { KeyDown(e); };
  // The scroll position is dropped: the bars serve as buttons that send step and page commands,
  // not as a place in memory.
  edit_->OnScrollEvent = [this](FreeEdit::TScrollBarKind bar, int code, int) {
    ScrollEvent(bar, code);
  };
  // Dragging over the bar below, or out above, scrolls with the drag.
  edit_->OnCsrOnHScroll = [this] {
    if (model_.Dragging) Navigate(DumpKey::kDown);
  };
  edit_->OnDragBeyond = [this](bool below) {
    if (model_.Dragging) Navigate(below ? DumpKey::kDown : DumpKey::kUp);
  };
  // Mouse events are delivered to the viewport, while focus and keys belong to the edit itself, so
  // each needs its own filter.
  edit_->viewport()->installEventFilter(this);
  edit_->installEventFilter(this);  // focus in and out redraw the cursor
  edit_->viewport()->setMouseTracking(false);

  popup_ = new QMenu(this);
  const auto add = [this](const char* text, std::function<void()> f) {
    QAction* a = popup_->addAction(text);
    connect(a, &QAction::triggered, this, [f = std::move(f)] { f(); });
    // The key is the menu text with its ampersand, so Action("&Jump") finds the item and
    // Action("Jump") gives null.
    actions_[text] = a;
  };
  add("&Jump", [this] { Jump1Click(); });
  popup_->addSeparator();
  add("&Search", [this] { Search1Click(); });
  popup_->addSeparator();
  add("Set Memory &Read Breakpoint", [this] { SetMemoryBreak(false); });
  add("Set Memory &Write Breakpoint", [this] { SetMemoryBreak(true); });
  popup_->addSeparator();
  add("&Propaties", [this] { Propaties1Click(); });
  // The form lives on the stack of Propaties1Click, so a replacement must be done with it when it
  // returns.
  ShowStatus = [](TMemStatForm& f) { f.exec(); };
}

QAction* TDumpView::Action(const std::string& text) const {
  auto it = actions_.find(text);
  return it == actions_.end() ? nullptr : it->second;
}

int TDumpView::CharWidth() const {
  return QFontMetrics(edit_->font()).horizontalAdvance('A');
}
int TDumpView::LineHeight() const {
  return QFontMetrics(edit_->font()).height();
}

void TDumpView::ViewDumpAt(uint16_t segment, uint16_t offset) {
  model_.ViewDumpAt(segment, offset);
  RefreshDumpWindow();
}

void TDumpView::RefreshDumpWindow() {
  edit_->viewport()->update();
}

// Brings font, page size and cursor into step with the window. Besides resizeEvent, Paint calls it
// when the line count has changed, so it can run without a resize event of its own.
void TDumpView::FormResize() {
  // The dump lines need a fixed pitch whatever font the project chose.
  QFont f = font();
  if (!QFontInfo(f).fixedPitch()) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pointSize() is -1 for a font sized in pixels; the system font then keeps its own size.
    fixed.setPointSize(f.pointSize() > 0 ? f.pointSize() : fixed.pointSize());
    f = fixed;
  }
  if (edit_->font() != f) edit_->setFont(f);
  model_.PageLines = Lines();
  // The cursor goes back to the first byte shown, since a smaller page could leave it below the
  // last line.
  model_.EditOffset = model_.TopOffset;
  RefreshDumpWindow();
}

// The whole lines the drawing area holds now: a maximised or restored
// frame has its new size before every resize event has reached the view.
int TDumpView::Lines() const {
  // The division drops a partly visible line: 400 pixels at 18 a line give 22, capped at
  // kDumpMaxLines. A window lower than one line still gives 1, so there is a line to draw.
  return std::clamp(edit_->viewport()->height() / std::max(1, LineHeight()), 1, kDumpMaxLines);
}

void TDumpView::resizeEvent(QResizeEvent* e) {
  TProjectWindow::resizeEvent(e);
  FormResize();
}

void TDumpView::Paint(QPainter& p) {
  // This comes before the cell sizes are read, because FormResize may change the font as well as
  // the page size.
  if (model_.PageLines != Lines()) FormResize();
  const int w = CharWidth(), h = LineHeight();
  const QPalette pal = edit_->palette();
  const QColor aqua(0, 255, 255), teal(0, 128, 128);
  p.setFont(edit_->font());
  const int width = edit_->viewport()->width();
  const int ascent = QFontMetrics(edit_->font()).ascent();
  for (int line = 0; line < model_.PageLines; ++line) {
    const int y = line * h + 1;
    p.fillRect(0, y, width - 1, h, pal.color(QPalette::Base));
    const std::string text = model_.LineText(line);
    const auto marks = model_.LineMarks(line);
    // The address and byte columns, cell by cell on their attribute.
    const int charStart = std::max(0, kDumpCharColumn - model_.HScroll);
    for (int c = 0; c < std::min<int>(charStart, static_cast<int>(text.size())); ++c) {
      const QRect cell(4 + c * w, y, w, h);
      // marks is indexed by the same scrolled column as text and must cover the cells drawn here.
      if (marks[c]) p.fillRect(cell, aqua);
      p.setPen(pal.color(QPalette::Text));
      p.drawText(4 + c * w, y + ascent, QString(QChar(text[c])));
    }
    // The character column: a double-byte character is drawn centred in
    // its two cells, since CJK glyphs need not be two ASCII advances wide.
    const std::string full = Make1Dump(model_.Memory(), model_.DumpSegment,
                                       static_cast<uint16_t>(model_.TopOffset + 16 * line));
    const auto cells = DumpCharCells(full.substr(kDumpCharColumn));
    for (size_t i = 0; i < cells.size(); ++i) {
      const int col = kDumpCharColumn + static_cast<int>(i) - model_.HScroll;
      // The scroll is applied here instead. A wide character whose first cell is off the left edge
      // is left out whole.
      if (col < 0 || cells[i].text.empty()) continue;
      const QString s = QString::fromStdString(cells[i].text);
      const int cellWidth = cells[i].wide ? 2 * w : w;
      const int advance = QFontMetrics(edit_->font()).horizontalAdvance(s);
      p.setPen(pal.color(QPalette::Text));
      // With 8-pixel cells, a wide glyph 13 pixels across has 16 - 13 = 3 to spare and starts 1
      // pixel in.
      p.drawText(4 + col * w + (cellWidth - advance) / 2, y + ascent, s);
    }
    // The cursor: its two digits on teal inside the selection, else on the
    // highlight (focused) or the inactive highlight colour.
    if (line == model_.GetDumpEditingLine() && model_.CursorColumn() >= 0) {
      const int col = model_.CursorColumn();
      const QRect r(4 + col * w, y, 2 * w, h);
      const QColor back = model_.CursorInSelection() ? teal
                          : edit_->hasFocus() ? pal.color(QPalette::Active, QPalette::Highlight)
                                              : pal.color(QPalette::Inactive, QPalette::Highlight);
      p.fillRect(r, back);
      p.setPen(pal.color(QPalette::HighlightedText));
      p.drawText(4 + col * w, y + ascent,
                 QString::fromStdString(text.substr(static_cast<size_t>(col), 2)));
    }
  }
}

bool TDumpView::eventFilter(QObject* watched, QEvent* e) {
  // There is no return here: the focus event goes on to the base filter below, since the edit is
  // not its own viewport.
  if (watched == edit_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut))
    RefreshDumpWindow();
  if (watched != edit_->viewport()) return TProjectWindow::eventFilter(watched, e);
  const auto t = e->type();
  if (t != QEvent::MouseButtonPress && t != QEvent::MouseMove && t != QEvent::MouseButtonRelease)
    return TProjectWindow::eventFilter(watched, e);
  auto* m = static_cast<QMouseEvent*>(e);
  const QPoint pos = m->position().toPoint();
  bool inHex = false;
  const int at = model_.GetDumpAtPos(pos.x(), pos.y(), CharWidth(), LineHeight(), inHex);
  if (t == QEvent::MouseButtonPress && m->button() == Qt::RightButton) {
    // The cursor does not move to the clicked byte: the popup's breakpoint and status commands act
    // on EditOffset as it was before the click. Returning true keeps this press from FreeEdit.
    model_.NewByte = true;
    popup_->popup(m->globalPosition().toPoint());
    return true;
  }
  if (t == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) {
    edit_->setFocus(Qt::MouseFocusReason);
    model_.LeftDown(at, inHex);
  } else if (t == QEvent::MouseMove) {
    // Mouse tracking is off, so moves arrive only while a button is held.
    model_.MouseMove(at);
  } else if (t == QEvent::MouseButtonRelease && m->button() == Qt::LeftButton) {
    model_.Release();
  } else {
    return false;
  }
  RefreshDumpWindow();
  return false;  // FreeEdit still sees the drag beyond its edges
}

void TDumpView::Navigate(DumpKey key) {
  model_.Key(key);
  RefreshDumpWindow();
}

// Cursor keys are handled before the modifier test, so Ctrl+Left and Ctrl+Right reach the model as
// commands of their own. What remains is S for search and the hex digits; other keys are ignored.
void TDumpView::KeyDown(QKeyEvent* e) {
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  // With Ctrl or Alt held, a letter or digit is a shortcut: it edits nothing.
  const bool shortcut = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  switch (e->key()) {
    case Qt::Key_PageUp: return Navigate(DumpKey::kPageUp);
    case Qt::Key_PageDown: return Navigate(DumpKey::kPageDown);
    case Qt::Key_Left: return Navigate(ctrl ? DumpKey::kCtrlLeft : DumpKey::kLeft);
    case Qt::Key_Right: return Navigate(ctrl ? DumpKey::kCtrlRight : DumpKey::kRight);
    case Qt::Key_Up: return Navigate(DumpKey::kUp);
    case Qt::Key_Down: return Navigate(DumpKey::kDown);
    default: break;
  }
  if (shortcut) return;
  if (e->key() == Qt::Key_S) return Search1Click();
  const int k = e->key();
  int digit = -1;
  if (k >= Qt::Key_0 && k <= Qt::Key_9) digit = k - Qt::Key_0;
  // Qt's letter codes are the same with and without Shift, so "f" and "F" both give 10 + 5 = 15.
  if (k >= Qt::Key_A && k <= Qt::Key_F) digit = 10 + k - Qt::Key_A;
  if (digit < 0) return;
  model_.TypeDigit(digit);
  RefreshDumpWindow();
}

// Codes 0 to 3 are step back, step on, page back and page on; others are ignored. The horizontal
// bar makes no difference between step and page: 0 and 2 both send kCtrlLeft, 1 and 3 both
// kCtrlRight.
void TDumpView::ScrollEvent(int bar, int code) {
  if (bar == FreeEdit::sbVertical) {
    static constexpr DumpKey kKeys[] = {DumpKey::kUp, DumpKey::kDown, DumpKey::kPageUp,
                                        DumpKey::kPageDown};
    if (code >= 0 && code <= 3) Navigate(kKeys[code]);
  } else {
    if (code == 0 || code == 2) Navigate(DumpKey::kCtrlLeft);
    if (code == 1 || code == 3) Navigate(DumpKey::kCtrlRight);
  }
}

void TDumpView::Jump1Click() {
  AddressAsker* asker = Asker;
  if (!asker) return;
  char prompt[64];
  std::snprintf(prompt, sizeof prompt, "Current Dump Address = %.4x:%.4x", model_.DumpSegment,
                model_.TopOffset);
  // The segment starts as the one shown and the offset as 0. When the asker answers false, the
  // view stays where it is.
  uint16_t segment = model_.DumpSegment, offset = 0;
  if (!asker->GetInputHexData({corvium::text::kJumpSelectedAddress, prompt, ""}, segment, offset,
                              false, false, true, corvium::text::kIllegalAddress))
    return;
  ViewDumpAt(segment, offset);
}

void TDumpView::Search1Click() {
  if (!SearchDialog) return;
  SearchDialog->EnableHexaCode(true);
  // The search runs inside the callback, which reads SearchDialog again, so both the view and that
  // pointer must still be valid when Execute calls it.
  SearchDialog->Execute([this] {
    std::vector<uint8_t> pattern;
    bool exact = false;
    const bool valid = SearchDialog->GetSearchWords(pattern, kSearchCapacity, exact);
    // An invalid pattern is not turned away here: Find gets the flag, and its answer decides the
    // message. An empty string shows none.
    const std::string error = model_.Find(pattern, valid, exact, SearchDialog->SearchDown());
    RefreshDumpWindow();
    if (!error.empty()) prompts_.Error(error);
  });
}

// The break goes on the byte under the cursor, even when a longer selection is marked.
void TDumpView::SetMemoryBreak(bool write) {
  if (AddMemoryBreak) AddMemoryBreak(model_.DumpSegment, model_.EditOffset, write);
}

void TDumpView::Propaties1Click() {
  if (!QueryStatus) return;
  TMemStatForm form(this);
  form.Fill(ComposeMemStat(QueryStatus(model_.DumpSegment, model_.EditOffset)));
  ShowStatus(form);
}

TDumpView* CreateDumpView(Prompts& prompts, std::function<void()> refreshAllWindows) {
  auto* view = new TDumpView(prompts, MachineDebugMemory());
  view->QueryStatus = QueryMemStat;
  // DebuggerBreakList is read at each use, so a list set after the view was made is still found.
  // With no list nothing is added, yet the windows are refreshed.
  view->AddMemoryBreak = [refreshAllWindows](uint16_t segment, uint16_t offset, bool write) {
    if (DebuggerBreakList)
      DebuggerBreakList->AddBreakPointMem(segment, offset, "", write ? kBkMemWrite : kBkMemRead,
                                          true, true);
    if (refreshAllWindows) refreshAllWindows();
  };
  return view;
}
