/*
 * Builds two modal dialogs that show the pins of kPinGroups as clickable strips, one strip per
 * group. The shared base creates the strips and the OK button, then each derived constructor calls
 * Place for the geometry and fills the strips with pin items. A click on a strip comes back
 * through the virtual IODisplay1ItemClick, where each dialog applies its own change and repaints.
 */
#include "ui/port_dialogs.h"

#include <QLabel>
#include <QPushButton>

#include "machine/pin_groups.h"
#include "ui/iodisplay.h"

TPinGroupDialog::TPinGroupDialog(const char* className, const QString& caption, bool single,
                                 QWidget* parent)
    : QDialog(parent) {
  setObjectName(className);
  setWindowTitle(caption);
  setModal(true);
  for (size_t g = 0; g < IODisplays.size(); ++g) {
    auto* strip = new IODisplay(this);
    strip->setObjectName(QString("IODisplay%1").arg(g + 1));
    strip->SetSingle(single);
    const int group = static_cast<int>(g);
    // The group index is captured by value because the loop variable is gone by the time a click
    // arrives. The virtual call then reaches the derived dialog's handler.
    strip->OnItemClick = [this, group](int32_t port, bool hiLow, int, int, Qt::MouseButton) {
      IODisplay1ItemClick(group, port, hiLow);
    };
    IODisplays[g] = strip;
  }
  Button1 = new QPushButton("OK", this);
  Button1->setObjectName("Button1");
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

// Call once, after the strips exist: each call creates a new set of labels.
void TPinGroupDialog::Place(int stripHeight, int rowStep, QSize client, int buttonY) {
  for (size_t g = 0; g < IODisplays.size(); ++g) {
    const int x = (g % 2) ? 176 : 8;
    // Even indexes go left, odd ones right, two to a row: with rowStep 56, g = 3 lands at x 176, y
    // 24 + 1 * 56 = 80.
    const int y = 24 + static_cast<int>(g / 2) * rowStep;
    IODisplays[g]->setGeometry(x, y, 145, stripHeight);
    auto* label = new QLabel(kPinGroups[g].label, this);
    label->setObjectName(QString("Label%1").arg(g + 1));
    label->move(x, y - label->sizeHint().height() - 2);
  }
  Button1->setGeometry(120, buttonY, 91, 21);
  setFixedSize(client);
}

TIOSettingForm::TIOSettingForm(QWidget* parent)
    : TPinGroupDialog("TIOSettingForm", "Generic Port Status", false, parent) {
  Place(33, 56, {331, 211}, 184);
  InitIOPattern();
}

void TIOSettingForm::InitIOPattern() {
  for (size_t g = 0; g < kPinGroups.size(); ++g) {
    const PinGroup& group = kPinGroups[g];
    for (int pin = group.firstPin; pin < group.firstPin + group.pinCount; ++pin)
      IODisplays[g]->AddPortItem(pin, PinStatusItem(static_cast<int>(g), pin));
  }
}

void TIOSettingForm::IODisplay1ItemClick(int group, int32_t port, bool hiLow) {
  IODisplay* strip = IODisplays[group];
  TIODisplayItem item = strip->GetPortItem(port);
  // False leaves the strip untouched; otherwise the local item must be stored back before the
  // repaint.
  if (!ClickPinStatus(group, port, hiLow, item)) return;
  strip->SetPortState(port, item);
  strip->update();
}

TIOConfigForm::TIOConfigForm(QWidget* parent)
    : TPinGroupDialog("TIOConfigForm", "I/O Resrt Status Configration", true, parent) {
  Place(21, 44, {333, 180}, 152);
  FormCreate();
}

void TIOConfigForm::FormCreate() {
  // The same index selects group and strip, so both arrays must have equal length.
  for (size_t g = 0; g < kPinGroups.size(); ++g) {
    const PinGroup& group = kPinGroups[g];
    for (int pin = group.firstPin; pin < group.firstPin + group.pinCount; ++pin)
      IODisplays[g]->AddPortItem(pin, PinResetItem(static_cast<int>(g), pin));
  }
}

void TIOConfigForm::IODisplay1ItemClick(int group, int32_t port, bool hiLow) {
  (void)hiLow;  // one row: the level alone
  IODisplay* strip = IODisplays[group];
  TIODisplayItem item = strip->GetPortItem(port);
  if (!ClickPinReset(group, port, item)) return;
  strip->SetPortState(port, item);
  strip->update();
}
