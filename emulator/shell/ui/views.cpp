/*
 * Shows the emulated CPU's registers, stack and disassembly in three project windows and turns
 * keys, clicks and menu choices into calls on the editor or page model behind each window. The
 * stack and disassembly windows have the model fill a page of text lines and paint it themselves;
 * the register window fills two lists. All three read the shared CpuRegisters. A register edit
 * reaches the stack window through Changed, and commands that concern the whole program go out
 * through the hooks of TheViewCommands. A model must be told the line count with FormResize before
 * its lines are painted.
 */
#include "ui/views.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include "core/shared_state.h"
#include "cpu/cpu.h"
#include "emulator/texts.h"
#include "machine/debug_menu.h"
#include "machine/memif_memory.h"
#include "machine/shell_debugger.h"
#include "machine/view_machine.h"
#include "plugin_abi.h"
#include "ui/marks.h"
#include "ui/pc_text.h"

namespace {

constexpr int kMarkColumn = 20;  // the text starts after the marks
constexpr int kSourceIndent = 10;

// Never below 1, because the stack window divides a click's x by it.
int CharWidth(const QWidget* w) {
  return std::max(1, w->fontMetrics().horizontalAdvance('A'));
}
// Never below 1: line counts and clicked rows are found by dividing by it.
int LineHeightOf(const QWidget* w) {
  return std::max(1, w->fontMetrics().height());
}

// A hexadecimal digit of a key (the main keys and the numeric pad), -1 for
// others. With Ctrl or Alt held a key is a shortcut, never a digit.
int DigitOf(const QKeyEvent* e) {
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return -1;
  // Works on the typed text, not the key code, so "b" and "B" both give 11. Keys without text,
  // such as the arrows, fail the size test, and a character outside Latin-1 becomes 0, which is in
  // neither range.
  const QString t = e->text();
  if (t.size() != 1) return -1;
  const char c = static_cast<char>(t[0].toUpper().toLatin1());
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A line buffer without the blanks that pad it to its full width.
std::string_view TrimmedRight(std::string_view text) {
  // A line of nothing but blanks has no last character to keep and gives an empty view; "NOP   "
  // gives "NOP". Leading blanks stay.
  const size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// The edit belongs to `parent`, which must also be its event filter. The filter goes on two
// objects because mouse presses arrive at the viewport while focus changes arrive at the edit
// itself.
FreeEdit* MakeEdit(QWidget* parent, bool horizontal) {
  auto* edit = new FreeEdit(parent);
  edit->setObjectName("FreeEdit1");
  edit->SetScrollBars(horizontal, true);
  edit->SetChangeFocus(false);  // the bars stay, so the page never shrinks under them
  auto* layout = new QVBoxLayout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(edit);
  edit->viewport()->installEventFilter(parent);
  edit->installEventFilter(parent);
  return edit;
}

// A cursor line's part in the selection colours: the highlight while the
// view has the focus, the inactive caption's colour otherwise.
void DrawSelected(QPainter& p, const QWidget* edit, const QRect& r, const QString& text,
                  int baseline) {
  const QPalette& pal = edit->palette();
  const bool focus = edit->hasFocus();
  p.fillRect(r, focus ? pal.color(QPalette::Active, QPalette::Highlight)
                      : pal.color(QPalette::Inactive, QPalette::Highlight));
  p.setPen(focus ? pal.color(QPalette::Active, QPalette::HighlightedText)
                 : pal.color(QPalette::Inactive, QPalette::HighlightedText));
  p.drawText(r.left(), baseline, text);
}

// A register or flag row as the window draws it: the label at x 4, the
// value five widths of "A" further (the label has four characters), red
// when it changed at the last stop; nothing elided, nothing indented.
class RegisterRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Relies on the text that Fill builds: four characters of label, one blank, then the value.
  // left(4) and mid(5) cut it there, so a change of that format has to be made in both places.
  // With an "A" 8 wide the value starts at 4 + 5 * 8 = 44.
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QPalette& pal = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    p->save();
    p->fillRect(option.rect, selected ? pal.highlight() : pal.base());
    const QColor text = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QString row = index.data().toString();
    const int w = std::max(1, QFontMetrics(option.font).horizontalAdvance('A'));
    const int baseline = option.rect.top() + QFontMetrics(option.font).ascent();
    p->setFont(option.font);
    p->setPen(text);
    p->drawText(option.rect.left() + 4, baseline, row.left(4));
    const QVariant mark = index.data(Qt::ForegroundRole);
    // Fill leaves the role invalid for an unchanged row, which then takes the normal text colour.
    // A changed row keeps its red even while it is selected.
    p->setPen(mark.isValid() ? mark.value<QBrush>().color() : text);
    p->drawText(option.rect.left() + 4 + 5 * w, baseline, row.mid(5));
    p->restore();
  }
};

// A vertical scroll-bar step on a page model; false for codes that move nothing.
template <class Model>
bool ScrollPage(Model& model, int code) {
  // The result tells the caller whether to repaint, so codes for a dragged or released thumb cost
  // nothing.
  switch (code) {
    case FreeEdit::kFeLineUp: model.LineUp(); return true;
    case FreeEdit::kFeLineDown: model.LineDown(); return true;
    case FreeEdit::kFePageUp: model.PageUp(); return true;
    case FreeEdit::kFePageDown: model.PageDown(); return true;
    default: return false;
  }
}

}  // namespace

// The one set of hooks the views share, built at the first call. A hook may be unset, so the views
// test it before they use it.
ViewCommands& TheViewCommands() {
  static ViewCommands commands;
  return commands;
}

// ---------------------------------------------------------------------------
// RegisterView

TRegisterView::TRegisterView(QWidget* parent)
    : TProjectWindow(kWtRegs, "RegisterView", parent),
      editor_(CpuRegisters, [this](int row) { Changed(row); }) {
  setObjectName("RegisterView");
  // Comes before the Fill at the end of the constructor, which reads these marks to colour the
  // rows.
  RegisterSnapshot.ClearMarks();
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName("Splitter1");
  regs_ = new QListWidget(splitter_);
  regs_->setObjectName("ListBox1");
  flags_ = new QListWidget(splitter_);
  flags_->setObjectName("ListBox2");
  for (QListWidget* list : {regs_, flags_}) {
    list->setUniformItemSizes(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keys go to the list and mouse presses to its viewport; eventFilter handles both, so both
    // need the filter.
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
    list->setItemDelegate(new RegisterRowDelegate(list));
    // The window sets the lists' widths itself; no minimum of the list
    // class may take the registers' columns away.
    list->setMinimumSize(1, 1);
  }
  // The rows are made once, empty. Fill only changes their texts and expects every index to exist.
  for (int row = 0; row < kShownRegisterRows; ++row) regs_->addItem(QString());
  for (int flag = 0; flag < kFlagRowCount; ++flag) flags_->addItem(QString());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter_);

  popup_ = new QMenu(this);
  popup_->setObjectName("RegsPopupMenu");
  // Inc, Dec and Zero call no Fill here: they count on the callback given to editor_, which leads
  // to Changed.
  connect(popup_->addAction("&Inc"), &QAction::triggered, this, [this] { editor_.Inc(); });
  connect(popup_->addAction("&Dec"), &QAction::triggered, this, [this] { editor_.Dec(); });
  connect(popup_->addAction("&Zero"), &QAction::triggered, this, [this] { editor_.Zero(); });
  // The row becomes -1 when no item is current; EditRegister refuses that value.
  connect(regs_, &QListWidget::currentRowChanged, this,
          [this](int row) { editor_.selectedRow = row; });
  // No character was typed here, so the edit starts without one; a digit key in eventFilter passes
  // its character along.
  connect(regs_, &QListWidget::itemDoubleClicked, this, [this] { EditRegister(std::nullopt); });
  connect(flags_, &QListWidget::itemDoubleClicked, this, [this] {
    editor_.ToggleFlag(flags_->currentRow());
    Fill();
  });
  Fill();
}

// Null stands for no stack window; Changed then refreshes the register rows alone.
void TRegisterView::SetStackView(TStackView* stack) {
  stack_ = stack;
}

// Runs after an edit of one register. The row goes to the stack window too, whose model decides
// whether that register affects what it shows.
void TRegisterView::Changed(int row) {
  if (stack_) stack_->RefreshStackOfs(row);
  Fill();
}

void TRegisterView::EditRegister(std::optional<char> typed) {
  ViewCommands& c = TheViewCommands();
  // Does nothing without a selected row or while either asker hook is unset, so the dereferences
  // below hold.
  if (editor_.selectedRow < 0 || !c.asker || !c.askerCore) return;
  editor_.Edit(*c.asker, *c.askerCore, typed);
  Fill();
}

Qt::WindowFlags TRegisterView::FrameFlags() const {
  // CustomizeWindowHint turns off the default buttons, and no maximise button is asked for: LayOut
  // would put the size back anyway.
  return Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
         Qt::WindowMinimizeButtonHint;
}

void TRegisterView::showEvent(QShowEvent* e) {
  TProjectWindow::showEvent(e);
  // LayOut leaves the frame alone while the window is hidden, so the size can only be enforced
  // from here on.
  LayOut();
}

// Whatever size the frame is given (a tiling, a stored size), the window
// goes back to its own; after the resize that asked, not inside it.
void TRegisterView::resizeEvent(QResizeEvent* e) {
  TProjectWindow::resizeEvent(e);
  // The resize made by LayOut brings a second event and a second call, which finds the size right
  // and stops there. The timer is tied to this object, so nothing is called once the window is
  // destroyed.
  QTimer::singleShot(0, this, [this] { LayOut(); });
}

void TRegisterView::LayOut() {
  const int w = CharWidth(this), h = LineHeightOf(this);
  // The height comes from the font, so the hints are set again at each layout; the width 0 leaves
  // the row to the list.
  for (QListWidget* list : {regs_, flags_})
    for (int i = 0; i < list->count(); ++i) list->item(i)->setSizeHint(QSize(0, h));
  // With characters 8 wide and 16 high the client is 18 * 8 + 4 = 148 by 13 * 16 + 4 = 212.
  const QSize client(18 * w + 4, 13 * h + 4);
  QWidget* frame = parentWidget();
  // The frame's borders are the difference between its size and this widget's. A 200x150 view in a
  // 208x180 frame has borders of 8x30, so for a client of 148x212 the frame becomes 156x242. A
  // minimised frame is left as it is.
  if (frame && !frame->isMinimized() && isVisible() && size() != client)
    frame->resize(client + (frame->size() - size()));
  // Then the lists in the client it has: the registers' list 10 widths inside its frame.
  const int registers = 10 * w + 2 * regs_->frameWidth();
  // The flags get what is left. For characters 8 wide and a list frame of 1 the registers take 10
  // * 8 + 2 = 82 of 148, and the flags the other 66 less the handle.
  splitter_->setSizes({registers, width() - registers - splitter_->handleWidth()});
}

void TRegisterView::FormResize() {
  LayOut();
  Fill();
}

// Rewrites the texts in place instead of rebuilding the lists, so the current row, and with it
// editor_.selectedRow, survives a refresh.
void TRegisterView::Fill() {
  for (int row = 0; row < kShownRegisterRows; ++row) {
    QListWidgetItem* item = regs_->item(row);
    item->setText(QString("%1 %2").arg(
        kRegisterRows[row].label, QString::fromStdString(RegisterValueText(CpuRegisters, row))));
    // An invalid QVariant removes the red of an earlier stop; the delegate tests for exactly that.
    if (RegisterSnapshot.RowChanged(row))
      item->setForeground(QColor(Qt::red));
    else
      item->setData(Qt::ForegroundRole, QVariant());
  }
  for (int flag = 0; flag < kFlagRowCount; ++flag) {
    QListWidgetItem* item = flags_->item(flag);
    item->setText(QString("%1 %2").arg(kFlagRows[flag].label,
                                       QString::fromStdString(FlagValueText(CpuRegisters, flag))));
    // Same rule as for the registers: red when changed, otherwise the role is cleared.
    if (RegisterSnapshot.FlagChanged(flag))
      item->setForeground(QColor(Qt::red));
    else
      item->setData(Qt::ForegroundRole, QVariant());
  }
}

bool TRegisterView::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (watched == regs_) {
      const int d = DigitOf(k);
      if (d >= 0) {
        // DigitOf accepts only texts of one character, so [0] exists. The event ends here;
        // otherwise the list would use the key for its own search by typed text.
        EditRegister(k->text().toUpper().toStdString()[0]);
        return true;
      }
    }
    // Return and the numeric pad's Enter are different key codes; both toggle the current flag, as
    // a double click does.
    if (watched == flags_ && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
      editor_.ToggleFlag(flags_->currentRow());
      Fill();
      return true;
    }
  }
  if (e->type() == QEvent::MouseButtonPress && watched == regs_->viewport()) {
    auto* m = static_cast<QMouseEvent*>(e);
    if (m->button() == Qt::RightButton) {
      QListWidgetItem* item = regs_->itemAt(m->position().toPoint());
      if (item) {
        // The row under the pointer is made current before the menu opens, because the menu's
        // commands act on editor_.selectedRow. A press below the last row opens no menu but is
        // still consumed.
        regs_->setCurrentItem(item);
        popup_->popup(m->globalPosition().toPoint());
      }
      return true;
    }
  }
  return TProjectWindow::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------
// StackView

TStackView::TStackView(QWidget* parent)
    : TProjectWindow(kWtStack, "StackView", parent), model_(MachineDebugMemory(), CpuRegisters) {
  setObjectName("StackView");
  edit_ = MakeEdit(this, false);
  edit_->OnPaint = [this](QPainter& p) { Paint(p); };
  edit_->OnKeyDown = [this](QKeyEvent* e) { Key(e); };
  // Only vertical steps that moved the page cause a repaint.
  edit_->OnScrollEvent = [this](FreeEdit::TScrollBarKind bar, int code, int) {
    if (bar != FreeEdit::sbVertical || !ScrollPage(model_, code)) return;
    edit_->viewport()->update();
  };
  popup_ = new QMenu(this);
  popup_->setObjectName("StackPopupMenu");
  QAction* jump = popup_->addAction("&Jump");
  jump->setObjectName("Jump1");
  popup_->addSeparator();
  frame_ = popup_->addAction("&Stack Frame");
  frame_->setObjectName("DispStkFrame");
  frame_->setCheckable(true);
  connect(jump, &QAction::triggered, this, [this] {
    // Jump returns false when there is nothing new to show, and the page is then not repainted.
    if (TheViewCommands().asker && model_.Jump(*TheViewCommands().asker))
      edit_->viewport()->update();
  });
  connect(frame_, &QAction::triggered, this, [this] {
    model_.ToggleFrameMode(Lines());
    // Qt has already flipped the check mark by the time this runs; it is set again from the model,
    // whose FrameMode decides.
    frame_->setChecked(model_.FrameMode);
    edit_->viewport()->update();
  });
}

int TStackView::Lines() const {
  // Four pixels are kept back and a partly visible line is not counted: a height of 212 with lines
  // of 16 gives 208 / 16 = 13. A viewport too small for one line gives 0.
  return std::max(0, (edit_->viewport()->height() - 4) / LineHeightOf(edit_));
}

void TStackView::FormResize() {
  model_.FormResize(Lines());
  edit_->viewport()->update();
  // KeepWidth resizes the frame, which leads back to resizeEvent and this method, so it waits for
  // the event loop instead of nesting.
  QTimer::singleShot(0, this, [this] { KeepWidth(); });
}

void TStackView::RefreshStackOfs(int row) {
  if (model_.RefreshStackOfs(row)) edit_->viewport()->update();
}

void TStackView::SetFrameMode(bool on) {
  // Sets the mode directly, then has FormResize build the page for it. setChecked does not emit
  // triggered, so the menu's toggle handler is not run as well.
  model_.FrameMode = on;
  frame_->setChecked(on);
  FormResize();
}

void TStackView::Paint(QPainter& p) {
  // The line height can change without a resize, with a new font for instance. The loop below
  // indexes the model's lines up to PageLines, so the page is brought into step first.
  if (model_.PageLines != Lines()) model_.FormResize(Lines());
  const int h = LineHeightOf(edit_);
  const int ascent = edit_->fontMetrics().ascent();
  p.setPen(edit_->palette().color(QPalette::Text));
  p.fillRect(edit_->viewport()->rect(), edit_->palette().color(QPalette::Base));
  // A line number outside the page matches no row below, and nothing is highlighted.
  const int cursor = model_.GetStackEditingLine();
  for (int i = 0; i < model_.PageLines; ++i) {
    const QString text = QString::fromStdString(model_.Lines[static_cast<size_t>(i)]);
    if (model_.IsStackPointerLine(i)) p.drawPixmap(1, i * h + 1, MarkImage(kMarkCurrent));
    p.setPen(edit_->palette().color(QPalette::Text));
    p.drawText(kMarkColumn, i * h + ascent, text);
    if (i == cursor) {
      // Only the four characters of the value are highlighted, drawn a second time over the plain
      // line. Their x is measured from the text before them, so it fits whatever that text's real
      // width is.
      const int column = StackViewModel::ValueColumn(model_.Lines[static_cast<size_t>(i)]);
      const int x = kMarkColumn + edit_->fontMetrics().horizontalAdvance(text.left(column));
      const QRect r(x, i * h, edit_->fontMetrics().horizontalAdvance(text.mid(column, 4)), h);
      DrawSelected(p, edit_, r, text.mid(column, 4), i * h + ascent);
    }
  }
}

void TStackView::Key(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_PageUp: model_.PageUp(); break;
    case Qt::Key_PageDown: model_.PageDown(); break;
    // The stack has no sideways scrolling, so Left and Right act as Up and Down.
    case Qt::Key_Left:
    case Qt::Key_Up: model_.LineUp(); break;
    case Qt::Key_Right:
    case Qt::Key_Down: model_.LineDown(); break;
    default: {
      const int d = DigitOf(e);
      // A key that means nothing here leaves without a repaint.
      if (d < 0) return;
      model_.TypeDigit(static_cast<uint8_t>(d));
    }
  }
  edit_->viewport()->update();
}

bool TStackView::eventFilter(QObject* watched, QEvent* e) {
  if (watched == edit_->viewport() && e->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(e);
    const QPoint pos = m->position().toPoint();
    if (m->button() == Qt::RightButton) {
      popup_->popup(m->globalPosition().toPoint());
      // False lets the edit see the press too, after the menu was asked for.
      return false;
    }
    const int h = LineHeightOf(edit_);
    if (m->button() == Qt::LeftButton && pos.y() > 1 && pos.y() < h * model_.PageLines + 1 &&
        pos.x() >= kMarkColumn) {
      // Pixels become a text column and a row. With characters 8 wide and 16 high, x 44 and y 35
      // give column (44 - 20) / 8 = 3 and row 35 / 16 = 2. Presses on the mark column are left out
      // by the test above.
      if (model_.Press((pos.x() - kMarkColumn) / CharWidth(edit_), pos.y() / h))
        edit_->viewport()->update();
    }
    return false;
  }
  if (watched == edit_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
    // A number typed halfway is given up, so the next digit starts a new one. The repaint is
    // needed in either case, since DrawSelected picks its colours by focus.
    model_.DigitCount = 0;
    edit_->viewport()->update();
  }
  return TProjectWindow::eventFilter(watched, e);
}

// Every resize brings the view back to SP.
void TStackView::resizeEvent(QResizeEvent* e) {
  TProjectWindow::resizeEvent(e);
  FormResize();
}

// Holds the client at 23 characters and leaves the height to the user. For characters 8 wide that
// is 184: a 200 wide view in a 208 wide frame makes the frame 208 - 200 + 184 = 192. The resize
// event that follows schedules one more call, which finds the width right and returns.
void TStackView::KeepWidth() {
  QWidget* frame = parentWidget();
  const int width = 23 * CharWidth(edit_);
  if (!frame || frame->isMinimized() || !isVisible() || this->width() == width) return;
  frame->resize(frame->width() - this->width() + width, frame->height());
}

void TStackView::changeEvent(QEvent* e) {
  // A change of the active window ends a half-typed number just as a change of focus does.
  if (e->type() == QEvent::ActivationChange) {
    model_.DigitCount = 0;
    edit_->viewport()->update();
  }
  TProjectWindow::changeEvent(e);
}

// ---------------------------------------------------------------------------
// Unasm View

namespace {

// One line of the disassembly menu. A null name is a separator, and an empty key means no shortcut
// is shown. The name serves as the action's object name and as its key in actions_.
struct PopupItem {
  const char* name;
  const char* text;
  QKeyCombination key;
};
// The constructor and PreparePopup look these names up with at(), which throws for an unknown one,
// so a renamed entry must be renamed there too.
const PopupItem kUnasmPopup[] = {
    {"Run1", "&Run", Qt::Key_F9},
    {"Step1", "&Step", Qt::Key_F8},
    {"Trace1", "&Trace", Qt::Key_F7},
    {"Here1", "&Here", Qt::Key_F4},
    {nullptr, nullptr, {}},
    {"Abort1", "Abort", Qt::Key_Escape},
    {nullptr, nullptr, {}},
    {"Jump1", "&Jump", {}},
    {nullptr, nullptr, {}},
    {"AddBreakpoint1", corvium::text::kAddBreakpoint, Qt::CTRL | Qt::Key_F2},
    {"DeleteBreakpoint1", corvium::text::kDeleteBreakpoint, {}},
    {"ToggleBreakpoint1", corvium::text::kToggleBreakpoint, Qt::Key_F2},
    {nullptr, nullptr, {}},
    {"LocalVariable1", corvium::text::kLocalVariable, {}},
};

constexpr const char* kNoStopAddressText = "Not Setting Program Stop Address!";

}  // namespace

TUnasmView::TUnasmView(QWidget* parent)
    : TProjectWindow(kWtUnasm, "Unasm View", parent), model_(MachineDebugMemory(), Unasm1Line) {
  setObjectName("UnasmView");
  // The first page starts at the current CS:IP.
  model_.TopSegment = CpuRegisters[kRCS];
  model_.TopOffset = CpuRegisters[kRIP];
  edit_ = MakeEdit(this, true);
  edit_->OnPaint = [this](QPainter& p) { Paint(p); };
  edit_->OnKeyDown = [this](QKeyEvent* e) { Key(e); };
  edit_->OnScrollEvent = [this](FreeEdit::TScrollBarKind bar, int code, int) { Scroll(bar, code); };
  popup_ = new QMenu(this);
  popup_->setObjectName("UnasmPopupMenu");
  for (const PopupItem& item : kUnasmPopup) {
    if (!item.name) {
      popup_->addSeparator();
      continue;
    }
    QAction* a = popup_->addAction(item.text);
    a->setObjectName(item.name);
    // The keys are the main window's; the menu only shows them.
    if (item.key != QKeyCombination())
      a->setShortcut(item.key), a->setShortcutContext(Qt::WidgetShortcut);
    actions_[item.name] = a;
  }
  auto on = [this](const char* name, std::function<void()> f) {
    connect(actions_.at(name), &QAction::triggered, this, std::move(f));
  };
  // For these four the action's name is also the command handed to the run hook. The lambda keeps
  // just the pointer, which stays valid because it points to a string literal.
  for (const char* command : {"Run1", "Step1", "Trace1", "Abort1"})
    on(command, [command] {
      if (TheViewCommands().run) TheViewCommands().run(command);
    });
  on("Here1", [this] { Here(); });
  on("Jump1", [this] {
    if (TheViewCommands().asker && model_.Jump(*TheViewCommands().asker))
      edit_->viewport()->update();
  });
  on("AddBreakpoint1", [this] { AddBreakpoint(); });
  on("DeleteBreakpoint1", [this] { DeleteBreakpoint(); });
  on("ToggleBreakpoint1", [this] { ToggleBreakpoint(); });
  on("LocalVariable1", [this] {
    ViewCommands& c = TheViewCommands();
    uint16_t segment, offset;
    // Asked again at the click, since the program may have started after the menu was prepared.
    if (c.running && c.running()) return;
    if (model_.GetCursorAddress(segment, offset) && c.localVarToWatch)
      c.localVarToWatch(segment, offset);
  });
}

// Gives null for an unknown name, unlike the at() lookups elsewhere in this class.
QAction* TUnasmView::Action(const std::string& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

int TUnasmView::Lines() const {
  return std::max(0, edit_->viewport()->height() / LineHeightOf(edit_));
}

// Brings the model up to date with the debugger's globals, so it runs before the model builds a
// page. The symbol object is rebuilt only when DebuggerSymbols points elsewhere. The model holds a
// bare pointer to what symbols_ owns, so that pointer must be set again before any other call on
// the model.
void TUnasmView::Connect() {
  if (DebuggerSymbols != symbolSource_) {
    symbolSource_ = DebuggerSymbols;
    symbols_ = DebuggerSymbols ? std::make_unique<TablesSymbols>(*DebuggerSymbols) : nullptr;
  }
  model_.Symbols = symbols_.get();
  model_.Options = ConfiguredUnasmOptions();
  model_.BreakState = BreakStateAt;
}

void TUnasmView::RefreshUnasmView() {
  Connect();
  model_.RefreshUnasmView();
  edit_->viewport()->update();
}

void TUnasmView::FormResize() {
  // Derived from the current font each time, so source lines follow a font change.
  sourceFont_ = font();
  sourceFont_.setBold(true);
  Connect();
  model_.FormResize(Lines());
  edit_->viewport()->update();
}

void TUnasmView::resizeEvent(QResizeEvent* e) {
  TProjectWindow::resizeEvent(e);
  FormResize();
}

void TUnasmView::ViewUnasmAt(uint16_t segment, uint16_t offset) {
  Connect();
  model_.ViewUnasmAt(segment, offset);
  edit_->viewport()->update();
}

// Moves nothing on the screen by itself: no repaint is asked for here, unlike in ViewUnasmAt.
void TUnasmView::PC_OptimizeView() {
  model_.PC_OptimizeView(CpuRegisters[kRCS], CpuRegisters[kRIP]);
}

void TUnasmView::Paint(QPainter& p) {
  if (model_.PageLines != Lines()) FormResize();
  const int h = LineHeightOf(edit_);
  const int ascent = edit_->fontMetrics().ascent();
  const QPalette& pal = edit_->palette();
  p.fillRect(edit_->viewport()->rect(), pal.color(QPalette::Base));
  // The 20-bit address of CS:IP: 1234:0005 gives 12345 hex, and FFFF:0010 wraps round to 0.
  const uint32_t pc = (uint32_t{CpuRegisters[kRCS]} * 16u + CpuRegisters[kRIP]) & 0xFFFFF;
  for (int i = 0; i < model_.PageLines; ++i) {
    const TUnasmLineObject* o = model_.Object(i);
    // A row without an object stays blank; the background is already filled.
    if (!o) continue;
    // The text as stored from HScroll on: its leading blanks are columns.
    const QString text = PcText(TrimmedRight(model_.Texts[static_cast<size_t>(i)]));
    const int y = i * h;
    // Source lines get the bold font and a smaller indent, and skip the marks and the cursor
    // highlight. The edit's own font is put back for the rows that follow.
    if (o->IsSource()) {
      p.setFont(sourceFont_);
      p.setPen(pal.color(QPalette::Text));
      p.drawText(kSourceIndent, y + ascent, text);
      p.setFont(edit_->font());
      continue;
    }
    if (o->State == kLineEnabled) p.drawPixmap(1, y + 1, MarkImage(kMarkEnabledBreak));
    if (o->State == kLineDisabled) p.drawPixmap(1, y + 1, MarkImage(kMarkDisabledBreak));
    // Compared by linear address, so 1000:2345 matches a CS:IP of 1234:0005. It is drawn after the
    // breakpoint marks at the same spot and so lies on top of them.
    if ((o->Linear() & 0xFFFFF) == pc) p.drawPixmap(1, y + 1, MarkImage(kMarkCurrent));
    if (i == model_.CursorLine) {
      // The bar runs from the text column to the right edge, which leaves the marks beside it
      // visible.
      const QRect r(kMarkColumn, y, edit_->viewport()->width() - kMarkColumn, h);
      DrawSelected(p, edit_, r, text, y + ascent);
    } else {
      p.setPen(pal.color(QPalette::Text));
      p.drawText(kMarkColumn, y + ascent, text);
    }
  }
}

void TUnasmView::Key(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_PageUp: model_.PageUp(); break;
    case Qt::Key_PageDown: model_.PageDown(); break;
    case Qt::Key_Up: model_.LineUp(); break;
    case Qt::Key_Down: model_.LineDown(); break;
    case Qt::Key_Left: model_.ScrollLeft(); break;
    case Qt::Key_Right: model_.ScrollRight(); break;
    default: return;
  }
  edit_->viewport()->update();
}

void TUnasmView::Scroll(FreeEdit::TScrollBarKind bar, int code) {
  if (bar == FreeEdit::sbVertical) {
    if (!ScrollPage(model_, code)) return;
  } else {
    // Sideways, a page step moves no further than a line step.
    if (code == FreeEdit::kFeLineUp || code == FreeEdit::kFePageUp)
      model_.ScrollLeft();
    else if (code == FreeEdit::kFeLineDown || code == FreeEdit::kFePageDown)
      model_.ScrollRight();
    else
      return;
  }
  edit_->viewport()->update();
}

// Enables each action for the current cursor line and run state and returns the menu without
// opening it. Call it after the cursor is placed, since the model judges by the cursor.
QMenu* TUnasmView::PreparePopup() {
  ViewCommands& c = TheViewCommands();
  // Falls back on the global flag while no hook is set.
  const bool running = c.running ? c.running() : IsRunning != 0;
  const UnasmViewModel::PopupState s =
      model_.Popup(running, c.localVariables ? c.localVariables() : false);
  const std::pair<const char*, bool> states[] = {
      {"Run1", s.run},
      {"Step1", s.step},
      {"Trace1", s.trace},
      {"Here1", s.here},
      {"Abort1", s.abort},
      {"Jump1", s.jump},
      {"AddBreakpoint1", s.add},
      {"DeleteBreakpoint1", s.del},
      {"ToggleBreakpoint1", s.toggle},
      {"LocalVariable1", s.localVariable},
  };
  for (const auto& [name, enabled] : states) actions_.at(name)->setEnabled(enabled);
  return popup_;
}

bool TUnasmView::eventFilter(QObject* watched, QEvent* e) {
  if (watched == edit_->viewport() && e->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(e);
    if (m->button() != Qt::LeftButton && m->button() != Qt::RightButton) return false;
    const int line = (static_cast<int>(m->position().y()) - 1) / LineHeightOf(edit_);
    if (!model_.Press(line)) return true;  // an annotation line takes no cursor, opens no menu
    // The focus is taken before the menu opens, so that the loss which follows has the popup
    // reason and the test below keeps the cursor.
    edit_->setFocus(Qt::MouseFocusReason);
    edit_->viewport()->update();
    if (m->button() == Qt::RightButton) PreparePopup()->popup(m->globalPosition().toPoint());
    return true;
  }
  // The menu's commands read the cursor address after the menu has taken the focus, so a loss to a
  // popup must not drop the cursor. Any other loss does.
  if (watched == edit_ && e->type() == QEvent::FocusOut &&
      static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason) {
    model_.DropCursor();
    edit_->viewport()->update();
  }
  return TProjectWindow::eventFilter(watched, e);
}

void TUnasmView::Here() {
  ViewCommands& c = TheViewCommands();
  // Either sign of a running program is enough to refuse: the hook or the global flag.
  if ((c.running && c.running()) || IsRunning) return;
  uint16_t segment, offset;
  if (model_.GetCursorAddress(segment, offset)) {
    if (c.runToHere) c.runToHere(segment, offset);
  } else if (c.prompts) {
    // Reached when no cursor line gives an address to stop at.
    c.prompts->Error(kNoStopAddressText);
  }
}

void TUnasmView::AddBreakpoint() {
  uint16_t segment, offset;
  // Without a breakpoint list or a cursor address nothing happens, and no message appears, unlike
  // in Here.
  if (!DebuggerBreakList || !model_.GetCursorAddress(segment, offset)) return;
  DebuggerBreakList->AddBreakPoint(segment, offset, "", kBkProgram, true, false);
  // The edit is not updated here; showing the new mark is left to the refreshAll hook.
  if (TheViewCommands().refreshAll) TheViewCommands().refreshAll();
}

void TUnasmView::DeleteBreakpoint() {
  uint16_t segment, offset;
  if (!DebuggerBreakList || !model_.GetCursorAddress(segment, offset)) return;
  // The error appears when nothing was deleted at the address; the refresh below follows in both
  // cases.
  if (!DeleteBreakKinds(*DebuggerBreakList, segment, offset, false) && TheViewCommands().prompts)
    TheViewCommands().prompts->Error(kNoBreakpointText);
  if (TheViewCommands().refreshAll) TheViewCommands().refreshAll();
}

void TUnasmView::ToggleBreakpoint() {
  uint16_t segment, offset;
  if (!DebuggerBreakList || !model_.GetCursorAddress(segment, offset)) return;
  ToggleBreakKinds(*DebuggerBreakList, segment, offset, false);
  if (TheViewCommands().refreshAll) TheViewCommands().refreshAll();
}

// The window is created without a parent, so the caller takes ownership. Tags other than these
// three give null, which the caller has to expect.
TProjectWindow* CreateViewWindow(int tag) {
  switch (tag) {
    case kWtRegs: return new TRegisterView();
    case kWtStack: return new TStackView();
    case kWtUnasm: return new TUnasmView();
    default: return nullptr;
  }
}
