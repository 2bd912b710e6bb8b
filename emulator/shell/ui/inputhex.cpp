/*
 * Runs the modal prompts for addresses, numbers and strings, and leaves judging the entry to the
 * core object. Each GetInput call prepares the core, shows the dialog through Ask, hands the entry
 * to the matching Accept method and ends with Finish. One dialog serves successive prompts, so the
 * core's settings and history are shared between them and the Prepare step has to come before Ask.
 * The derived dialog adds the choice of address type, kept in the core's Physical flag.
 */
#include "ui/inputhex.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "emulator/texts.h"

TInputHexData::TInputHexData(Prompts& prompts, RegisterLookup registers, QWidget* parent)
    : QDialog(parent), core_(prompts, std::move(registers)) {
  setObjectName("TInputHexData");
  setModal(true);
  body_ = new QVBoxLayout(this);
  prompt_ = new QLabel(this);
  prompt_->setObjectName("StaticText1");
  combo_ = new QComboBox(this);
  combo_->setObjectName("ComboBox1");
  combo_->setEditable(true);
  combo_->setInsertPolicy(QComboBox::NoInsert);  // the history is ours
  // The history is offered in the drop-down only: an entry completed inline
  // would turn "0" into the first remembered entry that starts with it.
  combo_->setCompleter(nullptr);
  // Typed keys reach the box itself (its entry's focus goes to the box),
  // which hands them to the entry without the entry's filters: the key
  // filter watches both.
  combo_->installEventFilter(this);
  combo_->lineEdit()->installEventFilter(this);
  absolute_ = new QCheckBox("Absolute Access", this);
  absolute_->setObjectName("IsAbsolute");
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setObjectName("BitBtn1");
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton("CANCEL", QDialogButtonBox::RejectRole);
  cancel->setObjectName("BitBtn2");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  body_->addWidget(prompt_);
  body_->addWidget(combo_);
  body_->addWidget(absolute_);
  body_->addWidget(buttons);
  setMinimumWidth(340);
}

// The test uses the core's current flags, so the preparation of a prompt can change which keys the
// field takes. One failing character swallows the whole key; keys without text, such as the
// arrows, go through.
bool TInputHexData::eventFilter(QObject* watched, QEvent* e) {
  if ((watched == combo_ || watched == combo_->lineEdit()) && e->type() == QEvent::KeyPress) {
    const QString text = static_cast<QKeyEvent*>(e)->text();
    for (char32_t c : text.toUcs4())
      if (!InputKeyPasses(core_.flags, c)) return true;  // dropped
  }
  return QDialog::eventFilter(watched, e);
}

void TInputHexData::ShowHistory() {
  // Clearing and refilling an editable combo box overwrites its edit text, so the text is saved
  // here and put back at the end.
  const QString text = combo_->currentText();
  combo_->clear();
  for (const std::string& item : core_.history.Items())
    combo_->addItem(QString::fromStdString(item));
  combo_->setEditText(text);
}

void TInputHexData::FormShow() {
  absolute_->setVisible(core_.ShowAbsolute);
  // With KeepSelection the preset stays selected as Ask left it, and the first typed character
  // replaces it. Otherwise the caret goes behind the preset and typing appends.
  if (core_.KeepSelection) return;
  combo_->lineEdit()->deselect();
  combo_->lineEdit()->end(false);
  // Showing the dialog focuses the entry, which may select it again; the
  // caret goes behind the preset once the dialog is up.
  QMetaObject::invokeMethod(
      this,
      [this] {
        combo_->lineEdit()->deselect();
        combo_->lineEdit()->end(false);
      },
      Qt::QueuedConnection);
}

std::optional<std::string> TInputHexData::Ask(const AddressPrompt& p) {
  setWindowTitle(QString::fromStdString(p.caption));
  prompt_->setText(QString::fromStdString(p.prompt));
  ShowHistory();
  // Set after ShowHistory, which would otherwise keep the text left in the field.
  combo_->setEditText(QString::fromStdString(p.preset));
  combo_->lineEdit()->selectAll();
  FormShow();
  combo_->setFocus();
  const bool confirmed = RunModal ? RunModal(*this) : exec() == QDialog::Accepted;
  if (!confirmed) return std::nullopt;
  // A confirmed empty field gives an empty string, which stays distinct from the nullopt of a
  // cancel.
  return combo_->currentText().toStdString();
}

// After every entry: the history in the list, the field emptied and focused.
void TInputHexData::Finish() {
  // Emptied before ShowHistory, because that method preserves whatever text it finds.
  combo_->setEditText("");
  ShowHistory();
  combo_->setFocus();
}

bool TInputHexData::GetInputHexData(const AddressPrompt& p, uint16_t& segment, uint16_t& offset,
                                    bool offsetOnly, bool isSigned, bool allowSymbol,
                                    const std::string& errorText) {
  core_.PrepareHexData(offsetOnly, isSigned, allowSymbol);
  const std::optional<std::string> entry = Ask(p);
  // Called after a cancel as well, with nullopt, so the core alone decides the result.
  const bool ok = core_.AcceptHexData(entry, segment, offset, errorText);
  Finish();
  return ok;
}

bool TInputHexData::GetInputHex(const AddressPrompt& p, uint32_t& value, bool showAbsolute,
                                const std::string& errorText) {
  core_.PrepareHex(showAbsolute);
  const bool ok = core_.AcceptHex(Ask(p), value, errorText);
  Finish();
  return ok;
}

bool TInputHexData::GetInputInt(const AddressPrompt& p, int32_t& value,
                                const std::string& errorText) {
  core_.PrepareInt();
  const bool ok = core_.AcceptInt(Ask(p), value, errorText);
  Finish();
  return ok;
}

// The error text is ignored here, as AcceptString takes none.
bool TInputHexData::GetInputString(const AddressPrompt& p, std::string& text, const std::string&) {
  core_.PrepareString();
  const bool ok = core_.AcceptString(Ask(p), text);
  Finish();
  return ok;
}

TInputHexDataPhy::TInputHexDataPhy(Prompts& prompts, RegisterLookup registers, QWidget* parent)
    : TInputHexData(prompts, std::move(registers), parent) {
  setObjectName("TInputHexDataPhy");
  auto* box = new QGroupBox("Address Type", this);
  box->setObjectName("RadioGroup1");
  auto* row = new QHBoxLayout(box);
  group_ = new QButtonGroup(this);
  const char* items[] = {"Real Address", corvium::text::kPhysicalAddress};
  for (int i = 0; i < 2; ++i) {
    auto* b = new QRadioButton(items[i], box);
    // The ids are 0 for real and 1 for physical, so the click handler can store id != 0 as the
    // flag.
    group_->addButton(b, i);
    row->addWidget(b);
  }
  group_->button(0)->setChecked(true);
  // idClicked reports user clicks only; setChecked from code does not write the flag.
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) { Core().Physical = id != 0; });
  Body()->insertWidget(2, box);  // between the entry field and the buttons
}

void TInputHexDataPhy::FormShow() {
  TInputHexData::FormShow();
  // The flag can change through Core() between prompts, so the buttons are set from it at each
  // showing.
  group_->button(Core().Physical ? 1 : 0)->setChecked(true);
}
