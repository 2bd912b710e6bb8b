// devicesim's scenario file and state dump, both in the ini form:
//
//   [system]    banks, machine, base
//   [addins]    BANK=FILE           an add-in image put into the flash there
//   [datafiles] NUMBER=FILE.ADT     a data file the device holds
//   [device]    capacity            room for data-file records, in bytes
//   [knobs]     NAME=VALUE          the fault knobs by their names
//
// File names are taken relative to the scenario's folder. The dump says
// what the device saw and holds at the end: counters, every rule broken,
// the add-ins found at bank starts and the data files with their records.
#pragma once
#include "tools/devicesim/devicesim.h"

#include <string>

namespace devicesim {

// False with `error` naming the file and the problem; the device is then
// as far set up as the file went.
bool LoadScenario(const std::string& path, DeviceSim& sim, std::string& error);
// Sets one knob by its name (as in the scenario's [knobs]); false for an
// unknown name.
bool SetKnob(Knobs& knobs, const std::string& name, int value);
// Loads a data file from an .ADT.
bool LoadDataFile(const std::string& path, uint16_t number, DeviceSim& sim, std::string& error);
// Writes the dump (atomically); false with errno set.
bool DumpState(const DeviceSim& sim, const std::string& path);

}  // namespace devicesim
