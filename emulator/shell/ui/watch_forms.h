// The "Watch" window (TWatchForm over WatchList), its "Watch Edit" dialog
// (TWatchEditDlg, with the expression history) and the "Local Variable"
// dialog (TLocalVarDlg). The watches read the processor's registers and
// memory through the debugger reads; symbols are the symbol window's.
//
// What these ask of the other windows the main window hands them as it
// creates the windows.
#pragma once
#include <QDialog>
#include <functional>
#include <map>
#include <string>

#include "machine/debug_menu.h"
#include "machine/processor_watch.h"
#include "ui/forms.h"
#include "watches.h"

class IniFile;
class Prompts;
class QAction;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QTreeWidget;

class TWatchEditDlg : public QDialog {
  Q_OBJECT
 public:
  TWatchEditDlg(Prompts& prompts, QWidget* parent = nullptr);

  // Shows the dialog with the expression and type; on OK they hold the
  // answer (an empty expression when none was given). False on Cancel.
  bool Execute(std::string& expression, int& type, std::string& dumpBytes);

  WatchHistory& History() { return history_; }
  void LoadHistory(const IniFile& file);
  void SaveHistory(IniFile& file) const { history_.SaveHistory(file); }

  QComboBox* Expression() const { return expression_; }
  QButtonGroup* DisplayType() const { return type_; }
  QLineEdit* DumpBytes() const { return count_; }
  // OK: true when the dialog closes.
  bool OkBtnClick();
  void SetType(int type);
  // Runs instead of the modal loop when set (tests): fills the dialog and
  // returns whether OK was accepted.
  std::function<bool(TWatchEditDlg&)> RunModal;

 private:
  void ShowHistory();

  Prompts& prompts_;
  WatchHistory history_;
  QComboBox* expression_;
  QButtonGroup* type_;
  QLineEdit* count_;
  QLabel* countLabel_;
};

class TWatchForm : public TProjectWindow, public WatchCommands {
  Q_OBJECT
 public:
  TWatchForm(Prompts& prompts, QWidget* parent = nullptr);
  ~TWatchForm() override;

  WatchList& List() { return list_; }
  QTreeWidget* WatchListView() const { return view_; }
  void RefreshWatchView();
  void SaveWatchList(IniFile& file) const { list_.SaveWatchList(file); }
  void LoadWatchList(const IniFile& file);
  // The edit dialog with an expression (the symbol window passes its key),
  // then Add's checks and the new row.
  void Add1Click() override { Add1Click(std::string()); }
  void Add1Click(const std::string& expression);
  void Delete1Click();
  void Edit1Click();
  void Evaluate1Click() override { RefreshWatchView(); }
  void JumpDumpViewClick();
  // Rows of the local-variable dialog: WORD watches; the duplicates' warning.
  void AddLocalWatches(const std::vector<std::string>& keys);
  // Where Add and Edit ask for the expression (none: they do nothing).
  TWatchEditDlg* EditDialog = nullptr;

  QMenu* PreparePopup();
  QAction* Action(const std::string& text) const;

 private:
  void ShowRows();
  int SelectedRow() const;
  bool Checked(const std::string& expression, int type, const std::string& dumpBytes, int edited);

  Prompts& prompts_;
  WatchList list_;
  QTreeWidget* view_;
  QMenu* popup_;
  std::map<std::string, QAction*> actions_;
};

class TLocalVarDlg : public QDialog, public LocalVariables {
  Q_OBJECT
 public:
  explicit TLocalVarDlg(Prompts& prompts, QWidget* parent = nullptr);

  // Whether the command is available for the cursor of the source window
  // (view 0) or the disassembly window (view 1).
  bool LocalVarJudge(int view) override;
  void LocalVarToWatch(uint16_t segment, uint16_t offset) override;

  QListWidget* CheckList() const { return list_; }
  QLabel* Caption() const { return caption_; }
  void AllCheckClick();
  // Runs instead of the modal loop when set (tests): checks entries and
  // returns whether "Add Watch" was pressed.
  std::function<bool(TLocalVarDlg&)> RunModal;
  // The cursor's address in the source window (view 0) or the disassembly
  // window (view 1); false without a window or a cursor.
  std::function<bool(int view, uint16_t& segment, uint16_t& offset)> CursorAddress;
  // The checked variables into the watch window.
  std::function<void(const std::vector<std::string>& keys)> AddWatches;

 private:
  Prompts& prompts_;
  QLabel* caption_;
  QListWidget* list_;
};
