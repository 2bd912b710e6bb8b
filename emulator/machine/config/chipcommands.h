// The chip commands of the hardware configuration dialog, without the
// dialog: Add, Proparties and Del on the chip-select tree, and the OK checks
// of the chip properties dialog. Every failure of a command ends in the one
// box "Illegal Propaties!" and leaves the group as it was (an edit that had
// already closed the old flash chip leaves the entry with handle -1); a
// flash image that cannot be written when its chip closes has its own box
// instead, naming the file and the reason, and the chip stays open with its
// data and its entry.
//
// With a project open the memory manager holds pages of the chips and their
// flash handles: the caller's hooks write its pages back before a change and
// map them afresh after it, so that no page stays on an entry or handle that
// the command removed, closed or reused. A RAM image that cannot be written
// then is asked about; kept, the command ends there and nothing changes.
#pragma once
#include <functional>
#include <string>

#include "memconfig.h"

inline constexpr const char* kIllegalPropaties = "Illegal Propaties!";
inline constexpr const char* kDeleteChipQuestion = "Delete Chip File Configration, OK?";

// The fields of the chip properties dialog, as text where the dialog holds
// text. Bus: -1 none chosen, 0 "8Bit", 1 "16bit". Part: the long part name.
struct ChipDialogFields {
  std::string Caption;
  std::string FileName;
  std::string LoadOffset;
  std::string SizeText;
  uint8_t Kind = kCkROM;
  std::string Part;
  std::string ProgramArea;
  int Bus = -1;
};

// The dialog's OK checks, in order. A failed check gives its error text
// (the dialog shows it and stays open); Refused is a RAM image that could not
// be made (MakeNullFile showed why). The checks set the program area (kinds
// without one) and the load offset (memory I/O) to "0", as the dialog does.
struct ChipDialogCheck {
  enum Result { kOk, kError, kRefused } result = kOk;
  const char* text = "";
};
ChipDialogCheck validateChipDialog(ChipDialogFields& fields, TMemConfig& config);

// The tree's group nodes: "CS0"-"CS11", "CSF", "INSIDE".
std::string GroupNodeText(int group);
// The tree image of an entry: 3 RAM, 4 memory I/O, 2 the others.
int ChipImageIndex(uint8_t kind);

// Either may be empty; a beforeChange that answers false refuses the
// change, and afterChange does not run.
struct ChipCommandHooks {
  std::function<bool()> beforeChange;
  std::function<void()> afterChange;
};
// The hooks of a running project: the memory manager stopped as
// TMemConfig::StopMemoryManager stops it, and started afresh after the change.
ChipCommandHooks MemoryManagerHooks();

// Add: a new entry in group 0-13 from the dialog's fields.
bool addChip(TMemConfig& config, int group, const ChipDialogFields& fields,
             const ChipCommandHooks& hooks = {});
// Proparties, first step: the fields the dialog opens with; false (with the
// box) when the entry's image cannot be opened to show its size.
bool chipDialogFieldsOf(TMemConfig& config, const TChipObject& entry, ChipDialogFields& fields);
// Proparties, after OK: the entry `index` of the group takes the fields.
bool editChip(TMemConfig& config, int group, size_t index, const ChipDialogFields& fields,
              const ChipCommandHooks& hooks = {});
// Del: asks first; an open flash chip is closed (its image reaches its file).
bool deleteChip(TMemConfig& config, int group, size_t index, const ChipCommandHooks& hooks = {});
