// The main window's part of the OS update: the "&OS Update" command with
// its open dialog, the hidden option submenu, the menus held while the
// update runs, and the 2 MB image taken when the window first shows.
#include "appmgr/gui/forms.h"
#include "appmgr/os/ostexts.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QShowEvent>
#include <QTimer>

namespace appmgr {

void TForm1::BuildOsUpdateMenu(QMenu* comm) {
  // Hidden and disabled as shipped, so the options keep their start values.
  QMenu* os = comm->addMenu("OS-Update");
  os->menuAction()->setVisible(false);
  os->menuAction()->setEnabled(false);
  auto option = [&](const char* text, bool OsUpdateOptions::*field) {
    QAction* a = os->addAction(text);
    a->setCheckable(true);
    a->setChecked(osOptions_.*field);
    connect(a, &QAction::toggled, this, [this, field](bool on) { updater_->options.*field = on; });
    return a;
  };
  QAction* boot = option(text::kOptPermitBoot, &OsUpdateOptions::permitBoot);
  QAction* bios = option(text::kOptPermitBios, &OsUpdateOptions::permitBios);
  option(text::kOptCheckSum, &OsUpdateOptions::checkSum);
  option(text::kOptEraseNoRewrite, &OsUpdateOptions::eraseNoRewrite);
  option(text::kOptForce, &OsUpdateOptions::forceOther);
  option(text::kOptIdWarning, &OsUpdateOptions::idWarning);
  // The boot sector may be permitted only with the BIOS area.
  boot->setEnabled(bios->isChecked());
  connect(bios, &QAction::toggled, boot, &QAction::setEnabled);
}

void TForm1::ExecOsupdateClick() {
  QFileDialog dialog(this, "Open", QString::fromStdString(settings_.hexaFolder));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilter(text::kUpdateFilesFilter);
  // Files named in any letter case are offered.
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().front();
  settings_.hexaFolder = QFileInfo(path).absolutePath().toStdString();
  OsUpdateFile(path);
}

void TForm1::OsUpdateFile(const QString& path) {
  Progress(1);
  for (int i = 0; i < 129; ++i) QCoreApplication::processEvents();
  updater_->OsUpdateCommand(path.toStdString(), [this] {
    return progress_->RunOsUpdate([this] { return updater_->Phase1(); },
                                  [this] { return updater_->Phase2(); },
                                  [this] { TransStopClick(); });
  });
}

void TForm1::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (shownOnce_) return;
  shownOnce_ = true;
  RestoreProgramListWidth();
  if (!osImage_.Allocate()) {
    Error(text::kMemoryAllocationError);
    QTimer::singleShot(0, this, &QWidget::close);
    return;
  }
  updater_->InitTransmitter();
}

void TForm1::BusyCursor(bool on) {
  if (on)
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QGuiApplication::restoreOverrideCursor();
}

void TForm1::EnableMenus(bool on) {
  fileMenu_->menuAction()->setEnabled(on);
  commMenu_->menuAction()->setEnabled(on);
}

void TForm1::EnableOsUpdate(bool on) {
  osUpdateAction_->setEnabled(on);
}

void TForm1::EnableAbort(bool on) {
  abortAction_->setEnabled(on);
}

}  // namespace appmgr
