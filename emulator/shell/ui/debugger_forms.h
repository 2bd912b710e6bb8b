// The debugger's two list windows over their models: "Break Points"
// (TBPForm over BreakPointList) and "Public Symbols" (TSymbolForm over
// SymbolTables). What they ask of the other windows (the disassembly, dump
// and source views, the watch list, the main window's break commands) goes
// through DebuggerViews; a view that does not exist yet answers false to its
// Has... question and its menu items stay disabled.
#pragma once
#include <QPoint>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "bplist.h"
#include "symbols.h"
#include "ui/forms.h"

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

class DebuggerViews {
 public:
  virtual ~DebuggerViews() = default;
  virtual bool HasUnasmView() const { return false; }
  virtual void ShowUnasm(uint16_t segment, uint16_t offset) {}
  virtual bool HasDumpView() const { return false; }
  virtual void ShowDump(uint16_t segment, uint16_t offset) {}
  // The source window with at least one page.
  virtual bool HasSourcePages() const { return false; }
  virtual void ShowSource(uint16_t segment, uint16_t offset) {}
  virtual void ClearSourcePages() {}
  virtual bool HasWatchList() const { return false; }
  virtual void AddWatch(const std::string& expression) {}
  virtual void RefreshWatches() {}
  // The main window's "Break &At.." and memory read / write break commands.
  virtual bool HasBreakCommands() const { return false; }
  virtual void AddProgramBreak() {}
  virtual void AddMemoryBreak(bool write) {}
  virtual void RefreshAllWindows() {}
  virtual void SetStatusText(int panel, const std::string& text) {}
};
// Never null: a set of views that has none of them until the main window sets its own.
DebuggerViews& Views();
void SetDebuggerViews(DebuggerViews* views);

class TBPForm : public TProjectWindow, private BreakPointEvents {
  Q_OBJECT
 public:
  TBPForm(Prompts& prompts, QWidget* parent = nullptr);
  ~TBPForm() override;

  BreakPointList& List() { return list_; }
  QTreeWidget* ListView() const { return view_; }
  // Enables the popup's items for a popup over `row` (-1: the list menu) and
  // returns that menu.
  QMenu* PreparePopup(int row);
  QAction* Action(const std::string& text) const;

 private:
  void RowAdded(int index) override;
  void RowRemoved(int index) override;
  void RowChanged(int index) override;
  void RefreshAllWindows() override;
  void SetSymbolState(uint16_t segment, uint16_t offset, int state) override;
  void FillRow(QTreeWidgetItem* item, const TBreakPointList& b);
  int SelectedRow() const;
  QAction* AddAction(QMenu* menu, const char* text);

  BreakPointList list_;
  QTreeWidget* view_;
  QMenu* itemMenu_;
  QMenu* listMenu_;
  std::map<std::string, QAction*> actions_;  // item-menu and list-menu items by text
};

class TSymbolForm : public TProjectWindow, private SymbolEvents {
  Q_OBJECT
 public:
  TSymbolForm(Prompts& prompts, QWidget* parent = nullptr);
  ~TSymbolForm() override;

  SymbolTables& Tables() { return tables_; }
  QTreeWidget* ListView() const { return view_; }
  // A click on column `column`'s header.
  void ColumnClick(int column);
  QMenu* PreparePopup();
  QAction* Action(const std::string& text) const;

 private:
  void StatusText(const std::string& text) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void RowsCleared() override;
  void RowAdded(TSymbolMap* symbol) override;
  void RowStateChanged(TSymbolMap* symbol) override;
  void ClearSourcePages() override;
  void RefreshWatches() override;
  int GetLAddressState(uint16_t segment, uint16_t offset) override;
  std::string SourceDir() override;
  TSymbolMap* SelectedSymbol() const;
  bool SourceJumpEnabled(const TSymbolMap* s) const;
  void Jump(int which);

  SymbolTables tables_;
  QTreeWidget* view_;
  QMenu* popup_;
  std::map<std::string, QAction*> actions_;
  std::map<const TSymbolMap*, QTreeWidgetItem*> items_;
};
