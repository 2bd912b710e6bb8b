// The address input dialogs: a prompt, an editable list of the last entries,
// OK and "CANCEL", "Absolute Access" on request, and in the second dialog a
// choice between a real and a physical address.
#pragma once
#include <QDialog>

#include "core/inputhex_core.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

class TInputHexData : public QDialog, public AddressAsker {
  Q_OBJECT
 public:
  TInputHexData(Prompts& prompts, RegisterLookup registers, QWidget* parent = nullptr);

  bool GetInputHexData(const AddressPrompt& p, uint16_t& segment, uint16_t& offset, bool offsetOnly,
                       bool isSigned, bool allowSymbol, const std::string& errorText) override;
  bool GetInputHex(const AddressPrompt& p, uint32_t& value, bool showAbsolute,
                   const std::string& errorText) override;
  bool GetInputInt(const AddressPrompt& p, int32_t& value, const std::string& errorText) override;
  bool GetInputString(const AddressPrompt& p, std::string& text,
                      const std::string& errorText) override;

  InputHexCore& Core() { return core_; }
  QComboBox* ComboBox1() const { return combo_; }
  QCheckBox* IsAbsolute() const { return absolute_; }
  // The history as the list shows it, after AddHistory or LoadHistory.
  void ShowHistory();

  // Runs instead of the modal loop when set (tests): gets the dialog shown
  // and returns whether it was confirmed.
  std::function<bool(TInputHexData&)> RunModal;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  virtual void FormShow();
  QVBoxLayout* Body() const { return body_; }

 private:
  // Shows the dialog with the prompt; the entry, nullopt when cancelled.
  std::optional<std::string> Ask(const AddressPrompt& p);
  void Finish();

  InputHexCore core_;
  QLabel* prompt_;
  QComboBox* combo_;
  QCheckBox* absolute_;
  QVBoxLayout* body_;
};

class TInputHexDataPhy : public TInputHexData {
  Q_OBJECT
 public:
  TInputHexDataPhy(Prompts& prompts, RegisterLookup registers, QWidget* parent = nullptr);
  QButtonGroup* RadioGroup1() const { return group_; }

 protected:
  void FormShow() override;

 private:
  QButtonGroup* group_;
};
