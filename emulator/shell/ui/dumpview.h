// "DumpView": the memory dump window over DumpModel (dump_core.h), and the
// memory status form its "&Propaties" item shows.
#pragma once
#include <QDialog>
#include <QLabel>
#include <functional>
#include <map>
#include <string>

#include "core/dump_core.h"
#include "core/inputhex_core.h"
#include "platform/base/prompts.h"
#include "ui/forms.h"

class FreeEdit;
class QMenu;
class QAction;

// "Status": display-only; the dump window fills the value labels.
class TMemStatForm : public QDialog {
  Q_OBJECT
 public:
  explicit TMemStatForm(QWidget* parent = nullptr);
  void Fill(const MemStatTexts& t);
  QLabel *LA, *PA, *CS, *CSOFS, *BANKSTAT, *EMSSTAT;
};

class TDumpView : public TProjectWindow {
  Q_OBJECT
 public:
  TDumpView(Prompts& prompts, DebugMemory& memory, QWidget* parent = nullptr);

  DumpModel& Model() { return model_; }
  FreeEdit* Edit() const { return edit_; }
  QMenu* Popup() const { return popup_; }
  QAction* Action(const std::string& text) const;

  void ViewDumpAt(uint16_t segment, uint16_t offset);
  void RefreshDumpWindow();
  // FormResize: the page size from the font, the cursor to the top line.
  void FormResize() override;

  // The popup's commands.
  void Jump1Click();
  void Search1Click();
  void SetMemoryBreak(bool write);
  void Propaties1Click();

  // Where Jump asks for the address (none: Jump does nothing), the
  // search dialog (none: Search does nothing), the memory status query, and
  // the modal run of the status form; tests replace them.
  AddressAsker* Asker = nullptr;
  DumpSearchDialog* SearchDialog = nullptr;
  std::function<MemStatQuery(uint16_t segment, uint16_t offset)> QueryStatus;
  std::function<void(TMemStatForm&)> ShowStatus;
  // Adds a memory breakpoint (kind 1 read, 2 write); refreshes afterwards.
  std::function<void(uint16_t segment, uint16_t offset, bool write)> AddMemoryBreak;

  int CharWidth() const;
  int LineHeight() const;
  int Lines() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Paint(QPainter& p);
  void KeyDown(QKeyEvent* e);
  void ScrollEvent(int bar, int code);
  void Navigate(DumpKey key);

  Prompts& prompts_;
  DumpModel model_;
  FreeEdit* edit_;
  QMenu* popup_;
  std::map<std::string, QAction*> actions_;
};

// The project's dump window on the real machine: the memory manager's
// memory and status, memory breakpoints into the breakpoint list, every
// window refreshed after one.
TDumpView* CreateDumpView(Prompts& prompts, std::function<void()> refreshAllWindows);
