// The progress dialog's moving picture: a sheet of paper passing from one
// folder to the other while files are copied, and from a folder into a
// waste bin while they are deleted. Our own drawings, made with QPainter
// frame by frame; the widget plays them from its own timer, so it moves
// whenever the event loop runs (a transfer's waits pump it) and costs the
// transfer nothing beyond one small repaint per frame.
#pragma once
#include <QImage>
#include <QWidget>

class QTimer;

namespace appmgr {

class TransferAnimation : public QWidget {
  Q_OBJECT
 public:
  enum class Clip { kCopy, kDelete };
  static constexpr int kFrames = 16;
  static constexpr int kFrameMs = 60;
  static constexpr int kWidth = 272;
  static constexpr int kHeight = 60;

  explicit TransferAnimation(QWidget* parent);
  // From the first frame of the clip shown.
  void Play();
  void Stop();
  // Another clip, from its first frame; playing goes on if it was on.
  void SetClip(Clip clip);
  Clip clip() const { return clip_; }
  int frame() const { return frame_; }
  bool playing() const;
  // The next frame (what the timer does).
  void Advance();
  // One frame of a clip as it is painted.
  static QImage Frame(Clip clip, int frame);
  QSize sizeHint() const override { return {kWidth, kHeight}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QTimer* timer_;
  Clip clip_ = Clip::kCopy;
  int frame_ = 0;
};

}  // namespace appmgr
