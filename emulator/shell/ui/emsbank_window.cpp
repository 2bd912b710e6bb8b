/*
 * Draws the bank and EMS frame registers as one fixed list of rows and lets the user change them
 * by double click, typed hex digit or popup menu. EmsBankModel reads and changes the values; the
 * window adds the selected row and the drawing. Menu commands act on the row selected when they
 * are triggered, so the mouse handlers move the selection before opening a menu. Painting and hit
 * testing share ItemHeight and a 2-pixel top margin, which must change together.
 */
#include "ui/emsbank_window.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "core/shared_state.h"
#include "emulator/texts.h"
#include "machine/machine_ports.h"
#include "memory/memmgr.h"

TEmsBank::TEmsBank(Prompts& prompts, AddressAsker* asker, std::function<void()> refreshAllWindows,
                   QWidget* parent)
    : TProjectWindow(kWtEmsBank, corvium::text::kEmsBank, parent),
      model_(TheMachinePorts(), asker, prompts, GetEmsFrameRegisters,
             std::move(refreshAllWindows)) {
  setObjectName("TEmsBank");
  setFocusPolicy(Qt::StrongFocus);
  BankPopupMenu = new QMenu(this);
  BankPopupMenu->addAction("&Toggle", this, [this] { model_.BankToggle(selected_); });
  BankPopupMenu->addSeparator();
  BankPopupMenu->addAction("&Set", this, [this] { model_.BankSet(selected_); });
  EMSPopupMenu = new QMenu(this);
  emsEnable_ = EMSPopupMenu->addAction("EMS E&nable", this, [this] { model_.EmsEnable(); });
  emsEnable_->setCheckable(true);
  EMSPopupMenu->addSeparator();
  const char* const frames[3] = {"&C0000-CFFFF", "&D0000-DFFFF", "&E0000-EFFFF"};
  for (int f = 0; f < 3; ++f) {
    frames_[f] = EMSPopupMenu->addAction(frames[f], this, [this, f] { model_.SelectFrame(f); });
    frames_[f]->setCheckable(true);
  }
  EMSPopupMenu->addSeparator();
  EMSPopupMenu->addAction("&Toggle", this, [this] { model_.FrameToggle(selected_); });
  EMSPopupMenu->addAction("&Set", this, [this] { model_.FrameSet(selected_); });
  connect(EMSPopupMenu, &QMenu::aboutToShow, this, [this] { EMSPopupMenuPopup(); });
  ExecMenu = [](QMenu& m, const QPoint& p) { m.exec(p); };
}

int TEmsBank::ItemHeight() const {
  return std::max(1, fontMetrics().boundingRect("A").height());
}

// The list's size: 20 rows, and room for the longest name and value (the
// design's 12 letters are narrower than "FRAME10 = 0000" in most fonts).
QSize TEmsBank::sizeHint() const {
  const QFontMetrics m = fontMetrics();
  const int a = m.horizontalAdvance('A');
  // The second width follows paintEvent: a frame value starts 10 letters in and needs its own
  // width, plus one letter to spare. With 8-pixel letters and "0000" at 28, that is 80 + 28 + 8 *
  // 4 / 2 = 124, more than 12 * 8 = 96.
  const int width = std::max(12 * a, 10 * a + m.horizontalAdvance("0000") + 4 * a / 2);
  return {width + 4, EmsBankModel::kRows * ItemHeight() + 4};
}

int TEmsBank::RowAt(int y) const {
  const int row = (y - 2) / ItemHeight();
  // The y >= 2 test is needed because integer division rounds towards zero: y = 1 would otherwise
  // count as row 0. With 16-pixel rows, y = 2 to 17 is row 0 and 18 is row 1; below the last row
  // the answer is -1.
  return y >= 2 && row < EmsBankModel::kRows ? row : -1;
}

void TEmsBank::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().base());
  const int h = ItemHeight();
  const int a = fontMetrics().horizontalAdvance('A');
  const int ascent = fontMetrics().ascent();
  for (int row = 0; row < EmsBankModel::kRows; ++row) {
    const QRect r(0, 2 + row * h, width(), h);
    if (row == selected_ && hasFocus()) p.fillRect(r, palette().alternateBase());
    if (row == EmsBankModel::kSeparatorRow) {
      p.setPen(Qt::black);
      p.drawLine(8, r.center().y(), width() - 8, r.center().y());
      continue;
    }
    p.setPen(palette().text().color());
    p.drawText(4, r.top() + ascent, QString::fromStdString(EmsBankModel::RowName(row)));
    const int valueX = (EmsBankModel::IsBankRow(row) ? 8 : 10) * a + 4;
    p.setPen(model_.Enabled(row) ? Qt::blue : Qt::red);
    p.drawText(valueX, r.top() + ascent, QString::fromStdString(model_.ValueText(row)));
    // While EMS is off, a red line strikes through each frame row, whatever colour its value has.
    if (EmsBankModel::IsFrameRow(row) && !model_.EmsEnabled()) {
      p.setPen(Qt::red);
      p.drawLine(4, r.center().y(), width() - 4, r.center().y());
    }
  }
}

void TEmsBank::mousePressEvent(QMouseEvent* e) {
  const int row = RowAt(e->position().toPoint().y());
  if (row >= 0) selected_ = row;
  update();
}

void TEmsBank::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::RightButton) return;
  const int row = RowAt(e->position().toPoint().y());
  if (row >= 0) selected_ = row;
  update();
  // The menu follows the clicked row, not the selection: a click outside the rows gives -1 and
  // leaves the selection alone.
  QMenu& menu = EmsBankModel::IsBankRow(row) ? *BankPopupMenu : *EMSPopupMenu;
  // Called here as well as from aboutToShow, so the check marks are current even when ExecMenu is
  // replaced by something that shows no menu.
  if (&menu == EMSPopupMenu) EMSPopupMenuPopup();
  ExecMenu(menu, mapToGlobal(e->position().toPoint()));
}

void TEmsBank::mouseDoubleClickEvent(QMouseEvent* e) {
  const int row = RowAt(e->position().toPoint().y());
  if (EmsBankModel::IsBankRow(row))
    model_.BankSet(row);
  else if (EmsBankModel::IsFrameRow(row))
    model_.FrameSet(row);
}

void TEmsBank::keyPressEvent(QKeyEvent* e) {
  const QString t = e->text();
  // On a bank row a hex digit opens the set command with that digit passed along; elsewhere it
  // falls through to the arrow keys, which stop at both ends and can rest on the separator.
  if (t.size() == 1 && EmsBankModel::IsBankRow(selected_) && std::isxdigit(t[0].toLatin1())) {
    model_.BankSet(selected_, t[0].toLatin1());
    return;
  }
  if (e->key() == Qt::Key_Up && selected_ > 0) --selected_;
  if (e->key() == Qt::Key_Down && selected_ < EmsBankModel::kRows - 1) ++selected_;
  update();
}

// Qt flips a checkable item when it is clicked, whatever the model then does, so the marks are set
// from the model before each showing. A FrameSelect outside 0 to 2 leaves the three frames
// unchecked.
void TEmsBank::EMSPopupMenuPopup() {
  emsEnable_->setChecked(model_.EmsEnabled());
  const int select = model_.FrameSelect();
  for (int f = 0; f < 3; ++f) frames_[f]->setChecked(f == select);
}
