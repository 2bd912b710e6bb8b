// The open dialog of Import .ADI File: a file dialog (never the desktop's
// own, which could not hold the panel) with an information panel below
// that previews the loadable add-in file under the selection.
#pragma once
#include <QFileDialog>
#include <string>

class QLabel;
class QFrame;

// Whether the panel speaks Japanese: decided once, from the system locale,
// at the first call (the main window makes it at start-up); tests may set it.
bool AddinDialogJapanese();
void SetAddinDialogJapanese(bool japanese);

class TOpenAddinDialog : public QFileDialog {
  Q_OBJECT
 public:
  explicit TOpenAddinDialog(QWidget* parent = nullptr);
  ~TOpenAddinDialog() override;

  // The preview of a selection: the panel changes only for a file.
  void DoSelectionChange(const QString& path);
  std::string SelectedFile() const;

  QWidget* InfoPanel;
  QLabel *CaptionLabel, *SizeLabel, *TimeLabel;
  QLabel *CaptionCode, *SizeCode, *TimeCode;

 protected:
  void done(int result) override;
};
