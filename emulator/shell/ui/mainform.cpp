#include "ui/mainform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "config/memcallbacks.h"
#include "config/memconfig.h"
#include "core/mainform_rules.h"
#include "core/project_file.h"
#include "core/register_view_core.h"
#include "core/shared_state.h"
#include "cpu/cpu.h"
#include "emulator/texts.h"
#include "io/io.h"
#include "io/settings.h"
#include "machine/machine_startup.h"
#include "machine/register_names.h"
#include "memif.h"
#include "platform/base/inifile.h"
#include "platform/base/qtprompts.h"
#include "platform/plgwin/plgwin.h"
#include "ui/aboutbox.h"
#include "ui/debugger_forms.h"
#include "ui/directoryform.h"
#include "ui/dumpview.h"
#include "ui/emsbank_window.h"
#include "ui/forms.h"
#include "ui/inputhex.h"
#include "ui/list_columns.h"
#include "ui/machine_controls.h"
#include "ui/memconfig_dialog.h"
#include "ui/source_form.h"
#include "ui/views.h"
#include "ui/watch_forms.h"

namespace {

// The menu bar, in order. A row without a name is a separator; a row with a
// menu name and no text starts that menu.
struct MenuRow {
  const char* name;
  const char* text;
  QKeyCombination key = {};
};
const MenuRow kMenus[] = {
    {"FileMenu", "&File"},
    {"NewProject1", "&New Project"},
    {"FileOpenItem", "&Open Project"},
    {"SaveProject1", "&Save Project"},
    {"FileCloseItem", "&Close Project"},
    {"ReopenProject1", "&Reopen Project"},  // the recent projects' submenu
    {nullptr, nullptr},
    {"Import1", "Memory &Import"},
    {"Export1", "Memory &Export"},
    {nullptr, nullptr},
    {"Font1", "&Font"},
    {nullptr, nullptr},
    {"FileExitItem", "e&Xit"},
    {"EditMenu", "&Edit"},
    {"CopyItem", "&Copy"},
    {"PasteItem", "&Paste"},
    {"PasteToFile", "Paste To &File"},
    {"RunMenu", "&Run"},
    {"Run1", "&Run", Qt::Key_F9},
    {"Animate1", "&Animate"},
    {"Step1", "&Step", Qt::Key_F8},
    {"Trace1", "&Trace", Qt::Key_F7},
    {"Here1", "&Here", Qt::Key_F4},
    {"Abort1", "&Abort", Qt::Key_Escape},
    {"Reset1", "&Reset", Qt::CTRL | Qt::Key_Delete},
    {nullptr, nullptr},
    {"OpenLogFile1", corvium::text::kOpenLogFile},
    {"BreakMenu", "&Break"},
    {"At1", "Break &At..", Qt::CTRL | Qt::Key_F2},
    {"Delete1", "&Delete At.."},
    {"Toggle1", "&Toggle At..", Qt::Key_F2},
    {"MemoryReadBreak1", "Memory &Read Break"},
    {"MemoryWriteBreak1", "Memory &Write Break"},
    {nullptr, nullptr},
    {"AllDisable1", corvium::text::kAllDisable},
    {"AllEnable1", "All Enable"},
    {"AllDelete1", "All Delete"},
    {"IOMenu", "&I/O"},
    {"WriteByte1", "&Write Byte"},
    {"WriteWord1", "Write W&ord"},
    {"ReadByte1", "&Read Byte"},
    {"ReadWord1", "Read Wor&d"},
    {"GeneralPort1", "&General Port Control"},
    {"Map1", "&Map"},
    {"ProjectMenu", "&Project"},
    {"Directories1", "&Directories"},
    {"Chips1", "&Configration"},
    {"SourceMenu", "&Source"},
    {"AddWatch1", corvium::text::kAddWatch, Qt::CTRL | Qt::Key_F7},
    {"Inspect1", "E&valuate", Qt::CTRL | Qt::Key_F4},
    {"LoadSymbolFile1", "&Load Symbol File"},
    {"Reload1", "&Reload Symbol/Source"},
    {"AddinMenu", "&Add-in"},
    {"ImportADIFile1", "&Import .ADI File"},
    {"BootUpAddin1", "&Boot Up Addin Program"},
    {"WindowMenu", "&Window"},
    {"WindowCascadeItem", "&Cascade"},
    {"WindowTileItem", "&Tile"},
    {"WindowArrangeItem", "&Allange Icons"},
    {"WindowMinimizeItem", "&Minimize"},
    {"OpenAllWindows1", "&Open All Windows"},
    {"HelpMenu", "&Help"},
    {"HelpAboutItem", "&About"},
};

// An MDI child's place and size in the normal state, kept as the frame
// moves and resizes while it is normal: the frame itself forgets them when
// it is minimised or maximised (its normalGeometry is a top-level window's).
// A change to minimised or maximised reaches this filter before the frame
// acts on it, while the geometry is still the normal one. A maximised frame
// drops its state for a moment whenever the workspace resizes it; a
// geometry that is the whole workspace is never taken as the normal one.
constexpr const char* kRestoredGeometry = "restoredGeometry";

class RestoredGeometryFollower : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* frame = static_cast<QWidget*>(watched);
    const auto special = Qt::WindowMinimized | Qt::WindowMaximized;
    const bool wasNormal = e->type() == QEvent::WindowStateChange
                               ? !(static_cast<QWindowStateChangeEvent*>(e)->oldState() & special)
                               : (e->type() == QEvent::Move || e->type() == QEvent::Resize) &&
                                     !(frame->windowState() & special);
    const QWidget* workspace = frame->parentWidget();
    if (wasNormal && (!workspace || frame->geometry() != workspace->rect()))
      frame->setProperty(kRestoredGeometry, frame->geometry());
    return false;
  }
};

void FollowRestoredGeometry(QMdiSubWindow* frame) {
  frame->setProperty(kRestoredGeometry, frame->geometry());
  frame->installEventFilter(new RestoredGeometryFollower(frame));
}

QRect RestoredGeometry(const QMdiSubWindow* frame) {
  return frame->property(kRestoredGeometry).toRect();
}

bool IsMenuName(std::string_view name) {
  return name.ends_with("Menu");
}

// The tool-bar buttons: each shows the action of its menu command, with a
// glyph of the style and the hint as its tip.
struct ButtonRow {
  const char* bar;
  const char* name;
  const char* command;
  const char* hint;
  QStyle::StandardPixmap glyph;
};
const ButtonRow kButtons[] = {
    {"ToolBar1", "NewBtn", "NewProject1", "New", QStyle::SP_FileIcon},
    {"ToolBar1", "OpenBtn", "FileOpenItem", "Open", QStyle::SP_DialogOpenButton},
    {"ToolBar1", "SaveBtn", "SaveProject1", "Save", QStyle::SP_DialogSaveButton},
    {"ToolBar1", "CloseBtn", "FileCloseItem", "Close", QStyle::SP_DialogCloseButton},
    {"ToolBar1", "ExitBtn", "FileExitItem", "Exit", QStyle::SP_BrowserStop},
    {"ToolBar1", "SymOpenBtn", "LoadSymbolFile1", "Open Symbol", QStyle::SP_FileDialogContentsView},
    {"ToolBar1", "ReloadBtn", "Reload1", "Reload Symbol", QStyle::SP_BrowserReload},
    {"ToolBar2", "RunBtn", "Run1", "Run", QStyle::SP_MediaPlay},
    {"ToolBar2", "StopBtn", "Abort1", "Abort", QStyle::SP_MediaStop},
    {"ToolBar2", "StepBtn", "Step1", "Step", QStyle::SP_MediaSkipForward},
    {"ToolBar2", "TraceBtn", "Trace1", "Trace", QStyle::SP_ArrowDown},
    {"ToolBar2", "HereBtn", "Here1", "Here", QStyle::SP_ArrowRight},
    {"ToolBar2", "AnimateBtn", "Animate1", "Animate", QStyle::SP_MediaSeekForward},
};

// With KIT_PROMPT_LOG set, each box's caption, text and buttons also go to
// standard error as it is shown: a run driven from outside reads them there.
class LoggedPrompts : public Prompts {
 public:
  explicit LoggedPrompts(std::unique_ptr<Prompts> shown) : shown_(std::move(shown)) {}
  PromptAnswer Show(PromptKind kind, const std::string& caption, const std::string& text,
                    PromptButtons buttons) override {
    const char* offered = "OK";
    switch (buttons) {
      case PromptButtons::kOk: break;
      case PromptButtons::kOkCancel: offered = "OK Cancel"; break;
      case PromptButtons::kYesNo: offered = "Yes No"; break;
      case PromptButtons::kYesNoCancel: offered = "Yes No Cancel"; break;
      case PromptButtons::kOkNoCancel: offered = "OK No Cancel"; break;
    }
    std::fprintf(stderr, "box: %s: %s [%s]\n", caption.c_str(), OneLine(text).c_str(), offered);
    std::fflush(stderr);
    return shown_->Show(kind, caption, text, buttons);
  }

 private:
  std::unique_ptr<Prompts> shown_;
};

std::unique_ptr<Prompts> ProgramPrompts(QWidget* parent) {
  const char* log = std::getenv("KIT_PROMPT_LOG");
  if (log && *log && std::string(log) != "0")
    return std::make_unique<LoggedPrompts>(MakePrompts(parent));
  return MakePrompts(parent);
}

}  // namespace

TMainForm::TMainForm(Prompts* prompts, SettingsStore* settings, QWidget* parent)
    : QMainWindow(parent),
      ownPrompts_(prompts ? nullptr : ProgramPrompts(this)),
      prompts_(prompts ? prompts : ownPrompts_.get()),
      ownSettings_(settings ? nullptr : std::make_unique<QtSettingsStore>(kSettingsKey)),
      settings_(settings ? settings : ownSettings_.get()),
      control_(machine_, debugger_, traceLog_, *this, *prompts_) {
  IsRunning = 0;
  setObjectName("MainForm");
  machine_.unasm = Unasm1Line;
  machine_.resetSteps.stopMemory = StopMemoryForReset;
  machine_.resetSteps.clearDisplay = viewClearDisp;
  machine_.resetSteps.displayOn = viewDispON;
  handle_ = plgRegisterWindow(this);
  queueTimer_ = new QTimer(this);
  queueTimer_->setSingleShot(true);
  queueTimer_->setInterval(0);
  connect(queueTimer_, &QTimer::timeout, this, &TMainForm::RunQueued);

  mdi_ = new QMdiArea(this);
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // A child keeps its own state when another one is activated: otherwise
  // every child activated while one is maximised (a minimised one among
  // them, or the last one created as the project opens) would be maximised,
  // and the layout the project file gives would not last.
  mdi_->setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
  setCentralWidget(mdi_);
  BuildMenus();
  BuildToolBars();
  BuildStatusBar();
  machineHost_ = std::make_unique<MachineHost>(*this);
  machineControls_ = std::make_unique<TMachineControls>(*machineHost_);
  resize(900, 640);

  // FormCreate: hints go to panel 0 (event()), menus follow the active window.
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) { UpdateMenuItems(); });
  ExecDialog = [](QDialog& d) { return d.exec(); };
  AskProjectFile = [this](FileAsk kind, const std::string& title, const std::string& name) {
    QFileDialog dialog(this, QString::fromStdString(title), QString::fromStdString(name),
                       "Project Files(*.tpx)");
    if (kind == FileAsk::kSave) {
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      // A name typed without its extension still makes a project file that
      // the open dialog's filter shows.
      dialog.setDefaultSuffix("tpx");
    } else {
      dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return std::string();
    return dialog.selectedFiles().front().toStdString();
  };
  OpenProjectFile = [this](const std::string& path) {
    OpenProject(path);
    return !mdi_->subWindowList().isEmpty();
  };
  LoadRegistory();
  InitValiables();
  UpdateMenuItems();
}

TMainForm::~TMainForm() {
  // FormDestroy: stop following the active window before the children go,
  // or their removal would call back into a half-destroyed form.
  disconnect(mdi_, nullptr, this, nullptr);
  if (&Views() == debugViews_.get()) SetDebuggerViews(nullptr);
  SaveRegistory();
  // The project windows go first, while the commands they were handed
  // (which call this window) are still whole.
  ReleaseProjectWindows();
  // The address dialog goes with this window.
  if (TheViewCommands().asker == dialogs_.InputHexData) {
    TheViewCommands().asker = nullptr;
    TheViewCommands().askerCore = nullptr;
  }
}

// What the machine controls ask of the main window.
class TMainForm::MachineHost : public MachineControlsHost {
 public:
  explicit MachineHost(TMainForm& form) : form_(form) {}
  QWidget& Window() override { return form_; }
  QToolBar* InterruptToolBar() override { return form_.findChild<QToolBar*>("ToolBar3"); }
  int32_t& LatchedInterruptTag() override { return form_.LatchedInterruptTag; }
  void AddControl(const std::string& name, QAction* action) override {
    form_.controls_[name] = action;
    form_.handled_.insert(name);
  }
  void Wire(const std::string& name, std::function<void()> handler) override {
    form_.Wire(name, std::move(handler));
  }
  AddressAsker* Asker() override { return form_.asker_; }
  Prompts& GetPrompts() override { return form_.GetPrompts(); }
  void RefreshAllWindows() override { form_.RefreshAllWindows(); }
  void UpdateMenuItems() override { form_.UpdateMenuItems(); }
  bool HasChildWindows() override { return !form_.MdiArea()->subWindowList().isEmpty(); }
  int ExecDialog(QDialog& dialog) override { return form_.ExecDialog(dialog); }

 private:
  TMainForm& form_;
};

namespace {

// The three lists whose column widths the layout keeps.
ProjectLists ListsOf(const TMainForm::ProjectWindows& w) {
  auto* symbols = qobject_cast<TSymbolForm*>(w.SymbolForm);
  auto* breaks = qobject_cast<TBPForm*>(w.BPForm);
  auto* watches = qobject_cast<TWatchForm*>(w.WatchForm);
  return {symbols ? symbols->ListView() : nullptr, breaks ? breaks->ListView() : nullptr,
          watches ? watches->WatchListView() : nullptr};
}

}  // namespace

TSourceForm* TMainForm::SourceWindow() const {
  return qobject_cast<TSourceForm*>(windows_.SourceForm);
}

TWatchForm* TMainForm::WatchWindow() const {
  return qobject_cast<TWatchForm*>(windows_.WatchForm);
}

QAction* TMainForm::Control(const std::string& name) const {
  auto it = controls_.find(name);
  return it == controls_.end() ? nullptr : it->second;
}

// A zero timer rather than a posted call: the loop pumps from inside the
// command, and the event dispatcher does not deliver posted events (the
// key-matrix message among them) from inside the delivery of a posted event.
// (A static zero-time single shot would be a posted call too.)
void TMainForm::Queue(std::function<void()> command) {
  queued_.push_back(std::move(command));
  if (!queueTimer_->isActive()) queueTimer_->start();
}

void TMainForm::RunQueued() {
  if (queued_.empty()) return;
  std::function<void()> command = std::move(queued_.front());
  queued_.pop_front();
  if (!queued_.empty()) queueTimer_->start();
  command();
}

void TMainForm::BuildMenus() {
  // The menu bar keeps the desktop's font, as its menus do: the project's
  // font (fixed pitch) is for the windows' contents.
  QFont desktop = QApplication::font();
  desktop.setResolveMask(QFont::AllPropertiesResolved);
  menuBar()->setFont(desktop);
  QMenu* menu = nullptr;
  for (const MenuRow& row : kMenus) {
    if (!row.name) {
      menu->addSeparator();
      continue;
    }
    QAction* a;
    if (IsMenuName(row.name)) {
      menu = menuBar()->addMenu(row.text);
      a = menu->menuAction();
    } else if (std::string_view(row.name) == "ReopenProject1") {
      reopenMenu_ = menu->addMenu(row.text);  // filled by LoadRegistory
      a = reopenMenu_->menuAction();
    } else {
      a = menu->addAction(row.text);
      if (row.key != QKeyCombination()) a->setShortcut(row.key);
    }
    a->setObjectName(row.name);
    controls_[row.name] = a;
  }
  // Opening these menus re-reads the state their items follow: Open All
  // Windows needs complete settings, Reload a loaded map file.
  for (const char* name : {"WindowMenu", "SourceMenu"})
    connect(Control(name)->menu(), &QMenu::aboutToShow, this, [this] { UpdateMenuItems(); });

  connect(Control("WindowMenu")->menu(), &QMenu::aboutToShow, this, &TMainForm::Window1Click);

  Wire("FileOpenItem", [this] { FileOpenItemClick(); });
  Wire("NewProject1", [this] { NewProject1Click(); });
  Wire("SaveProject1", [this] { SaveProject1Click(); });
  Wire("FileCloseItem", [this] { FileCloseItemClick(); });
  Wire("FileExitItem", [this] { FileExitItemClick(); });
  Wire("Font1", [this] { Font1Click(); });
  Wire("Directories1", [this] { Directories1Click(); });
  Wire("Chips1", [this] { Chips1Click(); });
  Wire("WindowCascadeItem", [this] { WindowCascadeItemClick(); });
  Wire("WindowTileItem", [this] { WindowTileItemClick(); });
  Wire("WindowArrangeItem", [this] { WindowArrangeItemClick(); });
  Wire("WindowMinimizeItem", [this] { WindowMinimizeItemClick(); });
  Wire("HelpAboutItem", [this] { HelpAboutItemClick(); });
  Wire("Run1", [this] { Queue([this] { Run1Click(RunMode::kPlain); }); });
  Wire("Animate1", [this] { Queue([this] { Run1Click(RunMode::kAnimate); }); });
  Wire("Step1", [this] { Queue([this] { Step1Click(); }); });
  Wire("Trace1", [this] { Queue([this] { Trace1Click(); }); });
  Wire("Here1", [this] { Queue([this] { Here1Click(); }); });
  Wire("Abort1", [this] { Abort1Click(); });
  Wire("Reset1", [this] { Queue([this] { Reset1Click(); }); });
  WireDebugCommands();
  WireMemoryCommands();
}

void TMainForm::Wire(const std::string& name, std::function<void()> handler) {
  QAction* a = Control(name);
  connect(a, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
  handled_.insert(name);
}

bool TMainForm::HasHandler(const std::string& name) const {
  const QAction* a = Control(name);
  return a && handled_.count(a->objectName().toStdString()) != 0;
}

void TMainForm::BuildToolBars() {
  std::map<std::string, QToolBar*> bars;
  for (const ButtonRow& b : kButtons) {
    QToolBar*& bar = bars[b.bar];
    if (!bar) {
      bar = addToolBar(b.bar);
      bar->setObjectName(b.bar);
      bar->setMovable(false);
      bar->setIconSize(QSize(16, 16));
      bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    QAction* a = Control(b.command);
    if (RuleOf(b.name) != EnableRule::kAlways) {
      // A button whose state differs from its menu item's: an action of its
      // own that runs the item's command.
      QAction* item = a;
      a = new QAction(this);
      a->setObjectName(b.name);
      connect(a, &QAction::triggered, item, &QAction::trigger);
      if (handled_.count(b.command)) handled_.insert(b.name);
    }
    a->setIcon(style()->standardIcon(b.glyph));
    a->setIconVisibleInMenu(false);  // the menus show no glyphs
    a->setIconText(b.hint);
    a->setToolTip(b.hint);
    a->setStatusTip(b.hint);
    bar->addAction(a);
    bar->widgetForAction(a)->setObjectName(b.name);
    controls_[b.name] = a;
  }
  // The interrupt buttons' bar, filled by the interrupt controls.
  QToolBar* bar = addToolBar("ToolBar3");
  bar->setObjectName("ToolBar3");
  bar->setMovable(false);
  bar->setIconSize(QSize(16, 16));
}

void TMainForm::BuildStatusBar() {
  const int widths[3] = {300, 200, 50};
  for (int i = 0; i < 3; ++i) {
    panels_[i] = new QLabel(this);
    panels_[i]->setObjectName(QString("Panel%1").arg(i));
    panels_[i]->setFixedWidth(widths[i]);
    panels_[i]->setFrameShape(QFrame::Panel);
    panels_[i]->setFrameShadow(QFrame::Sunken);
    statusBar()->addWidget(panels_[i]);
  }
}

QString TMainForm::PanelText(int panel) const {
  return panels_[panel]->text();
}

// ---------------------------------------------------------------------------
// Shared state and project windows

void TMainForm::InitValiables() {
  ResetProjectSettings(ProjectSettings);
  for (QLabel* p : panels_) p->clear();
  QApplication::setApplicationName("CORVIUM");
  setWindowTitle(QApplication::applicationName());
  LatchedInterruptTag = -1;
  // The configuration's symbol settings of no project.
  MachineSettings.MemRef = false;
  MachineSettings.SystemRamSeg = "0";
}

bool TMainForm::CheckParameters() const {
  // The background picture is needed while the configuration's "Use Back
  // Picture" box is checked.
  return !ProjectSettings.DispConfig.empty() && !ProjectSettings.KeyConfig.empty() &&
         !ProjectSettings.CurrentDir.empty() &&
         (!ProjectSettings.BackgroundFile.empty() || !MachineSettings.UseBack);
}

void TMainForm::CreateChildWindows(const std::string&) {
  struct Child {
    QWidget** pointer;
    int tag;
    const char* caption;
  };
  ProjectWindows& p = windows_;
  const Child children[] = {
      {&p.BPForm, kWtBreak, corvium::text::kBreakPoints},
      {&p.SymbolForm, kWtSymbol, "Symbols"},
      {&p.WatchForm, kWtWatch, "Watch"},
      {&p.UnasmView, kWtUnasm, "Disassemble"},
      {&p.SourceForm, kWtSource, "Source"},
      {&p.DumpView, kWtDump, "Memory Dump"},
      {&p.RegisterView, kWtRegs, "Registers"},
      {&p.StackView, kWtStack, "Stack"},
      {&p.EmsBank, kWtEmsBank, corvium::text::kEmsBank},
  };
  LinkDialogs();
  for (const Child& c : children) {
    TProjectWindow* w = CreateProjectWindow(c.tag, c.caption);
    w->setFont(font());
    QWidget** pointer = c.pointer;
    connect(w, &QObject::destroyed, this, [pointer] { *pointer = nullptr; });
    *c.pointer = w;
    QMdiSubWindow* frame = mdi_->addSubWindow(w, w->FrameFlags());
    FollowRestoredGeometry(frame);
    frame->show();
  }
  if (auto* regs = qobject_cast<TRegisterView*>(p.RegisterView))
    regs->SetStackView(qobject_cast<TStackView*>(p.StackView));
  UpdateMenuItems();
}

TProjectWindow* TMainForm::CreateProjectWindow(int tag, const QString& caption) {
  Prompts& prompts = *prompts_;
  const StartupDialogs& d = dialogs_;
  auto refresh = [this] { RefreshAllWindows(); };
  if (tag == kWtBreak) return new TBPForm(prompts);
  if (tag == kWtSymbol) return new TSymbolForm(prompts);
  if (tag == kWtWatch) {
    auto* watch = new TWatchForm(prompts);
    watch->EditDialog = d.WatchEditDlg;
    return watch;
  }
  if (tag == kWtSource) {
    auto* source = new TSourceForm(prompts);
    source->SetAddressAsker(d.InputHexData);
    source->SearchDialog = d.SearchForm;
    source->LocalVars = d.LocalVarDlg;
    source->RunCommand = [this](const std::string& name) {
      if (QAction* a = Control(name)) a->trigger();
    };
    // Queued like the menus' run commands: the run starts from the event loop.
    source->RunToHere = [this](uint16_t segment, uint16_t offset) {
      QMetaObject::invokeMethod(
          this, [this, segment, offset] { RunToHere(segment, offset); }, Qt::QueuedConnection);
    };
    source->RefreshAllWindows = refresh;
    return source;
  }
  if (TProjectWindow* view = CreateViewWindow(tag)) return view;
  if (tag == kWtDump) {
    TDumpView* dump = CreateDumpView(prompts, refresh);
    dump->Asker = d.InputHexData;
    dump->SearchDialog = d.SearchForm;
    return dump;
  }
  if (tag == kWtEmsBank) return new TEmsBank(prompts, d.InputHexData, refresh);
  return new TProjectWindow(tag, caption);
}

void TMainForm::LinkDialogs() {
  if (TLocalVarDlg* local = dialogs_.LocalVarDlg) {
    local->CursorAddress = [this](int view, uint16_t& segment, uint16_t& offset) {
      if (view == 0) {
        const TSourceForm* source = SourceWindow();
        return source && source->GetSouceAddr(segment, offset);
      }
      const auto* unasm = qobject_cast<TUnasmView*>(windows_.UnasmView);
      return unasm && unasm->GetCursorAddress(segment, offset);
    };
    local->AddWatches = [this](const std::vector<std::string>& keys) {
      if (TWatchForm* w = WatchWindow()) w->AddLocalWatches(keys);
    };
  }
}

void TMainForm::CloseAllChildWindows() {
  for (QMdiSubWindow* w : mdi_->subWindowList()) {
    if (auto* child = qobject_cast<TProjectWindow*>(w->widget())) child->Release();
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->close();
  }
}

// ---------------------------------------------------------------------------
// The project file

namespace {

constexpr const char* kSaveCurrentText = "Save Current Project OK?";
constexpr const char* kFailSettingPosText = "Fail Setting child Window pos";
constexpr const char* kNewFileTitle = "Set Creating New Project Filename";

// The project file's other owners, as the main window holds them: the
// hardware configuration and display settings, the key plug-in, the LCD
// plug-in with the memory manager, the layout and fonts, the breakpoints.
class MainProjectHooks : public ProjectHooks {
 public:
  explicit MainProjectHooks(TMainForm& form) : form_(form) {}
  bool LoadConfigFile(IniFile& file) override {
    // A chip the user kept open because its image could not be written is
    // not dropped for the next project's chips.
    if (!MemConfig.ClearAllChipData()) return false;
    return MemConfig.LoadConfigFile(&file);
  }
  bool StartKeyPlugin(const std::string& keyMap) override {
    keyInitPlugin(form_.Handle(), form_.Handle(), 0, 0);
    return keyAnalizingInfo(keyMap.c_str()) != 0;
  }
  void ClockSettingsRead() override {
    MachineSettings.SetClock(ProjectSettings.CLOCK);
    MachineSettings.SetLcdcFreq(ProjectSettings.LCDC_FREQ);
  }
  void LoadTabletConfig(IniFile& file) override {
    MemConfig.LoadTabletConfig(file);
    UpdateTabletSize();
  }
  bool InitViewMemPlugin(const std::string& dispConfig) override {
    // The memory manager runs even when the display does not start; the
    // display's failure has shown its own box.
    ::InitViewMemPlugin(dispConfig, {ProjectSettings.ProjectName, form_.Handle()});
    return true;
  }
  void TabColumnsRead() override {}
  void LoadFontConfig(IniFile& file) override { form_.LoadFontConfig(file); }
  void LoadHistories(IniFile& file) override {
    const TMainForm::StartupDialogs& d = form_.Dialogs();
    if (d.InputHexData) d.InputHexData->Core().history.LoadHistory(&file);
    if (d.WatchEditDlg) d.WatchEditDlg->LoadHistory(file);
    if (d.SearchForm) d.SearchForm->LoadHistory(&file);
  }
  void MemifReset() override { ::MemifReset(); }
  void CloseKeyPlugin() override { keyClosePlugin(); }
  void DestroyViewMemPlugin() override { ::DestroyViewMemPlugin(); }
  void ClearAllChipData() override { MemConfig.ClearAllChipData(); }
  bool SaveConfigFile(IniFile& file) override { return MemConfig.SaveConfigFile(&file); }
  void SaveWindows(IniFile& file) override {
    form_.SetAllChildWindowsPos(file);
    if (DebuggerBreakList) DebuggerBreakList->SaveBreakpoint(file);
    if (TWatchForm* w = form_.WatchWindow()) w->SaveWatchList(file);
  }
  void SaveFontConfig(IniFile& file) override { form_.SaveFontConfig(file); }
  void SaveTabletConfig(IniFile& file) override { MemConfig.SaveTabletConfig(file); }
  void SaveHistories(IniFile& file) override {
    const TMainForm::StartupDialogs& d = form_.Dialogs();
    if (d.InputHexData) d.InputHexData->Core().history.SaveHistory(file);
    if (d.WatchEditDlg) d.WatchEditDlg->SaveHistory(file);
    if (d.SearchForm) d.SearchForm->SaveHistory(file);
  }

 private:
  TMainForm& form_;
};

void SetProjectTitle(QWidget& form, const std::string& fileName) {
  QApplication::setApplicationName(QString::fromStdString("CORVIUM - " + fileName));
  form.setWindowTitle(QApplication::applicationName());
}

}  // namespace

bool TMainForm::LoadProject(const std::string& fileName) {
  MainProjectHooks hooks(*this);
  const ProjectPlaces places{QCoreApplication::applicationDirPath().toStdString(),
                             QDir::homePath().toStdString()};
  const bool ok = LoadProjectFile(fileName, ProjectSettings, hooks, *prompts_, places);
  if (ok) SetProjectTitle(*this, fileName);
  UpdateMenuItems();
  return ok;
}

bool TMainForm::SaveProject(const std::string& fileName) {
  MainProjectHooks hooks(*this);
  return SaveProjectFile(fileName, ProjectSettings, hooks, *prompts_,
                         !mdi_->subWindowList().isEmpty());
}

void TMainForm::OpenProject(const std::string& fileName) {
  ResetPeripherals();
  ResetRegistersAndPorts();
  if (!LoadProject(fileName)) return;
  ResetPeripherals();
  ResetRegistersAndPorts();
  RegisterSnapshot.TakeSnapshot(CpuRegisters);
  CreateChildWindows(fileName);
  if (!PlaceChildWindows(fileName)) prompts_->Warning(kFailSettingPosText);
  RefreshAllWindows();
  activateWindow();
  AddRegistory(fileName);
  UpdateMenuItems();
}

// The layout, breakpoints and watches from the file read a second time;
// false when it can no longer be read.
bool TMainForm::PlaceChildWindows(const std::string& fileName) {
  if (!std::ifstream(fileName)) return false;
  try {
    IniFile ini(fileName);
    GetAllChildWindowsPos(ini);
    if (DebuggerBreakList) DebuggerBreakList->LoadBreakpoint(ini);
    if (TWatchForm* w = WatchWindow()) w->LoadWatchList(ini);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void TMainForm::FileOpenItemClick() {
  if (ExistsProject()) return;
  const std::string name = AskProjectFile(FileAsk::kOpen, "Select Loading Project File", "");
  if (!name.empty()) OpenProject(name);
}

void TMainForm::NewProject1Click() {
  if (!ProjectSettings.ProjectFileName.empty()) {
    const PromptAnswer a = prompts_->Confirm(kSaveCurrentText, PromptButtons::kOkNoCancel);
    if (a == PromptAnswer::kCancel) return;
    if (a == PromptAnswer::kOk) SaveProject(ProjectSettings.ProjectFileName);
    MemConfig.Changed = 0;
    FileCloseItemClick();
  }
  // A close that was refused (or windows open without a project file)
  // keeps the running project: a new one would start over it.
  if (!mdi_->subWindowList().isEmpty()) return;
  InitValiables();
  const std::string name = AskProjectFile(FileAsk::kSave, kNewFileTitle, "");
  if (!name.empty()) {
    ProjectSettings.ProjectFileName = name;
    SetProjectTitle(*this, name);
  }
  UpdateMenuItems();
}

void TMainForm::SaveProject1Click() {
  const std::string name =
      AskProjectFile(FileAsk::kSave, "Set save project filename", ProjectSettings.ProjectFileName);
  if (name.empty()) return;
  // The caption names the file the next save writes, as after New Project.
  ProjectSettings.ProjectFileName = name;
  SetProjectTitle(*this, name);
  SaveProject(name);
}

bool TMainForm::FileCloseItemClick() {
  CloseTraceLog();
  const PromptAnswer a = prompts_->Confirm(kSaveCurrentText, PromptButtons::kYesNoCancel);
  if (a == PromptAnswer::kCancel) return false;
  bool save = a == PromptAnswer::kYes;
  if (ProjectSettings.ProjectFileName.empty()) {
    const std::string name = AskProjectFile(FileAsk::kSave, kNewFileTitle, "");
    if (name.empty()) {
      save = false;  // a cancelled dialog counts as No
    } else {
      ProjectSettings.ProjectFileName = name;
      SetProjectTitle(*this, name);
    }
  }
  // The project stays open when it could not be saved: closing would lose
  // the breakpoints and the layout.
  if (save && !SaveProject(ProjectSettings.ProjectFileName)) return false;
  // Nor does it close while a flash image the user keeps cannot be written.
  if (!mdi_->subWindowList().isEmpty() && !MemConfig.SaveChipDataBeforeClose()) return false;
  ProjectSettings.ProjectFileName.clear();
  if (!mdi_->subWindowList().isEmpty()) {
    ReleaseProjectWindows();
    keyClosePlugin();
    StopProjectMachine();  // memory back to the chip images, then the chips closed
  }
  InitValiables();
  UpdateMenuItems();
  return true;
}

// The project windows freed in the order the debugger's parts depend on
// each other (the source and watch windows before the symbols they use).
void TMainForm::ReleaseProjectWindows() {
  ProjectWindows& p = windows_;
  QWidget** const order[] = {&p.SourceForm, &p.WatchForm, &p.SymbolForm,
                             &p.UnasmView,  &p.DumpView,  &p.RegisterView,
                             &p.StackView,  &p.BPForm,    &p.EmsBank};
  for (QWidget** pointer : order) {
    QWidget* w = *pointer;
    if (!w) continue;
    if (auto* child = qobject_cast<TProjectWindow*>(w)) child->Release();
    QWidget* frame = w->parentWidget();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame)) {
      mdi_->removeSubWindow(sub);
      delete sub;
    } else {
      delete w;
    }
    *pointer = nullptr;
  }
  CloseAllChildWindows();  // anything not among the nine
}

bool TMainForm::ExistsProject() {
  if (mdi_->subWindowList().isEmpty()) return false;
  prompts_->Error(kQuitRefusedText);
  return true;
}

void TMainForm::UpdateMenuItems() {
  UpdateMenuItems(!IsRunning);
}

// Every enabled state of the menus and buttons, from the one rule table.
void TMainForm::UpdateMenuItems(bool idle) {
  MenuState state;
  state.open = !mdi_->subWindowList().isEmpty();
  state.idle = idle;
  state.canStart = CheckParameters();
  state.symbolsLoaded = !ProjectSettings.SymbolFileName.empty();
  for (const auto& [name, a] : controls_) {
    if (a->objectName().toStdString() != name) continue;  // a button showing a command
    // A command without its handler yet stays off rather than doing nothing.
    const bool live = a->menu() || handled_.count(name);
    a->setEnabled(live && RuleHolds(RuleOf(name), state));
  }
}

// Each view lays itself out and rebuilds its lines, then paints.
void TMainForm::RefreshAllWindows() {
  if (mdi_->subWindowList().isEmpty()) return;
  for (QMdiSubWindow* w : mdi_->subWindowList()) {
    if (auto* child = qobject_cast<TProjectWindow*>(w->widget())) child->FormResize();
    w->widget()->update();
  }
  Inspect1Click();  // every watch evaluated again
  if (PlgWindow lcd = viewGetPluginWindow()) plgUpdateWindow(lcd);
}

void TMainForm::RepaintAllWindows() {
  if (mdi_->subWindowList().isEmpty()) return;
  Inspect1Click();
  for (QMdiSubWindow* w : mdi_->subWindowList()) {
    if (auto* child = qobject_cast<TProjectWindow*>(w->widget())) child->FormResize();
    w->widget()->repaint();
  }
}

// ---------------------------------------------------------------------------
// Per-user settings

void TMainForm::LoadRegistory() {
  const WindowBounds b = LoadWindowBounds(*settings_);
  if (b.top >= 0) move(x(), b.top);
  if (b.left >= 0) move(b.left, y());
  if (b.width >= 0) resize(b.width, height());
  if (b.height >= 0) resize(width(), b.height);
  recent_.Load(*settings_);
  BuildReopenMenu();
}

void TMainForm::SaveRegistory() {
  SaveWindowBounds(*settings_, {y(), x(), width(), height()});
  recent_.Save(*settings_);
  settings_->Flush();
}

void TMainForm::AddRegistory(const std::string& path) {
  recent_.Add(path);
  BuildReopenMenu();
}

// Each entry keeps its path in its action: the caption is for the eye only.
void TMainForm::BuildReopenMenu() {
  reopenMenu_->clear();
  if (recent_.Paths().empty()) {
    reopenMenu_->addAction("None")->setEnabled(false);
    return;
  }
  for (size_t n = 0; n < recent_.Paths().size(); ++n) {
    const std::string& path = recent_.Paths()[n];
    QAction* a = reopenMenu_->addAction(QString::fromStdString(RecentCaption(n, path)));
    a->setData(QString::fromStdString(path));
    connect(a, &QAction::triggered, this, [this, path] { ReopenProjectClick(path); });
  }
}

void TMainForm::ReopenProjectClick(const std::string& path) {
  if (ExistsProject()) return;
  if (OpenProjectFile) OpenProjectFile(path);
}

// ---------------------------------------------------------------------------
// Layout and fonts in the project file

namespace {

constexpr const char* kGeneral = "GENERAL";
const char* const kToolBarNames[3] = {"ToolBar1", "ToolBar2", "ToolBar3"};  // by Tag

// The plug-in windows' position keys.
struct PluginWindowKeys {
  const char* x;
  const char* y;
  PlgWindow (*window)();
};
const PluginWindowKeys kPluginWindows[] = {
    {"KEYPOSX", "KEYPOSY", keyGetPluginWindow},
    {"VIEWPOSX", "VIEWPOSY", viewGetPluginWindow},
};

int StateOf(const QWidget* w) {
  if (w->isMinimized()) return 1;
  if (w->isMaximized()) return 2;
  return 0;
}

void SetState(QWidget* w, int state) {
  if (state == 1)
    w->showMinimized();
  else if (state == 2)
    w->showMaximized();
  else
    w->showNormal();
}

// POSX, POSY, STATE, WIDTH, HEIGHT of one window. `atOrigin`: a child
// without a stored position goes to 0,0. Position and size are those of the
// normal state: the window is put there in the normal state, and the stored
// state (0 normal, 1 minimised, 2 maximised) is the result, for the caller
// to set; -1 without a stored position.
int ReadPlacement(const IniFile& ini, const std::string& prefix, QWidget* w, bool atOrigin) {
  const int32_t x = ini.ReadInteger(kGeneral, prefix + "POSX", kAbsent);
  const int32_t y = ini.ReadInteger(kGeneral, prefix + "POSY", kAbsent);
  const int32_t state = ini.ReadInteger(kGeneral, prefix + "STATE", 0);
  const int32_t width = ini.ReadInteger(kGeneral, prefix + "WIDTH", kAbsent);
  const int32_t height = ini.ReadInteger(kGeneral, prefix + "HEIGHT", kAbsent);
  const bool placed = x != kAbsent && y != kAbsent;
  if (placed && StateOf(w) != 0) w->showNormal();
  if (placed)
    w->move(x, y);
  else if (atOrigin)
    w->move(0, 0);
  if (width != kAbsent && height != kAbsent) w->resize(width, height);
  return placed ? state : -1;
}

// The size written is that of the normal state (a minimised or maximised
// window comes back to it); an MDI child keeps it itself, the main window
// has it from the window system.
void WritePlacement(IniFile& ini, const std::string& prefix, const QWidget* w) {
  const bool normal = StateOf(w) == 0;
  ini.WriteInteger(kGeneral, prefix + "POSX", normal ? w->x() : 0);
  ini.WriteInteger(kGeneral, prefix + "POSY", normal ? w->y() : 0);
  ini.WriteInteger(kGeneral, prefix + "STATE", StateOf(w));
  QSize size = w->size();
  if (!normal) {
    const auto* frame = qobject_cast<const QMdiSubWindow*>(w);
    size = frame ? RestoredGeometry(frame).size() : w->normalGeometry().size();
    if (size.isEmpty()) size = w->size();
  }
  ini.WriteInteger(kGeneral, prefix + "WIDTH", size.width());
  ini.WriteInteger(kGeneral, prefix + "HEIGHT", size.height());
}

}  // namespace

std::vector<std::pair<QToolBar*, bool>> TMainForm::ToolBarBands() const {
  std::vector<std::pair<QToolBar*, bool>> bands;
  for (const char* name : kToolBarNames) {
    auto* bar = findChild<QToolBar*>(name);
    bands.push_back({bar, toolBarBreak(bar)});
  }
  std::sort(bands.begin(), bands.end(), [](const auto& a, const auto& b) {
    const QPoint pa = a.first->pos(), pb = b.first->pos();
    return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
  });
  return bands;
}

void TMainForm::GetAllChildWindowsPos(IniFile& ini) {
  const QRect screen = this->screen()->geometry();
  const int limitX = screen.width() - 20, limitY = screen.height() - 20;
  const int mainState = ReadPlacement(ini, WindowKeyPrefix(kWtMainForm), this, false);
  if (mainState > 0) SetState(this, mainState);

  int32_t width[3], pos[3];
  bool complete = true;
  for (int b = 0; b < 3; ++b) {
    width[b] = ini.ReadInteger(kGeneral, "TOOLBAR" + std::to_string(b + 1) + "WIDTH", kAbsent);
    complete = complete && width[b] != kAbsent;
  }
  for (int b = 0; b < 3 && complete; ++b) {
    pos[b] = ini.ReadInteger(kGeneral, "TOOLBAR" + std::to_string(b + 1) + "POS", kAbsent);
    complete = pos[b] >= 0 && pos[b] < 3;
  }
  if (complete) {
    // The bars go into the bands in the stored order; a row break where
    // stored. Qt sizes a bar to its buttons, so the band width is not applied.
    for (const char* name : kToolBarNames) removeToolBar(findChild<QToolBar*>(name));
    for (int b = 0; b < 3; ++b) {
      QToolBar* bar = findChild<QToolBar*>(kToolBarNames[pos[b]]);
      if (b > 0 && ini.ReadBool(kGeneral, "TOOLBAR" + std::to_string(b + 1) + "BREAK", false))
        addToolBarBreak();
      addToolBar(bar);
      bar->show();
    }
  }

  // Every child to its place first, then the stored states: the minimised
  // ones, then the maximised one, made active.
  std::vector<std::pair<QMdiSubWindow*, int>> states;
  for (QMdiSubWindow* w : mdi_->subWindowList()) {
    auto* child = qobject_cast<TProjectWindow*>(w->widget());
    if (!child || child->Tag() < 1 || child->Tag() > 9) continue;
    states.push_back({w, ReadPlacement(ini, WindowKeyPrefix(child->Tag()), w, true)});
  }
  for (const auto& [w, state] : states)
    if (state == 1) w->showMinimized();
  for (const auto& [w, state] : states) {
    if (state != 2) continue;
    w->showMaximized();
    mdi_->setActiveSubWindow(w);
  }

  for (const PluginWindowKeys& p : kPluginWindows) {
    const int32_t x = ini.ReadInteger(kGeneral, p.x, kAbsent);
    const int32_t y = ini.ReadInteger(kGeneral, p.y, kAbsent);
    if (x == kAbsent || y == kAbsent) continue;
    if (PlgWindow window = p.window())
      plgSetWindowPosTopmost(window, OnScreen(x, limitX), OnScreen(y, limitY));
  }
  ReadListColumnWidths(ini, ListsOf(windows_));
  if (auto* stack = qobject_cast<TStackView*>(windows_.StackView))
    stack->SetFrameMode(ini.ReadBool(kGeneral, "STKDISPTYPE", false));
}

void TMainForm::SetAllChildWindowsPos(IniFile& ini) {
  const QList<QMdiSubWindow*> children = mdi_->subWindowList();
  if (!children.isEmpty()) {
    for (QMdiSubWindow* w : children) {
      auto* child = qobject_cast<TProjectWindow*>(w->widget());
      if (child && WindowKeyPrefix(child->Tag()))
        WritePlacement(ini, WindowKeyPrefix(child->Tag()), w);
    }
    WritePlacement(ini, WindowKeyPrefix(kWtMainForm), this);
  }
  const auto bands = ToolBarBands();
  for (size_t b = 0; b < bands.size(); ++b) {
    const std::string n = std::to_string(b + 1);
    int tag = 0;
    while (bands[b].first->objectName() != kToolBarNames[tag]) ++tag;
    ini.WriteInteger(kGeneral, "TOOLBAR" + n + "POS", tag);
  }
  for (size_t b = 0; b < bands.size(); ++b) {
    const std::string n = std::to_string(b + 1);
    ini.WriteInteger(kGeneral, "TOOLBAR" + n + "WIDTH", bands[b].first->width());
    ini.WriteBool(kGeneral, "TOOLBAR" + n + "BREAK", bands[b].second);
  }
  for (const PluginWindowKeys& p : kPluginWindows) {
    PlgWindow window = p.window();
    if (!window) continue;
    const QRect r = plgGetWindowRect(window);
    ini.WriteInteger(kGeneral, p.x, r.left());
    ini.WriteInteger(kGeneral, p.y, r.top());
  }
  WriteListColumnWidths(ini, ListsOf(windows_));
  auto* stack = qobject_cast<TStackView*>(windows_.StackView);
  ini.WriteBool(kGeneral, "STKDISPTYPE", stack && stack->DispStkFrame()->isChecked());
}

// The size in points, then the height in pixels, which wins as the later
// of the two (negative: the character height).
void TMainForm::LoadFontConfig(IniFile& ini) {
  const QFont current = font();
  const QFontInfo info(current);
  QFont f(
      QString::fromStdString(ini.ReadString(kGeneral, "FONTNAME", current.family().toStdString())));
  f.setFixedPitch(true);
  const int32_t size = ini.ReadInteger(kGeneral, "FONTSIZE", info.pointSize());
  if (size > 0) f.setPointSize(size);
  const int32_t height = ini.ReadInteger(kGeneral, "FONTHEIGHT", -info.pixelSize());
  if (height != 0 && height != INT32_MIN) f.setPixelSize(height < 0 ? -height : height);
  // Fixed pitch wins over the name, as it does in the system's font mapper:
  // the views line their columns up by character. A proportional family
  // (the desktop's default one when the file names none) gives way to the
  // system's fixed font at the same size.
  if (!QFontInfo(f).fixedPitch())
    f.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
  setFont(f);
}

void TMainForm::SaveFontConfig(IniFile& ini) {
  const QFontInfo info(font());
  ini.WriteInteger(kGeneral, "FONTSIZE", info.pointSize());
  ini.WriteInteger(kGeneral, "FONTHEIGHT", -info.pixelSize());
  ini.WriteString(kGeneral, "FONTNAME", font().family().toStdString());
}

// ---------------------------------------------------------------------------
// Project and window commands

void TMainForm::Directories1Click() {
  TDirectoryForm form(*prompts_, this);
  ExecDialog(form);
  UpdateMenuItems();
}

void TMainForm::Chips1Click() {
  if (ProjectSettings.CurrentDir.empty()) {
    prompts_->Warning(kNoDirectoryText);
    Directories1Click();
    return;
  }
  QDialog* dialog = dialogs_.MemConfigDialog;
  if (auto* form = qobject_cast<TMemConfigForm*>(dialog))
    machineControls_->ShowConfiguration(*form);
  else if (dialog)
    ExecDialog(*dialog);
}

void TMainForm::Font1Click() {
  QFontDialog dialog(font(), this);
  dialog.setOption(QFontDialog::MonospacedFonts);
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  // The family list was built with the dialog, before the option that
  // limits it to fixed-pitch fonts; setting the font builds it again.
  dialog.setCurrentFont(font());
  if (ExecDialog(dialog) != QDialog::Accepted) return;
  setFont(dialog.selectedFont());
  for (QMdiSubWindow* w : mdi_->subWindowList()) {
    w->widget()->setFont(dialog.selectedFont());
    if (auto* child = qobject_cast<TProjectWindow*>(w->widget())) child->FormResize();
    w->widget()->update();
  }
}

void TMainForm::HelpAboutItemClick() {
  TAboutBox box(this);
  ExecDialog(box);
}

void TMainForm::WindowCascadeItemClick() {
  mdi_->cascadeSubWindows();
}

void TMainForm::WindowTileItemClick() {
  mdi_->tileSubWindows();
}

// The minimised children in a row along the bottom of the area.
void TMainForm::WindowArrangeItemClick() {
  int x = 0;
  for (QMdiSubWindow* w : mdi_->subWindowList()) {
    if (!w->isMinimized()) continue;
    w->move(x, mdi_->viewport()->height() - w->height());
    x += w->width();
  }
}

void TMainForm::WindowMinimizeItemClick() {
  const QList<QMdiSubWindow*> children = mdi_->subWindowList();
  for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->showMinimized();
}

// Opening the Window menu: Open All Windows follows the settings, and the
// project windows are listed after the commands, the active one checked.
void TMainForm::Window1Click() {
  UpdateMenuItems();
  QMenu* menu = Control("WindowMenu")->menu();
  for (QAction* a : windowListActions_) {
    menu->removeAction(a);
    a->deleteLater();
  }
  windowListActions_.clear();
  const QList<QMdiSubWindow*> children = mdi_->subWindowList();
  if (children.isEmpty()) return;
  windowListActions_.push_back(menu->addSeparator());
  for (int i = 0; i < children.size(); ++i) {
    QMdiSubWindow* w = children[i];
    // A "&" of the title ("Ems & Bank") is shown, not taken as the item's key.
    QString title = w->windowTitle();
    QAction* a = menu->addAction(QString("&%1 %2").arg(i + 1).arg(title.replace("&", "&&")));
    a->setCheckable(true);
    a->setChecked(w == mdi_->activeSubWindow());
    connect(a, &QAction::triggered, this, [this, w] { mdi_->setActiveSubWindow(w); });
    windowListActions_.push_back(a);
  }
}

// ---------------------------------------------------------------------------
// Messages and closing

bool TMainForm::event(QEvent* e) {
  if (e->type() == kPlgMessageEventType) {
    auto* m = static_cast<PlgMessageEvent*>(e);
    if (m->message() == KEY_MATRIX_MESSAGE) {
      HandleKeyMatrixMessage(m->wParam(), m->lParam());
      return true;
    }
  }
  if (e->type() == QEvent::StatusTip) {
    panels_[0]->setText(static_cast<QStatusTipEvent*>(e)->tip());
    return true;
  }
  return QMainWindow::event(e);
}

void TMainForm::HandleKeyMatrixMessage(uintptr_t wParam, intptr_t lParam) {
  const KeyMatrixAction a =
      DecideKeyMatrixMessage(IsRunning != 0, static_cast<uint32_t>(wParam), lParam);
  switch (a.kind) {
    case KeyMatrixAction::kSetKey: SetKeyMatrix(a.ki, a.ko, a.pressed); break;
    case KeyMatrixAction::kAbort: AbortRequested = 1; break;
    case KeyMatrixAction::kStartRun: Queue([this] { Run1Click(RunMode::kPlain); }); break;
    case KeyMatrixAction::kIgnore: break;
  }
}

void TMainForm::FileExitItemClick() {
  close();
}

void TMainForm::closeEvent(QCloseEvent* e) {
  const CloseOutcome o = DecideCloseQuery(IsRunning != 0, !mdi_->subWindowList().isEmpty(),
                                          ProjectSettings.ProjectFileName);
  switch (o.decision) {
    case CloseDecision::kAbortFirst:
      // The loop runs below this handler: stop it and close once it returned.
      AbortRequested = 1;
      closeAfterRun_ = true;
      e->ignore();
      return;
    case CloseDecision::kRefuse:
      prompts_->Error(kQuitRefusedText);
      e->ignore();
      return;
    case CloseDecision::kShutDownThenClose:
      // As Close Project: the program stays while the user keeps a chip
      // whose image cannot be written.
      if (!MemConfig.SaveChipDataBeforeClose()) {
        e->ignore();
        return;
      }
      if (ShutdownMachine) ShutdownMachine();
      CloseAllChildWindows();
      break;
    case CloseDecision::kClose:
      if (o.emptyProjectFileName) ProjectSettings.ProjectFileName.clear();
      break;
  }
  e->accept();
}

// ---------------------------------------------------------------------------
// Run commands

void TMainForm::RunFinished() {
  StopBuzzer();
  traceLog_.Flush();  // the log holds everything up to this stop
  if (closeAfterRun_) {
    closeAfterRun_ = false;
    QTimer::singleShot(0, this, &QWidget::close);
  }
}

void TMainForm::Run1Click(RunMode mode) {
  if (IsRunning) return;
  ResumeBuzzer();
  control_.Run(mode == RunMode::kAnimate);
  RunFinished();
}

void TMainForm::RunToHere(uint16_t segment, uint16_t offset) {
  if (IsRunning) return;
  ResumeBuzzer();
  control_.RunToHere(segment, offset);
  RunFinished();
}

void TMainForm::Here1Click() {
  if (IsRunning || !asker_) return;
  char prompt[64];
  std::snprintf(prompt, sizeof prompt, "Request Break Address (CurrentSeg=CS(%.04x))",
                machine_.CS());
  uint16_t segment = machine_.CS(), offset = 0;
  if (asker_->GetInputHexData({"Run Here", prompt, ""}, segment, offset, false, false, true,
                              corvium::text::kIllegalAddress))
    RunToHere(segment, offset);
}

void TMainForm::Step1Click() {
  if (IsRunning) return;
  ResumeBuzzer();
  control_.Step();
  RunFinished();
}

void TMainForm::Trace1Click() {
  if (IsRunning) return;
  control_.Trace();
  RunFinished();
}

void TMainForm::Abort1Click() {
  control_.Abort();
}

void TMainForm::Reset1Click() {
  if (IsRunning) return;
  control_.Reset();
  StopBuzzer();
}

void TMainForm::DispResult(uint16_t code, ShellDebugger::Entry* entry) {
  control_.DispResult(code, entry);
}

// The run commands swap the controls at their start and end. Trace enables
// them before it clears IsRunning, so the state comes with the call.
void TMainForm::EnableButtons() {
  UpdateMenuItems(true);
}

void TMainForm::DisableButtons() {
  UpdateMenuItems(false);
}

// ---------------------------------------------------------------------------
// RunView

// The pen and the buttons change the port model only while messages are
// processed; the tick learns of it here.
void TMainForm::Pump() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  PortsChanged();
}

void TMainForm::AnimateFrame() {
  UpdateChangedValue();
  OptimizeViews();
  RepaintAllWindows();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  PortsChanged();
}

void TMainForm::SetPanelText(int panel, const std::string& text) {
  panels_[panel]->setText(QString::fromStdString(text));
}

void TMainForm::RememberFocus() {
  runFocusWindow_ = mdi_->activeSubWindow();
}

void TMainForm::RestoreFocus() {
  if (runFocusWindow_) {
    mdi_->setActiveSubWindow(runFocusWindow_);
    runFocusWindow_->setFocus();
  }
}

void TMainForm::ButtonRelease() {
  machineControls_->ButtonRelease();
}
bool TMainForm::DisableBrkDlg() {
  return MachineSettings.DisableBrkDlg;
}

bool TMainForm::SourceWindowActive() {
  QMdiSubWindow* active = mdi_->activeSubWindow();
  auto* w = active ? qobject_cast<TProjectWindow*>(active->widget()) : nullptr;
  return w && w->Tag() == kWtSource && w->HasSourceFiles();
}

// ---------------------------------------------------------------------------
// The program's forms

namespace {

// Symbol names in the address dialogs: those of the loaded map file, while
// the symbol window holds one.
struct LoadedSymbols : SymbolQuery {
  bool GetSymbolAddress(const std::string& name, uint16_t& segment,
                        uint16_t& offset) const override {
    return DebuggerSymbols && DebuggerSymbols->GetSymbolAddress(name, segment, offset);
  }
};
const LoadedSymbols kLoadedSymbols;

}  // namespace

std::unique_ptr<TMainForm> CreateForms() {
  auto form = std::make_unique<TMainForm>();
  TMainForm* owner = form.get();
  Prompts& prompts = form->GetPrompts();
  TMainForm::StartupDialogs& d = form->Dialogs();
  d.InputHexData = new TInputHexData(prompts, RegisterValueByName, owner);
  d.MemConfigDialog = new TMemConfigForm(prompts, owner);
  d.WatchEditDlg = new TWatchEditDlg(prompts, owner);
  d.SearchForm = new TSearchForm(owner);
  d.InputHexDataPhy = new TInputHexDataPhy(prompts, RegisterValueByName, owner);
  d.LocalVarDlg = new TLocalVarDlg(prompts, owner);
  d.InputHexData->Core().SetSymbols(&kLoadedSymbols);
  d.InputHexDataPhy->Core().SetSymbols(&kLoadedSymbols);
  form->SetAddressAsker(d.InputHexData);
  // The register edit and the views' Jump ask through the same dialog.
  TheViewCommands().asker = d.InputHexData;
  TheViewCommands().askerCore = &d.InputHexData->Core();
  return form;
}
