// The manager's windows: the main window TForm1, the progress dialog
// TProgressForm that runs every long operation, and the properties dialog
// TPropartiesForm of a new add-in. The work itself is AddinManager's; the
// windows only show it.
#pragma once
#include "appmgr/core/manager.h"
#include "appmgr/core/settings.h"
#include "appmgr/os/osupdate.h"
#include "platform/base/prompts.h"
#include "platform/serial/clock.h"

#include <QDialog>
#include <QMainWindow>
#include <QStyledItemDelegate>

#include <functional>
#include <map>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;

namespace appmgr {

class StatusPanel;
class TransferAnimation;

// Runs one operation while it is shown: the operation starts once, after
// the dialog's first paint, and its result closes the dialog.
class TProgressForm : public QDialog {
  Q_OBJECT
 public:
  enum Mode { kConnect = 1, kBackup = 2, kApply = 3, kUpdate = 0 };
  explicit TProgressForm(QWidget* parent);
  int Run(Mode mode, std::function<int()> operation, std::function<void()> cancel);
  // The OS update (mode 0): the first phase and, when it succeeds, the
  // second; 1 when both did, else 2.
  int RunOsUpdate(std::function<bool()> phase1, std::function<bool()> phase2,
                  std::function<void()> cancel);
  Mode mode() const { return mode_; }
  void SetStatus(int line, const QString& text);
  void SetProgress(int percent);
  void SetAnimation(ManagerUi::Animation a);
  int runs() const { return runs_; }
  TransferAnimation* animation() { return animation_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  std::function<int()> operation_;
  std::function<void()> cancel_;
  Mode mode_ = kConnect;
  bool started_ = false;
  int runs_ = 0;
  QLabel* line1_;
  QLabel* line2_;
  TransferAnimation* animation_;
  QProgressBar* bar_;
  QPushButton* cancelButton_;
};

// Name and comment of a new add-in, in device characters.
class TPropartiesForm : public QDialog {
  Q_OBJECT
 public:
  TPropartiesForm(QWidget* parent, AddinEntry& entry, const QString& path);
  // SET: true. Under KIT_NONINTERACTIVE it answers SET without showing.
  bool Ask();
  QLineEdit* nameEdit() { return name_; }
  QLineEdit* commentEdit() { return comment_; }
  void Set();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  AddinEntry& entry_;
  bool nameFixed_ = false;
  QLineEdit* name_;
  QLineEdit* comment_;
  // Where Enter in each edit moves the focus.
  std::map<QObject*, QWidget*> next_;
};

// A line of the program list: the icon and two text lines, 44 pixels high.
class ProgramLineDelegate : public QStyledItemDelegate {
 public:
  explicit ProgramLineDelegate(QObject* parent, bool dataList)
      : QStyledItemDelegate(parent), dataList_(dataList) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {200, 44};
  }

 private:
  bool dataList_;
};

class TForm1 : public QMainWindow, private ManagerUi, private OsUpdateUi {
  Q_OBJECT
 public:
  TForm1(SettingsStore& store, std::unique_ptr<Prompts> prompts);
  ~TForm1() override;

  AddinManager& manager() { return *manager_; }
  TProgressForm* progressForm() { return progress_; }
  // The connect/apply command (tool bar button, "&Import from NM"/"&Update NM").
  void SyncroButtonClick();
  void TransStopClick();
  // Adds files (message 0x600): connects first when needed; applies and,
  // with `closeAfter`, closes when the connection was made here.
  void AddFiles(const QStringList& files, bool closeAfter);
  void AddFileClick();
  void DeleteClick();
  ManagerUi::Buttons buttonMode() const { return buttons_; }
  // The files of the command line, taken at the first paint. One that is
  // dropped is named with the reason; with none left the program closes.
  void TakeCommandLine(const QStringList& args);
  // The program's exit status once it closed: 0, or 1 after an install
  // from the command line that left out a file named there.
  int exitStatus() const { return exitStatus_; }
  // The OS update ("&OS Update"): its open dialog, then the update of the
  // file chosen there.
  void ExecOsupdateClick();
  void OsUpdateFile(const QString& path);
  OsUpdater& updater() { return *updater_; }
  QMenu* fileMenu() { return fileMenu_; }
  QMenu* commMenu() { return commMenu_; }
  // The "Comm Port" entry that names a device by its path, and the question
  // it asks: the path shown first, the answer ("" when cancelled).
  QAction* deviceAction() { return deviceAction_; }
  std::function<QString(const QString& shown)> AskDevicePath;
  QAction* osUpdateAction() { return osUpdateAction_; }

  // The data list's side (datalist.cpp). The lists' pop-up menu, ready
  // to open: the list focused, the line at `pos` selected, the items'
  // enables set.
  QMenu* PreparePopup(QListWidget* list, const QPoint& pos);
  QListWidget* programList() { return programList_; }
  QListWidget* dataList() { return dataList_; }
  // The Backup command: its save dialog, then BackupTo.
  void DataDownloadClick();
  // A backup into the chosen name: ".ADT" added when it has none, an
  // existing file replaced only after the question. The result.
  int BackupTo(const QString& chosen);

  // The window's own rules (windowrules.cpp): the About box (its web
  // button shown after the hidden key sequence), the port and speed menus
  // only while the port is closed, and the lists as drop targets.
  void AboutClick(bool withWebButton);
  // While the port is open: the session-end text shown, true (the end is
  // refused).
  bool RefuseSessionEnd();
  // Whether a drag of these files is taken: every one exists and has a
  // known type. The files a drop adds: those that exist, have one of the
  // three extensions and a known type.
  static bool AcceptsDrag(const QStringList& files);
  static QStringList DroppedFiles(const QStringList& files);
  // Set while the About box is open (tests look at it).
  class TAboutBox* aboutBox() {
    return aboutBox_;
  }

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  // The stored width of the program list, once the window is laid out.
  void RestoreProgramListWidth();
  // ManagerUi.
  void Error(const std::string& text) override;
  void Warning(const std::string& text) override;
  void Information(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  void Status(int line, const std::string& text) override;
  void Progress(int percent) override;
  void SelectProgramLine(int line, bool selected) override;
  void Beep() override;
  void SetButtons(Buttons mode) override;
  void ShowAnimation(Animation a) override;
  void ListsChanged() override;
  bool Properties(AddinEntry& entry, const std::string& path) override;
  void PressCancel() override;
  void BusyCursor(bool on) override;
  // OsUpdateUi.
  void EnableMenus(bool on) override;
  void EnableOsUpdate(bool on) override;
  void EnableAbort(bool on) override;
  void BuildOsUpdateMenu(QMenu* comm);

  void BuildMenusAndTools();
  // The port menu's checks and the device entry's text from the settings.
  void ShowPort();
  void ChooseDeviceClick();
  void OpenLink();
  void SetUpDataSide();
  void SetUpWindowRules();

  SettingsStore& store_;
  ManagerSettings settings_;
  std::unique_ptr<Prompts> prompts_;
  platform::SteadyClock clock_;
  std::unique_ptr<TCOMM> comm_;
  std::unique_ptr<DeviceLink> link_;
  std::unique_ptr<AddinManager> manager_;
  OsImage osImage_;
  std::unique_ptr<OsUpdater> updater_;
  OsUpdateOptions osOptions_;
  bool shownOnce_ = false;
  int exitStatus_ = 0;
  // Files of the command line that were left out before any was added.
  int droppedFiles_ = 0;
  QMenu* fileMenu_ = nullptr;
  QMenu* commMenu_ = nullptr;
  QAction* portActions_[5] = {};
  QAction* deviceAction_ = nullptr;
  QAction* osUpdateAction_ = nullptr;
  TProgressForm* progress_;
  QListWidget* programList_;
  QListWidget* dataList_;
  StatusPanel* statusPanel_;
  QListWidget* focusedList_ = nullptr;
  QMenu* popup_ = nullptr;
  QAction* popupAdd_ = nullptr;
  QAction* popupDelete_ = nullptr;
  QAction* popupBackup_ = nullptr;
  std::unique_ptr<class KeySequence> hiddenKeys_;
  class TAboutBox* aboutBox_ = nullptr;
  const void* lastKey_ = nullptr;
  quint64 lastKeyTime_ = 0;
  QLabel* statusText_;
  QTimer* keepAlive_;
  QAction* syncAction_;
  QAction* abortAction_;
  QAction* addAction_;
  QAction* deleteAction_;
  QAction* menuAddAction_;
  Buttons buttons_ = Buttons::kNormal;
  int progressValue_ = -1;
};

}  // namespace appmgr
