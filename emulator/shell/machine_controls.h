// The main window's machine controls: the I/O menu's port commands and
// General Port Control, the interrupt buttons of the third tool bar, the
// hardware configuration dialog and its I/O default status dialog.
#pragma once
#include <memory>

#include "interrupt_bar.h"
#include "port_commands.h"

class TMainForm;
class TMemConfigForm;

class TMachineControls {
 public:
  explicit TMachineControls(TMainForm& form);
  ~TMachineControls();
  TInterruptBar& Interrupts() { return *interrupts_; }
  void ButtonRelease();
  // The hardware configuration dialog, made ready and run.
  void ShowConfiguration(TMemConfigForm& dialog);

 private:
  TMainForm& form_;
  std::unique_ptr<TInterruptBar> interrupts_;
};
