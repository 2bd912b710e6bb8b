// The hardware configuration dialog ("Hardware Configration") over the
// configuration model MemConfig and the settings MachineSettings, and the
// chip properties dialog it opens for the chip tree's Add and Proparties.
#pragma once
#include <QDialog>
#include <functional>

#include "config/chipcommands.h"
#include "platform/base/prompts.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class HexEdit;

// "Chip File Propaties": one chip entry's fields, checked on OK.
class TChipProparty : public QDialog {
  Q_OBJECT
 public:
  TChipProparty(Prompts& prompts, QWidget* parent = nullptr);

  void SetFields(const ChipDialogFields& fields);
  ChipDialogFields Fields() const;
  // Enables the fields by kind and fills the part list (RadioGroup1Click).
  void KindChosen(int kind);
  // Browse's file question; tests answer it ("" when cancelled).
  std::function<QString()> AskFile;
  void Button1Click();
  // OK: the checks; a failed one shows its box and keeps the dialog open.
  void BitBtn1Click();

  QLineEdit* CaptionEdit;
  QLineEdit* ChipFileEdit;
  QPushButton* Button1;
  HexEdit* LoadOfsEdit;
  QLineEdit* FileSizeEdit;
  QButtonGroup* RadioGroup1;
  QComboBox* ComboBox1;
  HexEdit* ProgAreaEdit;
  QButtonGroup* RadioGroup2;

 private:
  void ChangePluginList(int kind);
  Prompts& prompts_;
};

class TMemConfigForm : public QDialog {
  Q_OBJECT
 public:
  TMemConfigForm(Prompts& prompts, QWidget* parent = nullptr);

  // What the OK handler asks of the main window.
  std::function<bool()> HasChildWindows;
  std::function<void()> RedrawSource;
  std::function<void()> RefreshDisassembly;
  // With a project open: the memory manager's pages go back to the chips
  // before a chip command changes them, and are mapped afresh after.
  std::function<bool()> ProjectOpen;
  // Runs a sub-dialog modally; tests replace it.
  std::function<int(QDialog&)> ExecDialog;
  // Opens the chip tree's pop-up; tests replace it.
  std::function<void(QMenu&, const QPoint& globalPos)> ExecMenu;
  // The file choosers: title, filter, start; "" when cancelled.
  std::function<QString(const QString& title, const QString& filter, const QString& start)> AskFile;
  // The I/O default status dialog.
  std::function<void()> ShowIOConfig;

  // FormShow: the first page, the tree rebuilt and expanded, the fields
  // from the project and the settings.
  void FormShow();
  void BitBtn1Click();
  // The tree's pop-up at a point of the tree's viewport: only over a node
  // that is not the root. False when no menu opened.
  bool TreeView1MouseUp(const QPoint& pos);
  void Add1Click();
  void Del1Click();
  void Proparties1Click();
  void ProgIntEnClick();
  void FlashIntClick();
  void MemRefClick();
  void TabSheet2Show();
  void TabSheet4Show();
  void RebuildTree();

  QTabWidget* PageControl1;
  QLineEdit* ProjectNameEdit;
  QSpinBox* CCpuClock;
  QSpinBox* CVsync;
  QCheckBox* LogicBoxes[6];
  QTreeWidget* TreeView1;
  QCheckBox* ProgIntEn;
  QGroupBox* FlashIntBox;
  QButtonGroup* FlashInt;
  QPlainTextEdit* Memo1;
  QLineEdit* DDConfigEdit;
  QSpinBox* CWindowWidth;
  QSpinBox* CWindowHeight;
  QSpinBox* CDispMult;
  QSpinBox* CDispHeight;
  QSpinBox* CDispWidth;
  QSpinBox* CBitmapXofs;
  QSpinBox* CBitmapYofs;
  QCheckBox* UseTablet;
  QSpinBox* CLeftSpace;
  QSpinBox* CRightSpace;
  QSpinBox* CTopSpace;
  QSpinBox* CBottomSpace;
  QCheckBox* UseBack;
  QLineEdit* HardKeyPic;
  QSpinBox* CBackXofs;
  QSpinBox* CBackYofs;
  QPlainTextEdit* Memo2;
  QLineEdit* KeyConfigEdit;
  QSpinBox* CTabEdit;
  QCheckBox* MemRef;
  QCheckBox* ESOverride;
  QLabel* SystemRamLabel;
  HexEdit* SystemRamSeg;
  QCheckBox* DisableBrkDlg;
  HexEdit* AddinSeg;
  QMenu* PopupMenu1;
  QAction* Add1;
  QAction* Del1;
  QAction* Proparties1;

 protected:
  // Only OK closes the dialog: Escape does nothing.
  void reject() override {}
  // The tree's right-button release opens the pop-up.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildGeneral();
  void BuildChips();
  void BuildDisplay();
  void BuildTablet();
  void BuildKeyboard();
  void BuildSource();
  void BuildAddin();
  void SettingsToControls();
  void BindSettings();
  static std::string& BackgroundFileSetting();
  void ChooseFile(const QString& title, std::string& setting, QLineEdit* edit, bool picture);
  // The selected tree node as a group (0-13) and entry index (-1: the group node).
  bool Selected(int& group, int& index) const;
  ChipCommandHooks Hooks() const;
  int RunChipDialog(TChipProparty& dialog);

  Prompts& prompts_;
  int shownTabColumns_ = 0;
  QTreeWidgetItem* root_ = nullptr;
};
