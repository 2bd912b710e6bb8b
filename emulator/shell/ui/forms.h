// The windows and dialogs corvium creates, and the process-wide pointers
// through which the other windows reach them.
#pragma once
#include <QDialog>
#include <QWidget>
#include <string>

class TMainForm;
class TInputHexData;
class TInputHexDataPhy;

extern TMainForm* MainForm;

// The nine project windows, null while no project is open.
extern QWidget* BPForm;
extern QWidget* SymbolForm;
extern QWidget* WatchForm;
extern QWidget* UnasmView;
extern QWidget* SourceForm;
extern QWidget* DumpView;
extern QWidget* RegisterView;
extern QWidget* StackView;
extern QWidget* EmsBank;

// The dialogs created once at start-up.
extern TInputHexData* InputHexData;
// The hardware configuration dialog over the model MemConfig (config/memconfig.h).
extern QDialog* MemConfigDialog;
extern QDialog* WatchEditDlg;
extern QDialog* SearchForm;
extern TInputHexDataPhy* InputHexDataPhy;
extern QDialog* LocalVarDlg;

// A project window: an MDI child with its fixed tag. The views that fill
// these frames are built on top of this class.
//
// The window's own close command minimises it, as MDI children do: the
// project windows go together, only when the project closes or the program
// quits (Release first), so that no project is left running unseen.
class TProjectWindow : public QWidget {
  Q_OBJECT
 public:
  TProjectWindow(int tag, const QString& caption, QWidget* parent = nullptr);
  int Tag() const { return tag_; }
  // The source window with at least one source file open.
  virtual bool HasSourceFiles() const { return false; }
  // Lays the view out for its size and font and rebuilds its lines: on
  // resize, and whenever the main window refreshes or repaints all windows.
  virtual void FormResize() {}
  // The frame buttons the MDI frame gives this window (empty: the usual ones).
  virtual Qt::WindowFlags FrameFlags() const { return {}; }
  // The next close frees the window.
  void Release() { released_ = true; }
  // The design size the MDI frame opens with (the frame sizes itself to
  // its widget's hint, not to an earlier resize).
  QSize sizeHint() const override { return {320, 200}; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  int tag_;
  bool released_ = false;
};

// A dialog created at start-up and shown on demand.
class TStartupDialog : public QDialog {
  Q_OBJECT
 public:
  TStartupDialog(const char* className, const QString& caption, QWidget* parent = nullptr);
};

// The main window first, then the dialogs in their fixed order:
// TInputHexData, TMemConfig, TWatchEditDlg, TSearchForm, TInputHexDataPhy,
// TLocalVarDlg. Only the main window is shown (by the caller).
void CreateForms();
void DestroyForms();
