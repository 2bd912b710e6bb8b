// "Directory Setting": the project directory and the C source base
// directory, each with a folder browser; OK only, and only with both valid.
#pragma once
#include <QDialog>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;
class Prompts;

// A non-native folder dialog with `title`, opened at `initial`; empty when
// cancelled.
std::string BrowseForDirectory(QWidget* owner, const std::string& title,
                               const std::string& initial);

class TDirectoryForm : public QDialog {
  Q_OBJECT
 public:
  TDirectoryForm(Prompts& prompts, QWidget* parent = nullptr);

  QLineEdit* CurrentDirEdit() const { return currentDir_; }
  QLineEdit* SourceDirEdit() const { return sourceDir_; }
  // The folder browser (tests replace it).
  std::function<std::string(QWidget*, const std::string&, const std::string&)> Browse =
      BrowseForDirectory;

  void FormShow();
  void DirBrowseClick();
  void CBaseBrowseClick();
  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* e) override;
  void reject() override {}  // no Cancel: the dialog ends through OK

 private:
  void BrowseInto(QLineEdit* edit, const char* title);

  Prompts& prompts_;
  QLineEdit* currentDir_;
  QLineEdit* sourceDir_;
};
