// The "Source" window (TSourceForm over SourceView: one tab per source
// file on a FreeEdit surface, with the marks, line numbers, cursor and the
// popup of run, breakpoint, jump, search and local-variable commands) and
// the one "Search" dialog (TSearchForm) that the source and dump windows
// share.
#pragma once
#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/dump_core.h"
#include "machine/debug_menu.h"
#include "search.h"
#include "source_view.h"
#include "ui/forms.h"

class AddressAsker;
class BreakPointList;
class FreeEdit;
class Prompts;
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QMenu;
class QPainter;
class QPushButton;
class QTabBar;
class IniFile;
class InputHistory;
class LocalShortcuts;

// The search dialog. A caller enables the options it offers ("Hexa Code"
// for the dump window, "Check Letter Type" for the source window) and runs
// Execute with the callback that searches; Next calls it with the dialog,
// which stays open until Cancel. Only searches with "Hexa Code" disabled
// and unchecked join the history (section "SEARCH_HISTORY").
class TSearchForm : public QDialog, public DumpSearchDialog {
  Q_OBJECT
 public:
  using Callback = std::function<void(TSearchForm&)>;
  explicit TSearchForm(QWidget* parent = nullptr);
  ~TSearchForm() override;

  void SetLetterTypeEnabled(bool enabled);
  void SetHexaCodeEnabled(bool enabled);
  int Execute(Callback callback);

  // What the callback reads.
  std::string SearchText() const;
  bool Down() const;        // "Search Direction": "Down"
  bool LetterType() const;  // "Check Letter Type" checked
  bool HexaCode() const;    // "Hexa Code" checked
  bool GetSearchWords(size_t capacity, SearchPattern& pattern) const;

  // The dump window's use: "Hexa Code" enabled, a find routine per Next.
  void EnableHexaCode(bool enabled) override { SetHexaCodeEnabled(enabled); }
  void Execute(const std::function<void()>& find) override {
    Execute(Callback([find](TSearchForm&) { find(); }));
  }
  bool GetSearchWords(std::vector<uint8_t>& pattern, size_t capacity, bool& exact) override;
  bool SearchDown() const override { return Down(); }

  void AddHistory(const std::string& text);
  void LoadHistory(const IniFile* file);
  void SaveHistory(IniFile& file) const;
  const InputHistory& History() const { return *history_; }

  // The parts, for tests and callers that preset them.
  QComboBox* SearchWordEdit() const { return edit_; }
  QPushButton* NextBtn() const { return next_; }
  QButtonGroup* SearchDir() const { return dir_; }
  QCheckBox* MatchType() const { return matchType_; }
  QCheckBox* Memory() const { return memory_; }
  // Runs instead of the modal loop when set (tests): gets the dialog shown.
  std::function<void(TSearchForm&)> RunModal;
  void NextBtnClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FormShow();
  void ShowHistory();

  std::unique_ptr<InputHistory> history_;
  Callback callback_;
  QComboBox* edit_;
  QPushButton* next_;
  QButtonGroup* dir_;
  QCheckBox* matchType_;
  QCheckBox* memory_;
};
class TSourceForm : public TProjectWindow, public SourcePages {
  Q_OBJECT
 public:
  explicit TSourceForm(Prompts& prompts, QWidget* parent = nullptr);
  ~TSourceForm() override;

  bool HasSourceFiles() const override { return view_.PageCount() > 0; }
  // The symbol loading adds one page per source file (the texts stay the
  // symbol tables'); clearing the line tables drops them all.
  void CreateNewPage(const std::string& fileName, const std::vector<std::string>& texts) override;
  void PageAdded() override { FormResize(); }
  bool HasSourcePages() const override { return HasSourceFiles(); }
  void ClearSourcePages() override { ClearPages(); }
  void ClearPages();
  bool DispTargetAddress(uint16_t segment, uint16_t offset);
  // Brings CS:IP into view (after stops and animated steps).
  void PC_OptimizeView();
  // The symbol window's jump: a warning when the address starts no line.
  void ViewSourceAt(uint16_t segment, uint16_t offset);
  void SetSourceLineState(uint16_t segment, uint16_t offset, int state);
  bool GetSouceAddr(uint16_t& segment, uint16_t& offset) const;
  // Sizes, cursor and rows again from the window and the tables; repaints.
  void FormResize() override;

  SourceView& View() { return view_; }
  FreeEdit* Edit() const { return edit_; }
  QTabBar* TabControl() const { return tabs_; }
  int LineHeight() const { return lineHeight_; }
  // Enables the popup's items and returns it.
  QMenu* PreparePopup();
  QAction* Action(const std::string& text) const;
  // Where Jump asks for the line (none: Jump does nothing).
  void SetAddressAsker(AddressAsker* asker) { asker_ = asker; }

  // What the popup asks of the main window and the dialogs; the main window
  // sets them when it creates the window. Unset, a command does nothing
  // (the refresh after a breakpoint command repaints this window only).
  // The main window's run commands by control name ("Run1", "Step1", "Trace1").
  std::function<void(const std::string& name)> RunCommand;
  // Runs to an address, queued: the run starts from the event loop.
  std::function<void(uint16_t segment, uint16_t offset)> RunToHere;
  std::function<void()> RefreshAllWindows;
  TSearchForm* SearchDialog = nullptr;
  LocalVariables* LocalVars = nullptr;
  // Renders the surface as it is painted (tests, screenshots).
  QImage Render();

  // The commands of the popup.
  void JumpClick();
  void SearchClick();
  void HereClick();
  void AddBreakClick();
  void DeleteBreakClick();
  void ToggleBreakClick();
  void LocalVarClick();
  void FindDialog1Find(TSearchForm& dialog);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Paint(QPainter& p);
  void KeyDown(QKeyEvent* e);
  void ScrollEvent(int bar, int code, int position);
  void SetViewerScrollbar();
  void Repaint();
  void UpdateActions();
  void TabChanged(int index);
  void AtCursorLine(const std::function<void(BreakPointList&, uint16_t, uint16_t)>& command);
  QAction* AddAction(QMenu* menu, const char* text, const QKeySequence& key,
                     std::function<void()> handler);

  Prompts& prompts_;
  TableSourceLines lines_;
  SourceView view_;
  QTabBar* tabs_;
  FreeEdit* edit_;
  QMenu* popup_;
  LocalShortcuts* shortcuts_;
  std::map<std::string, QAction*> actions_;
  AddressAsker* asker_ = nullptr;
  int lineHeight_ = 1;
  int charWidth_ = 1;
  bool syncingTabs_ = false;
};
