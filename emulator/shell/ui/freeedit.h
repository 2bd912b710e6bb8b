// The drawing surface of the disassembly, dump, stack and source views: a
// focusable area with optional scroll bars that paints nothing itself. Its
// owner paints the lines, keeps the first shown line and, when it wants the
// bars to follow, sets them itself; otherwise the bars act as arrow and page
// buttons only and spring back to their default values after each action.
#pragma once
#include <QAbstractScrollArea>
#include <functional>

class QPainter;
class QScrollBar;

class FreeEdit : public QAbstractScrollArea {
  Q_OBJECT
 public:
  enum TScrollBarKind { sbHorizontal, sbVertical };
  // The scroll codes: line up, line down, page up, page down, thumb
  // position, thumb track, top, bottom, end scroll.
  enum TFreeScrollEvent {
    kFeLineUp = 0,
    kFeLineDown = 1,
    kFePageUp = 2,
    kFePageDown = 3,
    kFeThumbPosition = 4,
    kFeThumbTrack = 5,
    kFeTop = 6,
    kFeBottom = 7,
    kFeEndScroll = 8,
  };
  // The bar range, page and position an owner does not set itself.
  static constexpr int kDefaultMinimum = 0, kDefaultMaximum = 9, kDefaultPage = 2,
                       kDefaultPosition = 4;

  explicit FreeEdit(QWidget* parent = nullptr);

  // The ScrollBar set: which bars the control has.
  void SetScrollBars(bool horizontal, bool vertical);
  bool HasScrollBar(TScrollBarKind kind) const;
  // Show the bars only while the control has the focus (default true).
  void SetChangeFocus(bool changeFocus);
  bool ChangeFocus() const { return changeFocus_; }
  // The owner sets this bar's range and position itself: no spring-back.
  void SetOwnerControlsBar(TScrollBarKind kind, bool owner);
  QScrollBar* Bar(TScrollBarKind kind) const;

  // Owner events. Thumb positions arrive whole, as ints.
  std::function<void(QPainter&)> OnPaint;
  std::function<void(TScrollBarKind bar, int event, int notifyCode)> OnScrollEvent;
  std::function<void()> OnCsrOnVScroll, OnCsrOnHScroll;
  // The pointer left the text area above or below while a button is held.
  std::function<void(bool below)> OnDragBeyond;
  std::function<void(QKeyEvent*)> OnKeyDown;

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  void ShowBars(bool show);
  void Scrolled(TScrollBarKind kind, int event, int position);
  void SpringBack(TScrollBarKind kind);

  bool horizontal_ = false, vertical_ = false;
  bool changeFocus_ = true;
  bool ownerBar_[2] = {false, false};
};
