// The breakpoint list of the "Break Points" window without the widgets: one
// row per breakpoint in the order of adding, each owning its
// TBreakPointList record, kept in step with the process-wide BreakTables;
// the project file's BREAKPOINT0..47 sections.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "breaks.h"
#include "platform/base/inifile.h"
#include "platform/base/prompts.h"

// What the list tells its window and the other windows.
class BreakPointEvents {
 public:
  virtual ~BreakPointEvents() = default;
  virtual void RowAdded(int index) {}
  virtual void RowRemoved(int index) {}
  virtual void RowChanged(int index) {}
  virtual void RefreshAllWindows() {}
  // The symbol window's State of the address: 1 "DISABLE", 2 "ENABLE", 3 "NONE".
  virtual void SetSymbolState(uint16_t segment, uint16_t offset, int state) {}
};

constexpr int kBreakSections = 48;
constexpr int kStateDisabled = 1, kStateEnabled = 2, kStateNone = 3;

class BreakPointList {
 public:
  // Clears the three tables.
  BreakPointList(Prompts& prompts, BreakPointEvents& events);
  ~BreakPointList();
  BreakPointList(const BreakPointList&) = delete;
  BreakPointList& operator=(const BreakPointList&) = delete;

  bool AddBreakPoint(uint16_t segment, uint16_t offset, const std::string& comment, int kind,
                     bool enabled, bool logical);
  bool AddBreakPointMem(uint16_t segment, uint16_t offset, const std::string& comment, int kind,
                        bool enabled, bool logical);
  int FindItem(uint16_t segment, uint16_t offset, int kind) const;
  bool DeleteBreakPoint(uint16_t segment, uint16_t offset, int kind);
  bool ToggleBreakPoint(uint16_t segment, uint16_t offset, int kind);
  bool GetItem(int index, uint16_t& segment, uint16_t& offset) const;
  int GetLAddressState(uint16_t segment, uint16_t offset) const;
  void SetState(int index, bool enabled);
  void SetStateAll(bool enabled);
  void ExecuteAll(int code);
  void DeleteAll();
  // The window's "&Delete" on one row.
  void DeleteRow(int index);

  bool SaveBreakpoint(IniFile& ini);
  void LoadBreakpoint(const IniFile& ini);

  int Count() const { return static_cast<int>(rows_.size()); }
  const TBreakPointList& Row(int index) const { return *rows_[static_cast<size_t>(index)]; }

  // The texts of a row's columns.
  static const char* CaptionText(const TBreakPointList& b);  // "EN" / "DI"
  static const char* KindText(int kind);                     // "PROGRAM" / "M-READ" / "M-WRITE"
  static std::string RealAddrText(const TBreakPointList& b);
  static std::string PhyAddrText(const TBreakPointList& b);

 private:
  bool Add(std::unique_ptr<TBreakPointList> item, bool report);
  void Remove(int index, bool refresh);

  Prompts& prompts_;
  BreakPointEvents& events_;
  std::vector<std::unique_ptr<TBreakPointList>> rows_;
};
