/*
 * Ties the I/O menu's port items, the interrupt buttons and the configuration dialog to the main
 * window through its host interface. The constructor wires everything once, and the handlers keep
 * a reference to the host, which must outlive them. Menu actions and tool bar must exist first,
 * since the host finds both by name.
 */
#include "ui/machine_controls.h"

#include <QCoreApplication>
#include <QToolBar>

#include "machine/machine_ports.h"
#include "ui/memconfig_dialog.h"
#include "ui/port_dialogs.h"

TMachineControls::TMachineControls(MachineControlsHost& host) : host_(host) {
  interrupts_ =
      std::make_unique<TInterruptBar>(host.InterruptToolBar(), host.LatchedInterruptTag());
  // The buttons are controls of the main window: enabled by its rules.
  for (size_t i = 0; i < kInterruptButtons.size(); ++i)
    host.AddControl(kInterruptButtons[i].name, interrupts_->Action(static_cast<int>(i)));
  // Built anew per command to use the current asker; it dereferences Asker(), so each handler
  // tests for null first.
  auto commands = [&host] {
    return PortCommands{*host.Asker(), TheMachinePorts(), host.GetPrompts(),
                        [&host] { host.RefreshAllWindows(); }};
  };
  host.Wire("WriteByte1", [&host, commands] {
    if (host.Asker()) commands().ExecWriteIO(false);
  });
  host.Wire("WriteWord1", [&host, commands] {
    if (host.Asker()) commands().ExecWriteIO(true);
  });
  host.Wire("ReadByte1", [&host, commands] {
    if (host.Asker()) commands().ExecReadIO(false);
  });
  host.Wire("ReadWord1", [&host, commands] {
    if (host.Asker()) commands().ExecReadIO(true);
  });
  host.Wire("GeneralPort1", [&host] {
    TIOSettingForm dialog(&host.Window());
    host.ExecDialog(dialog);
    host.RefreshAllWindows();
  });
}

TMachineControls::~TMachineControls() = default;

void TMachineControls::ButtonRelease() {
  interrupts_->ButtonRelease([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
}

// The callbacks are set before FormShow and stay in the dialog after it closes, still referring to
// the host.
void TMachineControls::ShowConfiguration(TMemConfigForm& dialog) {
  MachineControlsHost& host = host_;
  dialog.HasChildWindows = [&host] { return host.HasChildWindows(); };
  dialog.ProjectOpen = [&host] { return host.HasChildWindows(); };
  dialog.RefreshDisassembly = [&host] { host.RefreshAllWindows(); };
  dialog.RedrawSource = [&host] { host.RefreshAllWindows(); };
  dialog.ExecDialog = [&host](QDialog& d) { return host.ExecDialog(d); };
  dialog.ShowIOConfig = [&host] {
    TIOConfigForm io(&host.Window());
    host.ExecDialog(io);
  };
  dialog.FormShow();
  host.ExecDialog(dialog);
  // Run's enabled state depends on UseBack, a setting of this configuration, so the menus are
  // re-evaluated.
  host.UpdateMenuItems();
}
