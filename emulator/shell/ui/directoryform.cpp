/*
 * Edits the project's current directory and C source base directory in two line edits and stores
 * them in ProjectSettings. Each showing reloads both edits from there; a browse button changes its
 * own edit alone, and OK checks both texts before it stores either. One store comes earlier: on
 * show, a current directory that does not exist is replaced by the process's working directory.
 */
#include "ui/directoryform.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "core/directories.h"
#include "core/helpers.h"
#include "core/shared_state.h"
#include "platform/base/prompts.h"

std::string BrowseForDirectory(QWidget* owner, const std::string& title,
                               const std::string& initial) {
  return QFileDialog::getExistingDirectory(
             owner, QString::fromStdString(title), QString::fromStdString(initial),
             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog)
      .toStdString();
}

namespace {

std::string WorkingDirectory() {
  // The error_code overload does not throw: when the working directory cannot be read the path is
  // empty, and callers get whatever AddTrailingBackslash makes of that.
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  AddTrailingBackslash(cwd);
  return cwd;
}

}  // namespace

TDirectoryForm::TDirectoryForm(Prompts& prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
  setObjectName("TDirectoryForm");
  setWindowTitle("Directory Setting");
  // CustomizeWindowHint with the title alone leaves out the close button; with reject() emptied,
  // Escape does not end the dialog either.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);
  auto* grid = new QGridLayout(this);
  currentDir_ = new QLineEdit(this);
  currentDir_->setObjectName("CurrentDirEdit");
  sourceDir_ = new QLineEdit(this);
  sourceDir_->setObjectName("SourceDirEdit");
  auto* dirBrowse = new QPushButton("&Browse", this);
  dirBrowse->setObjectName("DirBrowse");
  auto* baseBrowse = new QPushButton("&Browse", this);
  baseBrowse->setObjectName("CBaseBrowse");
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("BitBtn1");
  ok->setDefault(true);
  grid->addWidget(new QLabel(" Project Current Directory", this), 0, 0, 1, 2);
  grid->addWidget(currentDir_, 1, 0);
  grid->addWidget(dirBrowse, 1, 1);
  grid->addWidget(new QLabel("C Source BASE Directory", this), 2, 0, 1, 2);
  grid->addWidget(sourceDir_, 3, 0);
  grid->addWidget(baseBrowse, 3, 1);
  grid->addWidget(ok, 4, 1);
  grid->setColumnMinimumWidth(0, 360);
  connect(dirBrowse, &QPushButton::clicked, this, &TDirectoryForm::DirBrowseClick);
  connect(baseBrowse, &QPushButton::clicked, this, &TDirectoryForm::CBaseBrowseClick);
  connect(ok, &QPushButton::clicked, this, &TDirectoryForm::BitBtn1Click);
}

void TDirectoryForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TDirectoryForm::FormShow() {
  currentDir_->setText(QString::fromStdString(ProjectSettings.CurrentDir));
  sourceDir_->setText(QString::fromStdString(ProjectSettings.SourceDir));
  if (!IsExistingDirectory(ProjectSettings.CurrentDir)) {
    // Stored at once, not on OK, so the fallback is in effect while the dialog is still open. The
    // source directory has no fallback and is shown as stored.
    ProjectSettings.CurrentDir = WorkingDirectory();
    currentDir_->setText(QString::fromStdString(ProjectSettings.CurrentDir));
  }
}

void TDirectoryForm::BrowseInto(QLineEdit* edit, const char* title) {
  std::string start = BrowseStart(edit->text().toStdString(), WorkingDirectory());
  std::string chosen = Browse(this, title, start);
  // Empty means cancelled, and the edit keeps its text. A chosen path goes no further than the
  // edit until OK.
  if (chosen.empty()) return;
  AddTrailingBackslash(chosen);
  edit->setText(QString::fromStdString(chosen));
}

void TDirectoryForm::DirBrowseClick() {
  BrowseInto(currentDir_, "Project Current Direcotry Setting");
}

void TDirectoryForm::CBaseBrowseClick() {
  BrowseInto(sourceDir_, "C Source Current Direcotry Setting");
}

void TDirectoryForm::BitBtn1Click() {
  std::string current = currentDir_->text().toStdString();
  std::string source = sourceDir_->text().toStdString();
  // Both checks come before any store, so a failure leaves ProjectSettings as it was, with the
  // dialog open and the focus on the field at fault.
  switch (CheckDirectories(current, source)) {
    case DirectoryCheck::kBadCurrentDir:
      prompts_.Error(kBadCurrentDirText);
      currentDir_->setFocus();
      return;
    case DirectoryCheck::kBadSourceDir:
      prompts_.Error(kBadSourceDirText);
      sourceDir_->setFocus();
      return;
    case DirectoryCheck::kOk: break;
  }
  AddTrailingBackslash(source);
  AddTrailingBackslash(current);
  ProjectSettings.SourceDir = source;
  ProjectSettings.CurrentDir = current;
  accept();
}
