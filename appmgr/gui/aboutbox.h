// The About box with its hidden web button, and the key sequence that
// shows it: while Ctrl and Alt are held, the letters of kHiddenSequence in
// order; a wrong key, or a key without both, starts over.
#pragma once
#include <QDialog>
#include <QString>

class QKeyEvent;
class QLabel;
class QPushButton;

namespace appmgr {

inline constexpr const char* kHiddenSequence = "KEMLO";
// The address the web button opens: ours, a placeholder.
inline constexpr const char* kProgrammersWeb = "https://example.org/notebook-mate/";

class KeySequence {
 public:
  // True on the key that completes the sequence (the count starts over).
  bool Feed(int key, Qt::KeyboardModifiers modifiers);
  // The same from a key event.
  bool Feed(const QKeyEvent& e);
  int matched() const { return matched_; }

 private:
  int matched_ = 0;
};

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* parent);
  // The web button shown and enabled, the first picture shown, the second
  // hidden.
  void ShowWebButton();
  QPushButton* webButton() { return web_; }
  bool firstPictureShown() const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  KeySequence keys_;
  QPushButton* web_;
  QLabel* picture1_;
  QLabel* picture2_;
};

}  // namespace appmgr
