/*
 * Carries out the Source and Break menu commands on objects the caller owns: the symbol tables,
 * the source pages and the breakpoint list. A breakpoint command goes from its row in a dialog
 * table to a prompt for the address, then to the list, and ends with a refresh of the windows.
 * Delete and Toggle share one search over the breakpoint kinds, which the exported helpers also
 * use.
 */
#include "machine/debug_menu.h"

#include <cstdio>
#include <filesystem>

#include "breaks.h"
#include "emulator/texts.h"

bool LoadSymbolFile(SymbolTables& tables, const std::string& path, SourcePages* pages) {
  std::error_code ec;
  // The error_code form reports a bad path as false instead of throwing, and a missing file leaves
  // the tables as they were.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
  tables.LoadSymbol(path);
  tables.LoadSources();
  if (!pages) return true;
  for (size_t i = 0; i < tables.SourceFiles.size(); ++i) {
    // A source without loaded text still gets an empty page, which keeps page numbers equal to
    // SourceFiles indexes.
    static const std::vector<std::string> kNoLines;
    const std::vector<std::string>& lines =
        i < tables.SourceTexts.size() ? tables.SourceTexts[i] : kNoLines;
    pages->CreateNewPage(tables.SourceFiles[i], lines);
    pages->PageAdded();
  }
  return true;
}

void AfterSymbolLoad(bool loaded, const std::string& chosen, std::string& symbolFileName,
                     Prompts& prompts) {
  if (loaded) {
    symbolFileName = chosen;
    return;
  }
  // The message needs the old name, so it is shown before the name is cleared.
  prompts.Error(kFailLoadSymbolText + symbolFileName);
  symbolFileName.clear();
}

namespace {

// The kinds a Delete or Toggle tries, in order.
bool TryKinds(bool physical, const std::function<bool(int kind)>& attempt) {
  for (int kind : {kBkProgram, kBkMemRead, kBkMemWrite}) {
    if (physical && kind == kBkProgram) continue;
    // Stops at the first success, so one call changes one breakpoint: with a program and a read
    // breakpoint at the same address, the first Delete takes the program one and the second the
    // read one.
    if (attempt(kind)) return true;
  }
  return false;
}

struct BreakDialog {
  BreakCommand command;
  bool physicalDialog;
  const char* caption;
  const char* prompt;
};
// RunBreakCommand uses the row it finds without a null check, so a new BreakCommand needs a row
// here. Each prompt is a printf format that receives the preset segment.
const BreakDialog kBreakDialogs[] = {
    {BreakCommand::kAt, false, "Add BreakPoint", corvium::text::kBreakPointSetAddress},
    {BreakCommand::kDelete, true, "Delete BreakPoint",
     "Delete BreakPoint Address (CurrentSeg=%.04x)"},
    {BreakCommand::kToggle, true, "Toggle BreakPoint",
     "Toggle BreakPoint Address (CurrentSeg=%.04x)"},
    {BreakCommand::kMemoryWrite, true, "Add Memory Write BreakPoint",
     corvium::text::kBreakPointSetAddress},
    {BreakCommand::kMemoryRead, true, "Add Memory Read BreakPoint",
     corvium::text::kBreakPointSetAddress},
};

}  // namespace

bool DeleteBreakKinds(BreakPointList& list, uint16_t segment, uint16_t offset, bool physical) {
  return TryKinds(physical, [&](int kind) { return list.DeleteBreakPoint(segment, offset, kind); });
}

bool ToggleBreakKinds(BreakPointList& list, uint16_t segment, uint16_t offset, bool physical) {
  return TryKinds(physical, [&](int kind) { return list.ToggleBreakPoint(segment, offset, kind); });
}

bool RunBreakCommand(BreakCommand command, BreakCommandContext& c, uint16_t topSegment,
                     uint16_t ds) {
  const BreakDialog* d = nullptr;
  for (const BreakDialog& row : kBreakDialogs)
    if (row.command == command) d = &row;
  const bool memory = command == BreakCommand::kMemoryRead || command == BreakCommand::kMemoryWrite;
  uint16_t segment = memory ? ds : topSegment, offset = 0;
  char prompt[96];
  std::snprintf(prompt, sizeof prompt, d->prompt, segment);
  if (command == BreakCommand::kDelete || command == BreakCommand::kToggle)
    c.physicalCore.KeepSelection = true;
  AddressAsker& asker = d->physicalDialog ? c.physical : c.plain;
  if (!asker.GetInputHexData({d->caption, prompt, ""}, segment, offset, false, false, true,
                             corvium::text::kIllegalAddress))
    return false;
  // The Physical choice counts only if this command used the dialog that offers it; At ignores a
  // choice left from an earlier command.
  const bool physical = d->physicalDialog && c.physicalCore.Physical;
  switch (command) {
    case BreakCommand::kAt:
      c.list.AddBreakPoint(segment, offset, "", kBkProgram, true, false);
      break;
    case BreakCommand::kDelete:
      // Finding nothing shows an error but is not a cancel: the windows are still refreshed and
      // the result is true.
      if (!DeleteBreakKinds(c.list, segment, offset, physical)) c.prompts.Error(kNoBreakpointText);
      break;
    case BreakCommand::kToggle:
      if (!ToggleBreakKinds(c.list, segment, offset, physical)) c.prompts.Error(kNoBreakpointText);
      break;
    case BreakCommand::kMemoryRead:
      c.list.AddBreakPointMem(segment, offset, "", kBkMemRead, true, !physical);
      break;
    case BreakCommand::kMemoryWrite:
      c.list.AddBreakPointMem(segment, offset, "", kBkMemWrite, true, !physical);
      break;
  }
  if (c.refreshAll) c.refreshAll();
  return true;
}

// The codes passed on are 1 to disable, 2 to enable and 0 to delete; an unknown name does nothing.
void AllExec(BreakPointList& list, const std::string& senderName) {
  if (list.Count() == 0) return;
  if (senderName == "AllDisable1") list.ExecuteAll(1);
  if (senderName == "AllEnable1") list.ExecuteAll(2);
  if (senderName == "AllDelete1") list.ExecuteAll(0);
}
