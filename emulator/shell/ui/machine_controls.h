// The main window's machine controls: the I/O menu's port commands and
// General Port Control, the interrupt buttons of the third tool bar, the
// hardware configuration dialog and its I/O default status dialog.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/port_commands.h"
#include "ui/interrupt_bar.h"

class AddressAsker;
class Prompts;
class QAction;
class QDialog;
class QToolBar;
class QWidget;
class TMemConfigForm;

// What the controls need of the main window.
class MachineControlsHost {
 public:
  virtual ~MachineControlsHost() = default;
  // The window the dialogs open over.
  virtual QWidget& Window() = 0;
  virtual QToolBar* InterruptToolBar() = 0;
  virtual int32_t& LatchedInterruptTag() = 0;
  // Makes `action` a control of the window, enabled by its rules.
  virtual void AddControl(const std::string& name, QAction* action) = 0;
  // Connects a control's action to its handler.
  virtual void Wire(const std::string& name, std::function<void()> handler) = 0;
  // Where the port commands ask for addresses and values (null: nowhere yet).
  virtual AddressAsker* Asker() = 0;
  virtual Prompts& GetPrompts() = 0;
  virtual void RefreshAllWindows() = 0;
  virtual void UpdateMenuItems() = 0;
  virtual bool HasChildWindows() = 0;
  // Runs a modal dialog as the window runs its own.
  virtual int ExecDialog(QDialog& dialog) = 0;
};

class TMachineControls {
 public:
  explicit TMachineControls(MachineControlsHost& host);
  ~TMachineControls();
  void ButtonRelease();
  // The hardware configuration dialog, made ready and run.
  void ShowConfiguration(TMemConfigForm& dialog);

 private:
  MachineControlsHost& host_;
  std::unique_ptr<TInterruptBar> interrupts_;
};
