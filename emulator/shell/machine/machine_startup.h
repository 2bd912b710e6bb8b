// corvium's machine start-up: the hardware configuration tied to the
// shell's project state and boxes, the project's machine built from its
// project file (chips, settings, display and memory manager) and taken down
// again, and the memory stop of the Reset command.
#pragma once
#include <string>

#include <memory>

#include "platform/base/inifile.h"
#include "platform/base/prompts.h"
#include "plugins/include/plugin_abi.h"

// The shell's own MemConfig (forms.h) is the configuration dialog's slot;
// this header names only the configuration's interfaces.
class AddressAsker;
class DirectoryChooser;
class HexInput;

// The number input of the configuration over the shell's address dialogs.
std::unique_ptr<HexInput> MakeAskerHexInput(AddressAsker& asker);

// Points the configuration at the project's current directory and
// background file and at these boxes and dialogs (any may be null), and
// lets the memory manager's fatal stop show its box through the prompts.
void InstallMachineConfig(Prompts* prompts, DirectoryChooser* chooser, HexInput* hexInput);

// Project open: the chip sections and the settings of the project file,
// then the LCD plug-in with the project's display configuration and the
// memory manager over the chips. False (nothing left open) when the chip
// sections do not load.
bool StartProjectMachine(IniFile& project, PlgWindow ownerWindow);
// Project close: the display closed and every page written back while the
// chip entries still exist, then the entries closed and freed.
void StopProjectMachine();
// The Reset command's first step: every open flash chip's image to its
// file, then the memory manager stopped with every RAM page written back.
// An image that cannot be written is named with the question whether to
// reset without saving it (TMemConfig::FlushChipData, StopMemoryManager):
// false, nothing stopped, when the user keeps the chip.
bool StopMemoryForReset();
