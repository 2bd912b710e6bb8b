#include "ui/machine_controls.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QToolBar>

#include "machine/machine_ports.h"
#include "ui/forms.h"
#include "ui/mainform.h"
#include "ui/memconfig_dialog.h"
#include "ui/port_dialogs.h"

TMachineControls::TMachineControls(TMainForm& form) : form_(form) {
  auto* bar = form.findChild<QToolBar*>("ToolBar3");
  interrupts_ = std::make_unique<TInterruptBar>(bar, form.LatchedInterruptTag);
  // The buttons are controls of the main window: enabled by its rules.
  for (size_t i = 0; i < kInterruptButtons.size(); ++i) {
    form.controls_[kInterruptButtons[i].name] = interrupts_->Action(static_cast<int>(i));
    form.handled_.insert(kInterruptButtons[i].name);
  }
  auto commands = [&form] {
    return PortCommands{*form.asker_, TheMachinePorts(), form.GetPrompts(),
                        [&form] { form.RefreshAllWindows(); }};
  };
  form.Wire("WriteByte1", [&form, commands] {
    if (form.asker_) commands().ExecWriteIO(false);
  });
  form.Wire("WriteWord1", [&form, commands] {
    if (form.asker_) commands().ExecWriteIO(true);
  });
  form.Wire("ReadByte1", [&form, commands] {
    if (form.asker_) commands().ExecReadIO(false);
  });
  form.Wire("ReadWord1", [&form, commands] {
    if (form.asker_) commands().ExecReadIO(true);
  });
  form.Wire("GeneralPort1", [&form] {
    TIOSettingForm dialog(&form);
    form.ExecDialog(dialog);
    form.RefreshAllWindows();
  });
}

TMachineControls::~TMachineControls() = default;

void TMachineControls::ButtonRelease() {
  interrupts_->ButtonRelease([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
}

void TMachineControls::ShowConfiguration(TMemConfigForm& dialog) {
  TMainForm& form = form_;
  dialog.HasChildWindows = [&form] { return !form.MdiArea()->subWindowList().isEmpty(); };
  dialog.ProjectOpen = [&form] { return !form.MdiArea()->subWindowList().isEmpty(); };
  dialog.RefreshDisassembly = [&form] { form.RefreshAllWindows(); };
  dialog.RedrawSource = [&form] { form.RefreshAllWindows(); };
  dialog.ExecDialog = form.ExecDialog;
  dialog.ShowIOConfig = [&form] {
    TIOConfigForm io(&form);
    form.ExecDialog(io);
  };
  dialog.FormShow();
  form.ExecDialog(dialog);
  form.UpdateMenuItems();
}
