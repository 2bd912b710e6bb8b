// The main window's "&Source" and "&Break" commands, "&Open All Windows",
// and what the debugger's windows and the views ask of the main window.
#include <QDir>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "config/memcallbacks.h"
#include "core/project_file.h"
#include "core/shared_state.h"
#include "cpu/cpu.h"
#include "io/io.h"
#include "machine/debug_menu.h"
#include "plugin_abi.h"
#include "ui/debugger_forms.h"
#include "ui/dumpview.h"
#include "ui/inputhex.h"
#include "ui/mainform.h"
#include "ui/source_form.h"
#include "ui/views.h"
#include "ui/watch_forms.h"

namespace {

// Null while there is no source window. Callers here either test the result or hand it on as it
// is.
SourcePages* Pages(const TMainForm& form) {
  return form.SourceWindow();
}
// qobject_cast gives null both for a missing window and for a widget of another type, so one test
// by the caller covers the two cases.
TUnasmView* Unasm(const TMainForm& form) {
  return qobject_cast<TUnasmView*>(form.Windows().UnasmView);
}
TDumpView* Dump(const TMainForm& form) {
  return qobject_cast<TDumpView*>(form.Windows().DumpView);
}

// What the breakpoint and symbol windows ask of the main window and the views.
class MainDebuggerViews : public DebuggerViews {
 public:
  // Keeps the main window and no view pointers: the methods look a view up again at the moment of
  // the call, so a view that was closed or reopened since is handled without any notification.
  explicit MainDebuggerViews(TMainForm& form) : form_(form) {}
  bool HasUnasmView() const override { return Unasm(form_) != nullptr; }
  void ShowUnasm(uint16_t segment, uint16_t offset) override {
    if (TUnasmView* v = Unasm(form_)) v->ViewUnasmAt(segment, offset);
  }
  bool HasDumpView() const override { return Dump(form_) != nullptr; }
  void ShowDump(uint16_t segment, uint16_t offset) override {
    if (TDumpView* d = Dump(form_)) d->ViewDumpAt(segment, offset);
  }
  // A source window without pages counts as no pages, so the window itself is asked as well.
  bool HasSourcePages() const override {
    SourcePages* p = Pages(form_);
    return p && p->HasSourcePages();
  }
  void ClearSourcePages() override {
    if (SourcePages* p = Pages(form_)) p->ClearSourcePages();
  }
  void ShowSource(uint16_t segment, uint16_t offset) override {
    if (TSourceForm* s = form_.SourceWindow()) s->ViewSourceAt(segment, offset);
  }
  bool HasWatchList() const override { return form_.WatchWindow() != nullptr; }
  void AddWatch(const std::string& expression) override {
    if (TWatchForm* w = form_.WatchWindow()) w->Add1Click(expression);
  }
  void RefreshWatches() override {
    if (TWatchForm* w = form_.WatchWindow()) w->RefreshWatchView();
  }
  // Break commands depend on the disassembly view because RunBreak takes a segment from it and
  // returns without doing anything when it is missing.
  bool HasBreakCommands() const override { return Unasm(form_) != nullptr; }
  void AddProgramBreak() override { form_.At1Click(); }
  // Both branches end in the same handlers as the menu items, so a break added from a debugger
  // window goes through RunBreak too.
  void AddMemoryBreak(bool write) override {
    write ? form_.MemoryWriteBreak1Click() : form_.MemoryReadBreak1Click();
  }
  void RefreshAllWindows() override { form_.RefreshAllWindows(); }
  void SetStatusText(int panel, const std::string& text) override {
    form_.SetStatusPanel(panel, text);
  }

 private:
  TMainForm& form_;
};

}  // namespace

void TMainForm::WireDebugCommands() {
  Wire("LoadSymbolFile1", [this] { LoadSymbolFile1Click(); });
  Wire("Reload1", [this] { Reload1Click(); });
  Wire("At1", [this] { At1Click(); });
  Wire("Delete1", [this] { Delete1Click(); });
  Wire("Toggle1", [this] { Toggle1Click(); });
  Wire("MemoryReadBreak1", [this] { MemoryReadBreak1Click(); });
  Wire("MemoryWriteBreak1", [this] { MemoryWriteBreak1Click(); });
  // The lambda keeps a copy of the pointer, which stays valid after the loop because it points to
  // a string literal. The name itself tells AllExec which of the three operations to run.
  for (const char* name : {"AllDisable1", "AllEnable1", "AllDelete1"})
    Wire(name, [this, name] { AllExec(name); });
  Wire("AddWatch1", [this] { AddWatch1Click(); });
  Wire("Inspect1", [this] { Inspect1Click(); });
  Wire("OpenAllWindows1", [this] { OpenAllWindows1Click(); });
  // Held as a replaceable function. An empty string means the user cancelled, and
  // LoadSymbolFile1Click relies on that.
  AskSymbolFile = [this](const std::string& title, const std::string& dir) {
    return QFileDialog::getOpenFileName(this, QString::fromStdString(title),
                                        QString::fromStdString(dir), "MAP Files(*.map)")
        .toStdString();
  };
  // The object has to exist before its address is given out. debugViews_ keeps the ownership,
  // while SetDebuggerViews receives a plain pointer.
  debugViews_ = std::make_unique<MainDebuggerViews>(*this);
  SetDebuggerViews(debugViews_.get());

  ViewCommands& c = TheViewCommands();
  // Triggers the menu action of that name, so a command from a view takes the same path as one
  // from the menu. An unknown name is ignored.
  c.run = [this](const std::string& command) {
    if (QAction* a = Control(command)) a->trigger();
  };
  // The address is captured by value because the queued call may run after this one has returned.
  c.runToHere = [this](uint16_t segment, uint16_t offset) {
    Queue([this, segment, offset] { RunToHere(segment, offset); });
  };
  c.running = [] { return IsRunning != 0; };
  c.refreshAll = [this] { RefreshAllWindows(); };
  // Without the local variables window the answer is false, the same as when LocalVarJudge
  // refuses.
  c.localVariables = [this] {
    LocalVariables* l = dialogs_.LocalVarDlg;
    return l && l->LocalVarJudge(1);
  };
  c.localVarToWatch = [this](uint16_t segment, uint16_t offset) {
    if (LocalVariables* l = dialogs_.LocalVarDlg) l->LocalVarToWatch(segment, offset);
  };
  c.prompts = prompts_;
}

// Out-of-range panel numbers are ignored. The size is cast to int so that the comparison stays
// signed.
void TMainForm::SetStatusPanel(int panel, const std::string& text) {
  if (panel >= 0 && panel < static_cast<int>(panels_.size())) SetPanelText(panel, text);
}

// The leading :: is needed because this member hides the free function of the same name. With no
// symbol table the result is false, which callers handle like a failed load.
bool TMainForm::LoadSymbolFile(const std::string& path) {
  if (!DebuggerSymbols) return false;
  return ::LoadSymbolFile(*DebuggerSymbols, path, Pages(*this));
}

void TMainForm::LoadSymbolFile1Click() {
  const QString remembered = QDir::currentPath();
  const std::string chosen =
      AskSymbolFile("Select Loading Map filename", ProjectSettings.SourceDir);
  if (!chosen.empty()) {
    QDir::setCurrent(remembered);  // the dialog may have moved it
    // The load runs first, as an argument; its result then goes to AfterSymbolLoad, whether it
    // succeeded or not.
    AfterSymbolLoad(LoadSymbolFile(chosen), chosen, ProjectSettings.SymbolFileName, *prompts_);
  }
  UpdateMenuItems();
}

void TMainForm::Reload1Click() {
  if (ProjectSettings.SymbolFileName.empty()) return;
  // A copy, so that the name passed to AfterSymbolLoad is independent of the setting passed beside
  // it. Unlike the menu's load, a reload calls AfterSymbolLoad just for a failure.
  const std::string name = ProjectSettings.SymbolFileName;
  if (!LoadSymbolFile(name))
    AfterSymbolLoad(false, name, ProjectSettings.SymbolFileName, *prompts_);
  UpdateMenuItems();
}

// Common path of the five break commands. It needs the disassembly view, the breakpoint list and
// both input dialogs, and does nothing if one of them is missing.
void TMainForm::RunBreak(int command) {
  TUnasmView* unasm = Unasm(*this);
  TInputHexData* logical = dialogs_.InputHexData;
  TInputHexDataPhy* physical = dialogs_.InputHexDataPhy;
  if (!unasm || !DebuggerBreakList || !logical || !physical) return;
  // Holds references to the dialogs, the list and the prompts, so it must not outlive this call.
  BreakCommandContext c{*logical,           *physical, physical->Core(),
                        *DebuggerBreakList, *prompts_, [this] { RefreshAllWindows(); }};
  RunBreakCommand(static_cast<BreakCommand>(command), c, unasm->Model().TopSegment,
                  CpuRegisters[kRDS]);
}

void TMainForm::At1Click() {
  RunBreak(static_cast<int>(BreakCommand::kAt));
}
void TMainForm::Delete1Click() {
  RunBreak(static_cast<int>(BreakCommand::kDelete));
}
void TMainForm::Toggle1Click() {
  RunBreak(static_cast<int>(BreakCommand::kToggle));
}
void TMainForm::MemoryReadBreak1Click() {
  RunBreak(static_cast<int>(BreakCommand::kMemoryRead));
}
void TMainForm::MemoryWriteBreak1Click() {
  RunBreak(static_cast<int>(BreakCommand::kMemoryWrite));
}

void TMainForm::AllExec(const std::string& senderName) {
  if (DebuggerBreakList) ::AllExec(*DebuggerBreakList, senderName);
}

// Does nothing while no watch window is open; the same holds for Inspect1Click.
void TMainForm::AddWatch1Click() {
  if (WatchCommands* w = WatchWindow()) w->Add1Click();
}

void TMainForm::Inspect1Click() {
  if (WatchCommands* w = WatchWindow()) w->Evaluate1Click();
}

// The machine from the settings in memory, without a project file.
void TMainForm::OpenAllWindows1Click() {
  // Works just on an empty window area. With a window already open, CheckParameters is not even
  // called.
  if (!mdi_->subWindowList().isEmpty() || !CheckParameters()) return;
  CpuRegisters.fill(0);
  // Execution starts at FFFF:0000, the x86 reset address: 0xFFFF * 16 + 0 gives physical 0xFFFF0.
  CpuRegisters[kRCS] = 0xFFFF;
  CpuRegisters[kRIP] = 0;
  // Taken once the start values are in place, so that later changes are measured against them and
  // not against the registers' earlier contents.
  RegisterSnapshot.TakeSnapshot(CpuRegisters);
  ResetPeripherals();
  ResetRegistersAndPorts();
  // The keyboard plug-in is initialized with the window handles before it is given its
  // configuration file.
  keyInitPlugin(Handle(), Handle(), 0, 0);
  // Names in the settings are relative to the project's directory, as in a
  // project load, whatever the working directory is.
  const std::string& dir = ProjectSettings.CurrentDir;
  keyAnalizingInfo(InProjectDir(dir, ProjectSettings.KeyConfig).c_str());
  ::InitViewMemPlugin(InProjectDir(dir, ProjectSettings.DispConfig),
                      {ProjectSettings.ProjectName, Handle()});
  // The windows come last, when registers, ports and plug-ins are already set up for them to show.
  CreateChildWindows("");
  RefreshAllWindows();
}

// ---------------------------------------------------------------------------
// The run commands' view hooks

void TMainForm::UpdateChangedValue() {
  RegisterSnapshot.UpdateChangedValue(CpuRegisters);
}

void TMainForm::OptimizeViews() {
  if (TUnasmView* v = Unasm(*this)) v->PC_OptimizeView();
  if (TSourceForm* s = SourceWindow()) s->PC_OptimizeView();
}

void TMainForm::AfterReset() {
  // The registers after the reset become the new baseline for changed values.
  RegisterSnapshot.TakeSnapshot(CpuRegisters);
  if (TUnasmView* v = Unasm(*this)) {
    // Moves the disassembly's first line to CS:IP by setting the model; this method requests no
    // repaint itself.
    v->Model().TopSegment = CpuRegisters[kRCS];
    v->Model().TopOffset = CpuRegisters[kRIP];
  }
}
