// corvium's main window: the MDI frame with its menus, tool bars and status
// panels, the run commands and the key plug-in's messages.
#pragma once
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/inputhex_core.h"
#include "core/recent_projects.h"
#include "core/run_control.h"
#include "core/tracelog.h"
#include "machine/real_machine.h"
#include "machine/shell_debugger.h"
#include "platform/base/prompts.h"
#include "platform/base/settingsstore.h"
#include "plugin_abi.h"

class QAction;
class QDialog;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QToolBar;
class IniFile;
class TInputHexData;
class TInputHexDataPhy;
class TLocalVarDlg;
class TMachineControls;
class TProjectWindow;
class TSearchForm;
class TSourceForm;
class TWatchEditDlg;
class TWatchForm;
class DebuggerViews;

class TMainForm : public QMainWindow, private RunView {
  Q_OBJECT
 public:
  // `prompts` null: the program's message boxes (MakePrompts); `settings`
  // null: the per-user settings store (kSettingsKey).
  explicit TMainForm(Prompts* prompts = nullptr, SettingsStore* settings = nullptr,
                     QWidget* parent = nullptr);
  ~TMainForm() override;

  // The run commands. The menus and buttons queue them, so that the loop
  // runs from the event loop and not inside a menu's activation.
  enum class RunMode { kPlain, kAnimate };
  void Run1Click(RunMode mode = RunMode::kPlain);
  void RunToHere(uint16_t segment, uint16_t offset);
  void Here1Click();
  void Step1Click();
  void Trace1Click();
  void Abort1Click();
  void Reset1Click();
  void DispResult(uint16_t code, ShellDebugger::Entry* entry);
  void EnableButtons() override;
  void DisableButtons() override;
  const std::optional<StopMessage>& LastStopMessage() const { return control_.LastStopMessage(); }

  void InitValiables();
  bool CheckParameters() const;
  void CreateChildWindows(const std::string& projectFileName);
  bool ExistsProject();
  void UpdateMenuItems();
  void RefreshAllWindows() override;
  void RepaintAllWindows() override;
  void FileExitItemClick();

  // Per-user settings: the window bounds and the recent projects.
  void LoadRegistory();
  void SaveRegistory();
  void AddRegistory(const std::string& path);
  void ReopenProjectClick(const std::string& path);
  const RecentProjects& Recent() const { return recent_; }
  QMenu* ReopenMenu() const { return reopenMenu_; }
  // Opens a project file (the project loader); a recent project goes here.
  std::function<bool(const std::string& path)> OpenProjectFile;

  // The layout and font keys of the project file. Get reads and applies,
  // Set writes (the names are the other way round on purpose).
  void GetAllChildWindowsPos(IniFile& file);
  void SetAllChildWindowsPos(IniFile& file);
  void LoadFontConfig(IniFile& file);
  void SaveFontConfig(IniFile& file);
  // The tool bars in band order (band 1 first) and whether each starts a row.
  std::vector<std::pair<QToolBar*, bool>> ToolBarBands() const;

  // The project file: Load reads the settings and starts the plug-ins and
  // the machine, Save writes the whole file, Open also creates and places
  // the windows and remembers the project.
  bool LoadProject(const std::string& fileName);
  bool SaveProject(const std::string& fileName);
  void OpenProject(const std::string& fileName);
  // Asks for a project file name ("" when cancelled); tests answer it.
  enum class FileAsk { kOpen, kSave };
  std::function<std::string(FileAsk kind, const std::string& title, const std::string& name)>
      AskProjectFile;

  // Project and window commands.
  void FileOpenItemClick();
  void NewProject1Click();
  void SaveProject1Click();
  // False when the project stays open (Cancel, or a failed save).
  bool FileCloseItemClick();
  void Directories1Click();
  void Chips1Click();
  void Font1Click();
  void HelpAboutItemClick();
  void WindowCascadeItemClick();
  void WindowTileItemClick();
  void WindowArrangeItemClick();
  void WindowMinimizeItemClick();
  // Runs a modal dialog; tests replace it to answer without a user.
  std::function<int(QDialog&)> ExecDialog;

  QMdiArea* MdiArea() const { return mdi_; }
  Prompts& GetPrompts() const { return *prompts_; }
  // Where the commands ask for addresses and numbers (the input dialog).
  void SetAddressAsker(AddressAsker* asker) { asker_ = asker; }
  PlgWindow Handle() const { return handle_; }
  QString PanelText(int panel) const;
  // A control by the name the run commands use ("Run1", "RunBtn", "File1" ...).
  // A button's name gives the action of its command ("RunBtn": "Run1").
  QAction* Control(const std::string& name) const;
  bool HasHandler(const std::string& name) const;

  // Puts the machine down before quitting with project windows but no
  // project file: plug-ins closed, memory written back to the chip images.
  std::function<void()> ShutdownMachine;

  int32_t LatchedInterruptTag = -1;

  // The nine project windows, null while no project is open. The main
  // window creates them with the project and hands each what it needs of
  // the others and of the dialogs.
  struct ProjectWindows {
    QWidget* BPForm = nullptr;
    QWidget* SymbolForm = nullptr;
    QWidget* WatchForm = nullptr;
    QWidget* UnasmView = nullptr;
    QWidget* SourceForm = nullptr;
    QWidget* DumpView = nullptr;
    QWidget* RegisterView = nullptr;
    QWidget* StackView = nullptr;
    QWidget* EmsBank = nullptr;
  };
  const ProjectWindows& Windows() const { return windows_; }
  TSourceForm* SourceWindow() const;
  TWatchForm* WatchWindow() const;
  // The dialogs created once at start-up (CreateForms), null until set;
  // the project windows get them as they are created.
  struct StartupDialogs {
    TInputHexData* InputHexData = nullptr;
    // The hardware configuration dialog over the model MemConfig (config/memconfig.h).
    QDialog* MemConfigDialog = nullptr;
    TWatchEditDlg* WatchEditDlg = nullptr;
    TSearchForm* SearchForm = nullptr;
    TInputHexDataPhy* InputHexDataPhy = nullptr;
    TLocalVarDlg* LocalVarDlg = nullptr;
  };
  StartupDialogs& Dialogs() { return dialogs_; }

  // The Source and Break menus and Open All Windows (mainform_debug.cpp).
  bool LoadSymbolFile(const std::string& path);
  void LoadSymbolFile1Click();
  void Reload1Click();
  void At1Click();
  void Delete1Click();
  void Toggle1Click();
  void MemoryReadBreak1Click();
  void MemoryWriteBreak1Click();
  void AllExec(const std::string& senderName);
  void AddWatch1Click();
  void Inspect1Click();
  void OpenAllWindows1Click();
  // Asks for the map file to load ("" when cancelled); tests answer it.
  std::function<std::string(const std::string& title, const std::string& dir)> AskSymbolFile;
  void SetStatusPanel(int panel, const std::string& text);
  // Memory, add-in and trace-log commands (mainform_memory.cpp).
  void Import1Click();
  void Export1Click();
  void CopyItemClick();
  void PasteItemClick();
  void PasteToFileClick();
  void EditClick();
  void ImportADIFile1Click();
  void BootUpAddin1Click();
  void OpenLogFile1Click();
  // Close Project closes the log before it asks about saving.
  void CloseTraceLog();
  const TraceLog& Log() const { return traceLog_; }
  // Asks for a binary or log file to open or create ("" when cancelled),
  // for the add-in file, and formats the log's creation date; tests answer.
  std::function<std::string(FileAsk kind, const std::string& title, const std::string& filter)>
      AskFile;
  std::function<std::string()> AskAddinFile;
  std::function<std::string()> LogDateText;

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  // The port commands, interrupt buttons and configuration dialogs, over
  // what they need of this window (MachineHost).
  class MachineHost;
  std::unique_ptr<MachineHost> machineHost_;
  std::unique_ptr<TMachineControls> machineControls_;

  void HandleKeyMatrixMessage(uintptr_t wParam, intptr_t lParam);
  void Queue(std::function<void()> command);
  void RunQueued();
  void BuildMenus();
  void BuildToolBars();
  void BuildStatusBar();
  void BuildReopenMenu();
  void Window1Click();
  // Connects a command's action to its handler; until then it stays off.
  void Wire(const std::string& name, std::function<void()> handler);
  void UpdateMenuItems(bool idle);
  void CloseAllChildWindows();
  // A project window of a tag: its own class for the nine, the plain frame
  // for any other; with what it asks of the others.
  TProjectWindow* CreateProjectWindow(int tag, const QString& caption);
  // What the start-up dialogs ask of the project windows.
  void LinkDialogs();
  void ReleaseProjectWindows();
  void RunFinished();
  void WireDebugCommands();
  bool PlaceChildWindows(const std::string& fileName);
  void RunBreak(int command);
  void WireMemoryCommands();
  // Holds the running state while a memory command pumps between chunks.
  bool PumpMemoryCommand();

  // RunView
  void Pump() override;
  void AnimateFrame() override;
  void SetPanelText(int panel, const std::string& text) override;
  void RememberFocus() override;
  void RestoreFocus() override;
  void UpdateChangedValue() override;
  void OptimizeViews() override;
  bool SourceWindowActive() override;
  void ButtonRelease() override;
  bool DisableBrkDlg() override;
  void AfterReset() override;

  std::unique_ptr<Prompts> ownPrompts_;
  Prompts* prompts_;
  std::unique_ptr<SettingsStore> ownSettings_;
  SettingsStore* settings_;
  RecentProjects recent_;
  std::vector<QAction*> windowListActions_;
  QMdiArea* mdi_ = nullptr;
  std::array<QLabel*, 3> panels_{};
  std::map<std::string, QAction*> controls_;
  std::set<std::string> handled_;
  QMenu* reopenMenu_ = nullptr;
  AddressAsker* asker_ = nullptr;
  PlgWindow handle_ = 0;
  QPointer<QMdiSubWindow> runFocusWindow_;
  bool closeAfterRun_ = false;
  QTimer* queueTimer_ = nullptr;
  std::deque<std::function<void()>> queued_;
  std::unique_ptr<DebuggerViews> debugViews_;
  ProjectWindows windows_;
  StartupDialogs dialogs_;

  RealMachine machine_;
  ShellDebugger debugger_;
  TraceLog traceLog_;
  RunController<RealMachine, ShellDebugger, TraceLog> control_;
};

// The main window first, then the dialogs in their fixed order:
// TInputHexData, TMemConfig, TWatchEditDlg, TSearchForm, TInputHexDataPhy,
// TLocalVarDlg, owned by the main window. Only the main window is shown (by
// the caller).
std::unique_ptr<TMainForm> CreateForms();
