#include "ui/freeedit.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

// A scroll bar's action as the scroll code the owner compares with.
int ScrollCodeOf(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return FreeEdit::kFeLineUp;
    case QAbstractSlider::SliderSingleStepAdd: return FreeEdit::kFeLineDown;
    case QAbstractSlider::SliderPageStepSub: return FreeEdit::kFePageUp;
    case QAbstractSlider::SliderPageStepAdd: return FreeEdit::kFePageDown;
    case QAbstractSlider::SliderMove: return FreeEdit::kFeThumbTrack;
    case QAbstractSlider::SliderToMinimum: return FreeEdit::kFeTop;
    case QAbstractSlider::SliderToMaximum: return FreeEdit::kFeBottom;
    default: return -1;
  }
}

}  // namespace

FreeEdit::FreeEdit(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::StyledPanel);
  resize(105, 105);
  for (TScrollBarKind kind : {sbHorizontal, sbVertical}) {
    QScrollBar* bar = Bar(kind);
    bar->setRange(kDefaultMinimum, kDefaultMaximum);
    bar->setPageStep(kDefaultPage);
    bar->setValue(kDefaultPosition);
    bar->setMouseTracking(true);
    bar->installEventFilter(this);
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, kind, bar](int action) {
      const int code = ScrollCodeOf(action);
      if (code < 0) return;
      Scrolled(kind, code, code == kFeThumbTrack ? bar->sliderPosition() : 0);
      // Drags track the thumb; the other actions leave the bar where it was.
      if (code != kFeThumbTrack) SpringBack(kind);
    });
    connect(bar, &QAbstractSlider::sliderReleased, this, [this, kind, bar] {
      Scrolled(kind, kFeThumbPosition, bar->sliderPosition());
      SpringBack(kind);
    });
  }
  ShowBars(false);
}

QScrollBar* FreeEdit::Bar(TScrollBarKind kind) const {
  return kind == sbHorizontal ? horizontalScrollBar() : verticalScrollBar();
}

void FreeEdit::SetScrollBars(bool horizontal, bool vertical) {
  horizontal_ = horizontal;
  vertical_ = vertical;
  ShowBars(!changeFocus_ || hasFocus());
}

bool FreeEdit::HasScrollBar(TScrollBarKind kind) const {
  return kind == sbHorizontal ? horizontal_ : vertical_;
}

void FreeEdit::SetChangeFocus(bool changeFocus) {
  changeFocus_ = changeFocus;
  ShowBars(!changeFocus_ || hasFocus());
}

void FreeEdit::SetOwnerControlsBar(TScrollBarKind kind, bool owner) {
  ownerBar_[kind] = owner;
}

void FreeEdit::ShowBars(bool show) {
  setHorizontalScrollBarPolicy(show && horizontal_ ? Qt::ScrollBarAlwaysOn
                                                   : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(show && vertical_ ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void FreeEdit::Scrolled(TScrollBarKind kind, int event, int position) {
  if (OnScrollEvent) OnScrollEvent(kind, event, position);
}

void FreeEdit::SpringBack(TScrollBarKind kind) {
  if (ownerBar_[kind]) return;
  QScrollBar* bar = Bar(kind);
  const QSignalBlocker block(bar);
  bar->setSliderPosition(kDefaultPosition);
  bar->setValue(kDefaultPosition);
}

void FreeEdit::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.setFont(font());
  p.setBrush(palette().color(QPalette::Base));
  if (OnPaint) OnPaint(p);
}

void FreeEdit::keyPressEvent(QKeyEvent* e) {
  // The arrow and page keys go to the owner, never to the bars.
  if (OnKeyDown) OnKeyDown(e);
  e->accept();
}

void FreeEdit::mousePressEvent(QMouseEvent* e) {
  QAbstractScrollArea::mousePressEvent(e);
  setFocus(Qt::MouseFocusReason);
  e->accept();
}

// While a button is held the viewport keeps the mouse: "over the bar below"
// or "over the caption above" becomes below or above the text area.
void FreeEdit::mouseMoveEvent(QMouseEvent* e) {
  QAbstractScrollArea::mouseMoveEvent(e);
  if (e->buttons() == Qt::NoButton || !OnDragBeyond) return;
  const int y = static_cast<int>(e->position().y());
  if (y < 0) OnDragBeyond(false);
  if (y >= viewport()->height()) OnDragBeyond(true);
}

void FreeEdit::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  if (changeFocus_) ShowBars(true);
}

void FreeEdit::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  if (changeFocus_) ShowBars(false);
}

bool FreeEdit::eventFilter(QObject* watched, QEvent* e) {
  const QEvent::Type t = e->type();
  if (t == QEvent::MouseMove) {  // with mouse tracking: every movement over a bar
    if (watched == verticalScrollBar() && OnCsrOnVScroll) OnCsrOnVScroll();
    if (watched == horizontalScrollBar() && OnCsrOnHScroll) OnCsrOnHScroll();
  }
  if (t == QEvent::MouseButtonRelease &&
      (watched == verticalScrollBar() || watched == horizontalScrollBar())) {
    // The end of every action on a bar comes after its last code (a released
    // thumb reports its position first).
    watched->event(e);  // QObject's public entry: the bar handles its release first
    Scrolled(watched == verticalScrollBar() ? sbVertical : sbHorizontal, kFeEndScroll, 0);
    return true;
  }
  return QAbstractScrollArea::eventFilter(watched, e);
}
