// The main window's machine controls: the I/O menu's port commands and
// General Port Control, the interrupt buttons of the third tool bar, the
// hardware configuration dialog and its I/O default status dialog.
#pragma once
#include <memory>

#include "core/port_commands.h"
#include "ui/interrupt_bar.h"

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
