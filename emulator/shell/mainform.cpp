/*
 * Builds the main window with its menus, tool bars, status panels and project windows, and ties
 * them to the run control. A run command travels from its action through Queue and RunQueued to a
 * click handler, which passes it to control_ and gets control back when the command is over.
 * Meanwhile Pump and AnimateFrame let events in, so key messages, an abort or a close request can
 * arrive in the middle of a command; IsRunning is what turns away a second one. Actions are found
 * by name in controls_, so the Build methods must run before UpdateMenuItems or the button swap.
 */
#include "mainform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <cstdio>

#include "debugger_forms.h"
#include "forms.h"
#include "mainform_rules.h"
#include "platform/base/qtprompts.h"
#include "platform/plgwin/plgwin.h"
#include "shared_state.h"

namespace {

// Controls that the run commands swap: enabled while idle, disabled while
// running; Abort the other way round.
const char* const kIdleControls[] = {
    "FileMenu", "ProjectMenu", "BreakMenu", "Here1",      "Step1",      "Run1",
    "Animate1", "IOMenu",      "Reset1",    "Trace1",     "SourceMenu", "AddinMenu",
    "RunBtn",   "CloseBtn",    "OpenBtn",   "NewBtn",     "SaveBtn",    "ExitBtn",
    "HereBtn",  "StepBtn",     "TraceBtn",  "AnimateBtn", "ReloadBtn",  "SymOpenBtn",
};
const char* const kRunningControls[] = {"Abort1", "StopBtn"};

// Reads trimmed text as base 16: "1F0" gives 0x01F0, "10000" is refused. On failure value keeps
// what the caller put there.
bool ParseHex16(const QString& text, uint16_t& value) {
  bool ok = false;
  const uint v = text.trimmed().toUInt(&ok, 16);
  // toUInt itself fails beyond 32 bits; the range test catches what lies between 0x10000 and that
  // limit, which the cast below would cut to its low 16 bits.
  if (!ok || v > 0xFFFF || text.trimmed().isEmpty()) return false;
  value = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

// With a null prompts the form makes and owns its own. Members are initialised in the order of
// their declaration, so ownPrompts_ must be declared before prompts_, and both before control_,
// which is given *prompts_.
TMainForm::TMainForm(Prompts* prompts, QWidget* parent)
    : QMainWindow(parent),
      ownPrompts_(prompts ? nullptr : MakePrompts(this)),
      prompts_(prompts ? prompts : ownPrompts_.get()),
      control_(machine_, debugger_, traceLog_, *this, *prompts_) {
  IsRunning = 0;
  setObjectName("MainForm");
  machine_.unasm = Unasm1Line;
  machine_.resetSteps.clearDisplay = viewClearDisp;
  machine_.resetSteps.displayOn = viewDispON;
  // Plug-in messages posted to this handle reach the form as events and are taken apart in
  // event().
  handle_ = plgRegisterWindow(this);
  queueTimer_ = new QTimer(this);
  // One firing runs one command: each start leads to a single RunQueued on a later pass of the
  // event loop, and RunQueued starts the timer again while more are waiting.
  queueTimer_->setSingleShot(true);
  queueTimer_->setInterval(0);
  connect(queueTimer_, &QTimer::timeout, this, &TMainForm::RunQueued);

  mdi_ = new QMdiArea(this);
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdi_);
  BuildMenus();
  BuildToolBars();
  BuildStatusBar();
  resize(900, 640);

  // FormCreate: hints go to panel 0 (event()), menus follow the active window.
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) { UpdateMenuItems(); });
  // Needs the status panels, which it clears, and must precede UpdateMenuItems, which reads the
  // project settings through CheckParameters.
  InitValiables();
  UpdateMenuItems();
}

TMainForm::~TMainForm() {
  // FormDestroy: stop following the active window before the children go,
  // or their removal would call back into a half-destroyed form.
  disconnect(mdi_, nullptr, this, nullptr);
  // A form that is not the global one, such as one a test builds for itself, leaves the global
  // pointer alone.
  if (MainForm == this) MainForm = nullptr;
}

// The name serves as object name and as key in controls_, where UpdateMenuItems and the
// run-command lists look the action up. Names must be unique across menus and tool bars: a later
// action with the same name would replace the earlier one in the map.
QAction* TMainForm::AddAction(QMenu* menu, const std::string& name, const QString& text,
                              const QKeySequence& key) {
  auto* a = menu->addAction(text);
  a->setObjectName(QString::fromStdString(name));
  if (!key.isEmpty()) a->setShortcut(key);
  a->setEnabled(false);  // enabled once a handler sits behind it
  controls_[name] = a;
  return a;
}

// Uses find because operator[] would add a null entry for an unknown name; here such a name just
// gives null.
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

// Takes one command per firing. The command leaves the queue before it is called, because it may
// pump events and so re-enter this function. The timer is restarted first for the same reason:
// with two runs queued, the second fires from inside the first one's pump and is dropped there by
// the IsRunning test in its click handler.
void TMainForm::RunQueued() {
  if (queued_.empty()) return;
  std::function<void()> command = std::move(queued_.front());
  queued_.pop_front();
  if (!queued_.empty()) queueTimer_->start();
  command();
}

void TMainForm::BuildMenus() {
  // Registers the menu's own action, so that disabling a name such as "RunMenu" shuts off the
  // whole menu, shortcuts of its items included, while the items keep their own enabled state.
  auto menu = [this](const std::string& name, const QString& title) {
    QMenu* m = menuBar()->addMenu(title);
    m->menuAction()->setObjectName(QString::fromStdString(name));
    controls_[name] = m->menuAction();
    return m;
  };
  QMenu* file = menu("FileMenu", "&File");
  AddAction(file, "NewProject1", "&New Project");
  AddAction(file, "FileOpenItem", "&Open Project");
  AddAction(file, "SaveProject1", "&Save Project");
  AddAction(file, "FileCloseItem", "&Close Project");
  QMenu* reopen = file->addMenu("&Reopen Project");
  reopen->addAction("None")->setEnabled(false);
  file->addSeparator();
  AddAction(file, "Import1", "Memory &Import");
  AddAction(file, "Export1", "Memory &Export");
  file->addSeparator();
  AddAction(file, "Font1", "&Font");
  file->addSeparator();
  QAction* exit = AddAction(file, "FileExitItem", "e&Xit");
  exit->setEnabled(true);
  connect(exit, &QAction::triggered, this, &TMainForm::FileExitItemClick);

  QMenu* edit = menu("EditMenu", "&Edit");
  AddAction(edit, "CopyItem", "&Copy");
  AddAction(edit, "PasteItem", "&Paste");
  AddAction(edit, "PasteToFile", "Paste To &File");

  QMenu* run = menu("RunMenu", "&Run");
  QAction* a = AddAction(run, "Run1", "&Run", Qt::Key_F9);
  // Queued, not called here, so that the command's event loop does not run nested inside the
  // menu's handler. The other run commands and their tool buttons do the same.
  connect(a, &QAction::triggered, this, [this] { Queue([this] { Run1Click(RunMode::Plain); }); });
  a = AddAction(run, "Animate1", "&Animate");
  connect(a, &QAction::triggered, this, [this] { Queue([this] { Run1Click(RunMode::Animate); }); });
  a = AddAction(run, "Step1", "&Step", Qt::Key_F8);
  connect(a, &QAction::triggered, this, [this] { Queue([this] { Step1Click(); }); });
  a = AddAction(run, "Trace1", "&Trace", Qt::Key_F7);
  connect(a, &QAction::triggered, this, [this] { Queue([this] { Trace1Click(); }); });
  a = AddAction(run, "Here1", "&Here", Qt::Key_F4);
  connect(a, &QAction::triggered, this, [this] { Queue([this] { Here1Click(); }); });
  a = AddAction(run, "Abort1", "&Abort", Qt::Key_Escape);
  // Goes straight to its handler without Queue, so it takes effect within the very pump that
  // delivers the key or click.
  connect(a, &QAction::triggered, this, &TMainForm::Abort1Click);
  a = AddAction(run, "Reset1", "&Reset", QKeySequence(Qt::CTRL | Qt::Key_Delete));
  connect(a, &QAction::triggered, this, [this] { Queue([this] { Reset1Click(); }); });
  run->addSeparator();
  AddAction(run, "OpenLogFile1", "&Open Log File");

  QMenu* brk = menu("BreakMenu", "&Break");
  AddAction(brk, "At1", "Break &At..", QKeySequence(Qt::CTRL | Qt::Key_F2));
  AddAction(brk, "Delete1", "&Delete At..");
  AddAction(brk, "Toggle1", "&Toggle At..", Qt::Key_F2);
  AddAction(brk, "MemoryReadBreak1", "Memory &Read Break");
  AddAction(brk, "MemoryWriteBreak1", "Memory &Write Break");
  brk->addSeparator();
  AddAction(brk, "AllDisable1", "All Disable");
  AddAction(brk, "AllEnable1", "All Enable");
  AddAction(brk, "AllDelete1", "All Delete");

  QMenu* io = menu("IOMenu", "&I/O");
  AddAction(io, "WriteByte1", "&Write Byte");
  AddAction(io, "WriteWord1", "Write W&ord");
  AddAction(io, "ReadByte1", "&Read Byte");
  AddAction(io, "ReadWord1", "Read Wor&d");
  AddAction(io, "GeneralPort1", "&General Port Control");
  AddAction(io, "Map1", "&Map");

  QMenu* project = menu("ProjectMenu", "&Project");
  AddAction(project, "Directories1", "&Directories");
  AddAction(project, "Chips1", "&Configration");

  QMenu* source = menu("SourceMenu", "&Source");
  AddAction(source, "AddWatch1", "&Add Watch", QKeySequence(Qt::CTRL | Qt::Key_F7));
  AddAction(source, "Inspect1", "E&valuate", QKeySequence(Qt::CTRL | Qt::Key_F4));
  AddAction(source, "LoadSymbolFile1", "&Load Symbol File");
  AddAction(source, "Reload1", "&Reload Symbol/Source");

  QMenu* addin = menu("AddinMenu", "&Add-in");
  AddAction(addin, "ImportADIFile1", "&Import .ADI File");
  AddAction(addin, "BootUpAddin1", "&Boot Up Addin Program");

  QMenu* window = menu("WindowMenu", "&Window");
  AddAction(window, "WindowCascadeItem", "&Cascade");
  AddAction(window, "WindowTileItem", "&Tile");
  AddAction(window, "WindowArrangeItem", "&Allange Icons");
  AddAction(window, "WindowMinimizeItem", "&Minimize");
  AddAction(window, "OpenAllWindows1", "&Open All Windows");

  QMenu* help = menu("HelpMenu", "&Help");
  AddAction(help, "HelpAboutItem", "&About");

  // The run commands have their handlers; Abort, Break, I/O and Add-in
  // start disabled.
  for (const char* name : {"Run1", "Animate1", "Step1", "Trace1", "Here1", "Reset1"})
    controls_[name]->setEnabled(true);
  // UpdateMenuItems later takes over BreakMenu and AddinMenu. Abort1 and IOMenu are not in its
  // lists; they change with DisableButtons and EnableButtons.
  for (const char* name : {"Abort1", "BreakMenu", "IOMenu", "AddinMenu"})
    controls_[name]->setEnabled(false);
}

void TMainForm::BuildToolBars() {
  struct Button {
    const char* bar;
    const char* name;
    const char* hint;
  };
  // The order of the rows is the order of the buttons on their bar, and a bar is created when its
  // name first turns up.
  const Button buttons[] = {
      {"ToolBar1", "NewBtn", "New"},
      {"ToolBar1", "OpenBtn", "Open"},
      {"ToolBar1", "SaveBtn", "Save"},
      {"ToolBar1", "CloseBtn", "Close"},
      {"ToolBar1", "ExitBtn", "Exit"},
      {"ToolBar1", "SymOpenBtn", "Open Symbol"},
      {"ToolBar1", "ReloadBtn", "Reload Symbol"},
      {"ToolBar2", "RunBtn", "Run"},
      {"ToolBar2", "StopBtn", "Abort"},
      {"ToolBar2", "StepBtn", "Step"},
      {"ToolBar2", "TraceBtn", "Trace"},
      {"ToolBar2", "HereBtn", "Here"},
      {"ToolBar2", "AnimateBtn", "Animate"},
  };
  std::map<std::string, QToolBar*> bars;
  for (const Button& b : buttons) {
    // A reference into the map, so the assignment below also stores the new bar for the rows that
    // follow.
    QToolBar*& bar = bars[b.bar];
    if (!bar) {
      bar = addToolBar(b.bar);
      bar->setObjectName(b.bar);
      bar->setMovable(false);
    }
    QAction* a = bar->addAction(b.hint);
    a->setObjectName(b.name);
    a->setToolTip(b.hint);
    // Hovering over the button sends this text as a StatusTip event, which event() writes to panel
    // 0.
    a->setStatusTip(b.hint);
    a->setEnabled(false);
    controls_[b.name] = a;
  }
  controls_["ExitBtn"]->setEnabled(true);
  connect(controls_["ExitBtn"], &QAction::triggered, this, &TMainForm::FileExitItemClick);
  connect(controls_["RunBtn"], &QAction::triggered, this,
          [this] { Queue([this] { Run1Click(RunMode::Plain); }); });
  connect(controls_["AnimateBtn"], &QAction::triggered, this,
          [this] { Queue([this] { Run1Click(RunMode::Animate); }); });
  connect(controls_["StopBtn"], &QAction::triggered, this, &TMainForm::Abort1Click);
  connect(controls_["StepBtn"], &QAction::triggered, this,
          [this] { Queue([this] { Step1Click(); }); });
  connect(controls_["TraceBtn"], &QAction::triggered, this,
          [this] { Queue([this] { Trace1Click(); }); });
  connect(controls_["HereBtn"], &QAction::triggered, this,
          [this] { Queue([this] { Here1Click(); }); });
}

void TMainForm::BuildStatusBar() {
  // Fixed widths in pixels, one for each panel. PanelText and SetPanelText index the same panels,
  // so their argument must be 0, 1 or 2.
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
}

bool TMainForm::CheckParameters() const {
  // The background picture is optional while the configuration's "Use Back
  // Picture" box is unchecked, which it is until that dialog exists.
  return !ProjectSettings.DispConfig.empty() && !ProjectSettings.KeyConfig.empty() &&
         !ProjectSettings.CurrentDir.empty();
}

// Creates one window for each row, stores it in the row's global pointer and puts it in the MDI
// area. The pointer is valid for as long as the window lives: the destroyed handler sets it back
// to null, so users of these globals must expect null.
void TMainForm::CreateChildWindows(const std::string&) {
  struct Child {
    QWidget** pointer;
    int tag;
    const char* caption;
  };
  const Child children[] = {
      {&BPForm, wtBreak, "Break Points"},
      {&SymbolForm, wtSymbol, "Symbols"},
      {&WatchForm, wtWatch, "Watch"},
      {&UnasmView, wtUnasm, "Disassemble"},
      {&SourceForm, wtSource, "Source"},
      {&DumpView, wtDump, "Memory Dump"},
      {&RegisterView, wtRegs, "Registers"},
      {&StackView, wtStack, "Stack"},
      {&EmsBank, wtEmsBank, "EMS/Bank Registers"},
  };
  for (const Child& c : children) {
    TProjectWindow* w = CreateProjectWindow(c.tag, c.caption, *prompts_);
    w->setFont(font());
    // Copies the address of the global pointer for the lambda. The table row is a local that is
    // long gone when the window is destroyed, so c must not be captured by reference.
    QWidget** pointer = c.pointer;
    connect(w, &QObject::destroyed, this, [pointer] { *pointer = nullptr; });
    *c.pointer = w;
    // addSubWindow wraps the window in a QMdiSubWindow that becomes its parent, so deleting the
    // frame deletes the project window too.
    mdi_->addSubWindow(w)->show();
  }
  // Called outright, so that the menus follow even when showing the windows brought no activation
  // signal.
  UpdateMenuItems();
}

// Release has to come before close: a project window that was not released minimises instead of
// closing. With WA_DeleteOnClose the deletion is deferred to the event loop, so the global window
// pointers may still be set when this returns.
void TMainForm::CloseAllChildWindows() {
  for (QMdiSubWindow* w : mdi_->subWindowList()) {
    if (auto* child = qobject_cast<TProjectWindow*>(w->widget())) child->Release();
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->close();
  }
}

// More than a query: when project windows are open it also shows the refusal message before it
// returns true.
bool TMainForm::ExistsProject() {
  if (mdi_->subWindowList().isEmpty()) return false;
  prompts_->Error(kQuitRefusedText);
  return true;
}

// Sets the controls from two facts: open, whether there are project windows, and idle, whether no
// command is running. Call it after a change to either, or to the project settings.
void TMainForm::UpdateMenuItems() {
  const bool open = !mdi_->subWindowList().isEmpty();
  const bool idle = !IsRunning;
  for (const char* n :
       {"FileCloseItem", "BreakMenu", "RunBtn", "TraceBtn", "StepBtn", "AnimateBtn", "HereBtn"})
    controls_[n]->setEnabled(open && idle);
  // These do not depend on idle. RunMenu in particular must stay on during a run, because it holds
  // Abort1 and a disabled menu would take the Escape shortcut with it.
  for (const char* n : {"EditMenu", "RunMenu", "SourceMenu", "AddinMenu", "StopBtn"})
    controls_[n]->setEnabled(open);
  // Settings that are complete but have no windows yet can be saved as well. With windows open
  // during a run neither half holds, so Save and Close are off.
  const bool saveable = (open && idle) || (!open && CheckParameters());
  controls_["SaveBtn"]->setEnabled(saveable);
  controls_["CloseBtn"]->setEnabled(saveable);
  controls_["ReloadBtn"]->setEnabled(open && !ProjectSettings.SymbolFileName.empty());
}

// Only schedules the painting, which happens when events are next handled. The LCD belongs to the
// view plug-in and is not among the MDI windows, so it is updated separately, if there is one.
void TMainForm::RefreshAllWindows() {
  if (mdi_->subWindowList().isEmpty()) return;
  for (QMdiSubWindow* w : mdi_->subWindowList()) w->widget()->update();
  if (PlgWindow lcd = viewGetPluginWindow()) plgUpdateWindow(lcd);
}

// Paints before it returns, unlike RefreshAllWindows, so an animated step is on the screen before
// the next one executes.
void TMainForm::RepaintAllWindows() {
  if (mdi_->subWindowList().isEmpty()) return;
  for (QMdiSubWindow* w : mdi_->subWindowList()) w->widget()->repaint();
}

// ---------------------------------------------------------------------------
// Messages and closing

bool TMainForm::event(QEvent* e) {
  // Plug-in messages arrive as custom events. One with a different message number falls through to
  // QMainWindow::event below.
  if (e->type() == kPlgMessageEventType) {
    auto* m = static_cast<PlgMessageEvent*>(e);
    if (m->message() == KEY_MATRIX_MESSAGE) {
      HandleKeyMatrixMessage(m->wParam(), m->lParam());
      return true;
    }
  }
  if (e->type() == QEvent::StatusTip) {
    // Handled here because QMainWindow would show the tip as a temporary status bar message, which
    // hides the panels while it lasts. An empty tip clears panel 0.
    panels_[0]->setText(static_cast<QStatusTipEvent*>(e)->tip());
    return true;
  }
  return QMainWindow::event(e);
}

void TMainForm::HandleKeyMatrixMessage(uintptr_t wParam, intptr_t lParam) {
  const KeyMatrixAction a =
      DecideKeyMatrixMessage(IsRunning != 0, static_cast<uint32_t>(wParam), lParam);
  switch (a.kind) {
    case KeyMatrixAction::SetKey: SetKeyMatrix(a.ki, a.ko, a.pressed); break;
    // Just raises the flag. This handler runs inside the command's own pump, so the command sees
    // the flag after the pump has returned.
    case KeyMatrixAction::Abort: AbortRequested = 1; break;
    // Queued because this is already the delivery of a posted event: a run started right here
    // would not receive the key messages posted to it.
    case KeyMatrixAction::StartRun: Queue([this] { Run1Click(RunMode::Plain); }); break;
    case KeyMatrixAction::Ignore: break;
  }
}

void TMainForm::FileExitItemClick() {
  close();
}

// Acts on the answer of DecideCloseQuery. A close during a run is refused at first; RunFinished
// then asks for another, which comes back here with IsRunning at 0 and is judged afresh by the
// open windows and the project file name.
void TMainForm::closeEvent(QCloseEvent* e) {
  const CloseOutcome o = DecideCloseQuery(IsRunning != 0, !mdi_->subWindowList().isEmpty(),
                                          ProjectSettings.ProjectFileName);
  switch (o.decision) {
    case CloseDecision::AbortFirst:
      // The loop runs below this handler: stop it and close once it returned.
      AbortRequested = 1;
      closeAfterRun_ = true;
      e->ignore();
      return;
    case CloseDecision::Refuse:
      prompts_->Error(kQuitRefusedText);
      e->ignore();
      return;
    case CloseDecision::ShutDownThenClose:
      // The hook is set from outside, in main.cpp, and may be empty. It is called in this branch
      // only, so a refused or postponed close leaves the machine as it is.
      if (ShutdownMachine) ShutdownMachine();
      CloseAllChildWindows();
      break;
    case CloseDecision::Close:
      if (o.emptyProjectFileName) ProjectSettings.ProjectFileName.clear();
      break;
  }
  e->accept();
}

// ---------------------------------------------------------------------------
// Run commands

void TMainForm::RunFinished() {
  // The flag is cleared first, so one request leads to one close. The zero timer lets the click
  // handler leave the stack before the close event arrives.
  if (closeAfterRun_) {
    closeAfterRun_ = false;
    QTimer::singleShot(0, this, &QWidget::close);
  }
}

// A pump can deliver another run command while one is active, hence the test on entry. RunFinished
// follows the command so that a close asked for during the run is carried out.
void TMainForm::Run1Click(RunMode mode) {
  if (IsRunning) return;
  control_.Run(mode == RunMode::Animate);
  RunFinished();
}

void TMainForm::RunToHere(uint16_t segment, uint16_t offset) {
  if (IsRunning) return;
  control_.RunToHere(segment, offset);
  RunFinished();
}

void TMainForm::Here1Click() {
  if (IsRunning) return;
  // Until the address input dialog exists: "segment:offset" or an offset in CS.
  char prompt[64];
  std::snprintf(prompt, sizeof prompt, "Request Break Address (CurrentSeg=CS(%.04x))",
                machine_.CS());
  bool ok = false;
  const QString text = QInputDialog::getText(this, "Run Here", prompt, QLineEdit::Normal, "", &ok);
  // Cancel leaves without a message, whereas OK on an empty line counts as an illegal address.
  if (!ok) return;
  // Segment starts as the current CS and keeps it when the text has no colon.
  uint16_t segment = machine_.CS(), offset = 0;
  // With CS at 1000, "1234" means 1000:1234 and "2000:10" means 2000:0010. "2000:" fails on its
  // empty offset, and a second colon makes three parts, which are refused.
  const QStringList parts = text.split(':');
  const bool valid = parts.size() == 1 ? ParseHex16(parts[0], offset)
                     : parts.size() == 2
                         ? ParseHex16(parts[0], segment) && ParseHex16(parts[1], offset)
                         : false;
  if (!valid) {
    prompts_->Error("Illegal Address");
    return;
  }
  RunToHere(segment, offset);
}

void TMainForm::Step1Click() {
  if (IsRunning) return;
  control_.Step();
  RunFinished();
}

void TMainForm::Trace1Click() {
  if (IsRunning) return;
  control_.Trace();
  RunFinished();
}

// Has no IsRunning test, unlike the other handlers: it is meant for the time when a command is
// running.
void TMainForm::Abort1Click() {
  control_.Abort();
}

void TMainForm::Reset1Click() {
  if (IsRunning) return;
  control_.Reset();
}

void TMainForm::DispResult(uint16_t code, ShellDebugger::Entry* entry) {
  control_.DispResult(code, entry);
}

void TMainForm::EnableButtons() {
  // Goes by the fixed lists and does not look at open windows as UpdateMenuItems does. Each listed
  // name must be registered in controls_, since operator[] returns a null action for an unknown
  // one.
  for (const char* n : kIdleControls) controls_[n]->setEnabled(true);
  for (const char* n : kRunningControls) controls_[n]->setEnabled(false);
}

void TMainForm::DisableButtons() {
  for (const char* n : kIdleControls) controls_[n]->setEnabled(false);
  for (const char* n : kRunningControls) controls_[n]->setEnabled(true);
}

// ---------------------------------------------------------------------------
// RunView

void TMainForm::Pump() {
  // Handles the events that are pending and returns without waiting for new ones, so an idle user
  // interface does not hold up the running program.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The two update hooks come before the repaint so that what they change is part of this frame.
// Events are handled last, which lets a stop request in after each frame.
void TMainForm::AnimateFrame() {
  UpdateChangedValue();
  OptimizeViews();
  RepaintAllWindows();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TMainForm::SetPanelText(int panel, const std::string& text) {
  panels_[panel]->setText(QString::fromStdString(text));
}

void TMainForm::RememberFocus() {
  runFocusWindow_ = mdi_->activeSubWindow();
}

// Does nothing when no project window was active at the time of RememberFocus.
void TMainForm::RestoreFocus() {
  if (runFocusWindow_) {
    mdi_->setActiveSubWindow(runFocusWindow_);
    runFocusWindow_->setFocus();
  }
}

// The register, disassembly and source views hook in here as they arrive.
void TMainForm::UpdateChangedValue() {}
void TMainForm::OptimizeViews() {}
void TMainForm::ButtonRelease() {}
void TMainForm::AfterReset() {}
bool TMainForm::DisableBrkDlg() {
  return false;
}

// True only for an active Source window that has source files. With no active window, or a widget
// that is no TProjectWindow, w is null and the answer is false.
bool TMainForm::SourceWindowActive() {
  QMdiSubWindow* active = mdi_->activeSubWindow();
  auto* w = active ? qobject_cast<TProjectWindow*>(active->widget()) : nullptr;
  return w && w->Tag() == wtSource && w->HasSourceFiles();
}
