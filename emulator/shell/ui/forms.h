// The two kinds of window the main window creates: the project windows (MDI
// children with their fixed tags) and the dialogs created once at start-up.
// The main window owns both and hands each what it needs of the others.
#pragma once
#include <QDialog>
#include <QWidget>

// A project window: an MDI child with its fixed tag. The views that fill
// these frames are built on top of this class.
//
// The window's own close command minimises it, as MDI children do: the
// project windows go together, only when the project closes or the program
// quits (Release first), so that no project is left running unseen.
class TProjectWindow : public QWidget {
  Q_OBJECT
 public:
  TProjectWindow(int tag, const QString& caption, QWidget* parent = nullptr);
  int Tag() const { return tag_; }
  // The source window with at least one source file open.
  virtual bool HasSourceFiles() const { return false; }
  // Lays the view out for its size and font and rebuilds its lines: on
  // resize, and whenever the main window refreshes or repaints all windows.
  virtual void FormResize() {}
  // The frame buttons the MDI frame gives this window (empty: the usual ones).
  virtual Qt::WindowFlags FrameFlags() const { return {}; }
  // The next close frees the window.
  void Release() { released_ = true; }
  // The design size the MDI frame opens with (the frame sizes itself to
  // its widget's hint, not to an earlier resize).
  QSize sizeHint() const override { return {320, 200}; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  int tag_;
  bool released_ = false;
};

// A dialog created at start-up and shown on demand.
class TStartupDialog : public QDialog {
  Q_OBJECT
 public:
  TStartupDialog(const char* className, const QString& caption, QWidget* parent = nullptr);
};
