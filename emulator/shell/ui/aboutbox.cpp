/*
 * Builds a modal box with fixed product lines and a read-only memo, and fills the memo with the
 * names the three plug-ins report. The constructor leaves the memo empty; each showing asks the
 * plug-ins again through FormShow.
 */
#include "ui/aboutbox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "plugin_abi.h"

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("TAboutBox");
  setWindowTitle("About");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* picture = new QLabel(this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  auto* product = new QLabel("CORVIUM  Version 1.0", this);
  product->setObjectName("ProductName");
  layout->addWidget(picture);
  layout->addWidget(product);
  layout->addWidget(new QLabel("Notebook Mate emulator and debugger", this));
  layout->addWidget(new QLabel("Part of the Notebook Mate development kit", this));
  layout->addWidget(new QLabel("Plugin Information", this));
  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName("Memo1");
  memo_->setReadOnly(true);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setMinimumWidth(380);
  // Room for three lines, one per plug-in, plus 16 pixels for the frame: a line spacing of 15
  // gives 61.
  memo_->setFixedHeight(memo_->fontMetrics().lineSpacing() * 3 + 16);
  layout->addWidget(memo_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

void TAboutBox::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TAboutBox::FormShow() {
  // Emptied first, or a second showing would list the names twice.
  memo_->clear();
  for (void (*name)(char*) : {unasmGetPluginName, viewGetPluginName, keyGetPluginName}) {
    char buffer[256] = {};
    name(buffer);
    // Ends the text even if a plug-in filled all 256 bytes without a terminator.
    buffer[sizeof buffer - 1] = 0;
    memo_->appendPlainText(QString::fromLocal8Bit(buffer));
  }
  memo_->moveCursor(QTextCursor::Start);  // the first plug-in in view
}
