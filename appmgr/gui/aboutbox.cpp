/*
 * Draws and runs the About dialog, which starts with its web button hidden and disabled. Key
 * presses reach the dialog's handler, which feeds them to a small matcher; when the matcher
 * reports the whole sequence, the button appears and the pictures change places. The matcher's
 * only state is the count of letters matched so far, kept between key presses.
 */
#include "appmgr/gui/aboutbox.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace appmgr {
namespace {

// Our own pictures: the device seen from the front, and a plain badge.
QPixmap Picture(bool first) {
  QPixmap pm(48, 48);
  pm.fill(Qt::white);
  QPainter p(&pm);
  p.setPen(Qt::black);
  if (first) {
    p.drawRoundedRect(8, 2, 32, 44, 4, 4);
    p.fillRect(12, 6, 24, 18, Qt::darkGreen);
    for (int y = 28; y < 44; y += 5)
      for (int x = 12; x < 36; x += 8) p.drawRect(x, y, 5, 3);
  } else {
    p.setBrush(QColor(0, 60, 160));
    p.drawEllipse(4, 4, 40, 40);
    p.setPen(Qt::white);
    p.drawText(QRect(4, 4, 40, 40), Qt::AlignCenter, "NM");
  }
  return pm;
}

}  // namespace

bool KeySequence::Feed(int key, Qt::KeyboardModifiers modifiers) {
  const bool held = (modifiers & Qt::ControlModifier) && (modifiers & Qt::AltModifier);
  // Ctrl and Alt themselves arrive as keys too: they neither match nor
  // start over.
  if (key == Qt::Key_Control || key == Qt::Key_Alt) return false;
  // A wrong letter may itself begin the sequence: K, E, K leaves the count at 1, not 0, so going
  // on with E, M, L, O still completes it.
  if (!held || key != kHiddenSequence[matched_]) {
    matched_ = held && key == kHiddenSequence[0] ? 1 : 0;
    return false;
  }
  // The count is 0 to 4 before this step, so the index goes no further than the terminator at 5,
  // where the count is reset.
  if (kHiddenSequence[++matched_] != '\0') return false;
  matched_ = 0;
  return true;
}

bool KeySequence::Feed(const QKeyEvent& e) {
  return Feed(e.key(), e.modifiers());
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About");
  auto* v = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  picture1_ = new QLabel(this);
  picture1_->setPixmap(Picture(true));
  picture1_->hide();
  picture2_ = new QLabel(this);
  picture2_->setPixmap(Picture(false));
  row->addWidget(picture1_);
  row->addWidget(picture2_);
  auto* texts = new QVBoxLayout;
  texts->addWidget(new QLabel("DU Vuvezoviroru Devuduv Version 1.12", this));
  texts->addWidget(new QLabel("Applications manager of the Notebook Mate kit", this));
  row->addLayout(texts);
  v->addLayout(row);
  auto* buttons = new QHBoxLayout;
  web_ = new QPushButton("Programmer's &Web", this);
  web_->setEnabled(false);
  web_->hide();
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  buttons->addWidget(web_);
  buttons->addStretch();
  buttons->addWidget(ok);
  v->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(web_, &QPushButton::clicked, this,
          [] { QDesktopServices::openUrl(QUrl(kProgrammersWeb)); });
}

void TAboutBox::ShowWebButton() {
  web_->show();
  web_->setEnabled(true);
  picture1_->show();
  picture2_->hide();
}

bool TAboutBox::firstPictureShown() const {
  // isHidden tells the explicit hide() apart from a dialog that is not on screen yet; isVisible
  // would be false in both cases.
  return !picture1_->isHidden();
}

void TAboutBox::keyPressEvent(QKeyEvent* e) {
  if (keys_.Feed(*e)) {
    ShowWebButton();
    return;
  }
  // Keys that do not complete the sequence go on to QDialog, so Escape and Enter keep working.
  QDialog::keyPressEvent(e);
}

}  // namespace appmgr
