// The register, stack and disassembly windows: MDI children over their
// models (register_view_core.h, stack_view_core.h, unasm_view_core.h). They
// read the machine through view_machine.h, paint on a FreeEdit (the two
// scrolling views) and start the run commands through the main window's
// queued commands.
#pragma once
#include <QPoint>
#include <QPointer>
#include <map>
#include <memory>
#include <string>

#include "core/register_view_core.h"
#include "core/stack_view_core.h"
#include "core/unasm_view_core.h"
#include "ui/forms.h"
#include "ui/freeedit.h"

class QAction;
class QListWidget;
class QMenu;
class QSplitter;
class Prompts;
class TStackView;

// What the views ask of the main window and the dialogs; the main window
// sets it when it creates them.
struct ViewCommands {
  std::function<void(const std::string& command)> run;  // "Run1", "Step1", "Trace1", "Abort1"
  std::function<void(uint16_t segment, uint16_t offset)> runToHere;
  std::function<bool()> running;
  std::function<void()> refreshAll;
  std::function<bool()> localVariables;  // the current function has local variables
  std::function<void(uint16_t segment, uint16_t offset)> localVarToWatch;
  AddressAsker* asker = nullptr;
  InputHexCore* askerCore = nullptr;
  Prompts* prompts = nullptr;
};
ViewCommands& TheViewCommands();

class TRegisterView : public TProjectWindow {
  Q_OBJECT
 public:
  explicit TRegisterView(QWidget* parent = nullptr);
  void FormResize() override;
  QListWidget* ListBox1() const { return regs_; }
  QListWidget* ListBox2() const { return flags_; }
  QMenu* RegsPopupMenu() const { return popup_; }
  // Double click or a typed digit on the register list.
  void EditRegister(std::optional<char> typed);
  // The stack window that follows an edit of SP or BP (none: no window follows).
  void SetStackView(TStackView* stack);
  // A system menu and a minimise button: the window has one size.
  Qt::WindowFlags FrameFlags() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  // Rows of the font's height, the client 18 widths + 4 by 13 rows + 4.
  void LayOut();
  void Fill();
  void Changed(int row);

  RegisterEditor editor_;
  QPointer<TStackView> stack_;
  QSplitter* splitter_;
  QListWidget* regs_;
  QListWidget* flags_;
  QMenu* popup_;
};

class TStackView : public TProjectWindow {
  Q_OBJECT
 public:
  explicit TStackView(QWidget* parent = nullptr);
  void FormResize() override;
  StackViewModel& Model() { return model_; }
  FreeEdit* FreeEdit1() const { return edit_; }
  QAction* DispStkFrame() const { return frame_; }
  QMenu* StackPopupMenu() const { return popup_; }
  void RefreshStackOfs(int row);
  void SetFrameMode(bool on);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Paint(QPainter& p);
  void Key(QKeyEvent* e);
  int Lines() const;
  // The client 23 widths of "A" wide, whatever the frame was given.
  void KeepWidth();

  StackViewModel model_;
  FreeEdit* edit_;
  QMenu* popup_;
  QAction* frame_;
};

class TUnasmView : public TProjectWindow {
  Q_OBJECT
 public:
  explicit TUnasmView(QWidget* parent = nullptr);
  void FormResize() override;
  UnasmViewModel& Model() { return model_; }
  FreeEdit* FreeEdit1() const { return edit_; }
  void ViewUnasmAt(uint16_t segment, uint16_t offset);
  void RefreshUnasmView();
  // After a stop: CS:IP brought onto the page (the caller refreshes).
  void PC_OptimizeView();
  bool GetCursorAddress(uint16_t& segment, uint16_t& offset) const {
    return model_.GetCursorAddress(segment, offset);
  }
  // The popup's items enabled for the cursor line; the menu.
  QMenu* PreparePopup();
  QAction* Action(const std::string& name) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Paint(QPainter& p);
  void Key(QKeyEvent* e);
  void Scroll(FreeEdit::TScrollBarKind bar, int code);
  void Connect();  // the model's symbols, options and breakpoint states
  void Here();
  void AddBreakpoint();
  void DeleteBreakpoint();
  void ToggleBreakpoint();
  int Lines() const;

  UnasmViewModel model_;
  std::unique_ptr<UnasmSymbols> symbols_;
  const void* symbolSource_ = nullptr;
  FreeEdit* edit_;
  QMenu* popup_;
  std::map<std::string, QAction*> actions_;
  QFont sourceFont_;
};

// The windows of the three tags, null for other tags.
TProjectWindow* CreateViewWindow(int tag);
