// The main window's data-list side: which list has the focus, the lists'
// pop-up menu, and the Backup command with its save dialog.
#include "appmgr/gui/forms.h"
#include "appmgr/texts.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QTimer>

namespace appmgr {

void TForm1::SetUpDataSide() {
  // Entering one list with the focus deselects every line of the other.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // Focus going anywhere else, to a menu or a button for instance, leaves focusedList_ alone, so
    // a command still knows which list it was meant for.
    if (now != programList_ && now != dataList_) return;
    focusedList_ = static_cast<QListWidget*>(now);
    (now == programList_ ? dataList_ : programList_)->clearSelection();
  });
  popup_ = new QMenu(this);
  popupAdd_ = popup_->addAction("&Add File", this, &TForm1::AddFileClick);
  popupDelete_ = popup_->addAction("&Delete File", this, &TForm1::DeleteClick);
  popupBackup_ = popup_->addAction("&Backup", this, &TForm1::DataDownloadClick);
  for (QListWidget* list : {programList_, dataList_}) {
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& pos) {
      PreparePopup(list, pos)->popup(list->viewport()->mapToGlobal(pos));
    });
  }
}

QMenu* TForm1::PreparePopup(QListWidget* list, const QPoint& pos) {
  list->setFocus();
  // Set here as well as in the focus handler, because focusChanged is not emitted when the list
  // already had the focus.
  focusedList_ = list;
  (list == programList_ ? dataList_ : programList_)->clearSelection();
  // Without a connection no line counts.
  QListWidgetItem* item = manager_->Connected() ? list->itemAt(pos) : nullptr;
  popupAdd_->setEnabled(true);
  if (!item) {
    list->clearSelection();
    popupDelete_->setEnabled(false);
    popupBackup_->setEnabled(false);
    return popup_;
  }
  // A right click on a selected line keeps the whole multiple selection; on an unselected line it
  // selects that line alone.
  if (!item->isSelected()) {
    list->clearSelection();
    item->setSelected(true);
  }
  const QList<QListWidgetItem*> selected = list->selectedItems();
  popupDelete_->setEnabled(!selected.isEmpty());
  // Delete takes several lines, but Backup writes one file and so needs exactly one selected data
  // line.
  popupBackup_->setEnabled(list == dataList_ && selected.size() == 1 &&
                           manager_->CanBackUp(dataList_->row(selected.front())));
  return popup_;
}

void TForm1::DataDownloadClick() {
  if (!manager_->Connected() || focusedList_ != dataList_ || dataList_->selectedItems().isEmpty())
    return;
  QFileDialog dialog(this, "Save As", QString::fromStdString(settings_.dataFolder));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({"NM Applications Data Files(*.ADT)", "All Files(*.*)"});
  // The overwrite question is the manager's own.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (NonInteractiveRequested()) dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  BackupTo(dialog.selectedFiles().front());
}

int TForm1::BackupTo(const QString& chosen) {
  const QList<QListWidgetItem*> selected = dataList_->selectedItems();
  if (selected.isEmpty()) return 0;
  const int line = dataList_->row(selected.front());
  const QFileInfo info(chosen);
  // The folder is remembered here, before the overwrite question, so refusing that question still
  // keeps it for the next dialog.
  settings_.dataFolder = info.absolutePath().toStdString();
  // "notes" becomes "notes.ADT" while "notes.txt" stays as typed. The ending is added before the
  // existence test, so the question is about the file that will really be written.
  const QString path = info.suffix().isEmpty() ? chosen + ".ADT" : chosen;
  if (QFileInfo::exists(path) &&
      prompts_->Confirm(text::kSameFileExists, PromptButtons::kOkCancel) != PromptAnswer::kOk)
    return 0;
  // The progress dialog runs an event loop, in which the keep-alive timer would otherwise fire in
  // the middle of the transfer. It starts again only if the connection outlived the backup.
  keepAlive_->stop();
  const int r = manager_->BackupCommand(
      line, path.toStdString(), [this](const std::function<int()>& receive) {
        // The receive step comes in as a callable, so the progress dialog is opened from within
        // the backup command; its kBackup mode turns the result into 1 for success and 2 for the
        // rest.
        return progress_->Run(TProgressForm::kBackup, receive, [this] { TransStopClick(); });
      });
  if (manager_->Connected()) keepAlive_->start();
  return r;
}

}  // namespace appmgr
