/*
 * Sets up a simulated device from an ini file and writes its end state out as another. Loading
 * goes section by section straight into the DeviceSim and stops at the first bad value, with a
 * message that names the file, section and key. The system section has to be read first, because
 * the bank numbers of add-ins are checked against the bank count it sets. Dumping reads the
 * device's counters, flash and data files and leaves the device unchanged.
 */
#include "tools/devicesim/scenario.h"

#include "appmgr/core/adtstream.h"
#include "appmgr/core/entries.h"
#include "common/addin.h"
#include "common/crc16.h"
#include "platform/base/inifile.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace devicesim {
namespace {

// The integer knobs by name, in the order of Knobs.
struct KnobName {
  const char* name;
  int Knobs::*field;
};
// SetKnob finds knobs only through this table, so a new integer knob needs a row here before a
// scenario can name it; knobs of another type, such as speedAnswer, cannot be listed.
constexpr KnobName kKnobNames[] = {
    {"nakPacket", &Knobs::nakPacket},
    {"nakTimes", &Knobs::nakTimes},
    {"corruptPacket", &Knobs::corruptPacket},
    {"corruptTimes", &Knobs::corruptTimes},
    {"cancelAtPacket", &Knobs::cancelAtPacket},
    {"silentFromPacket", &Knobs::silentFromPacket},
    {"hangUpAtPacket", &Knobs::hangUpAtPacket},
    {"refuseInstall", &Knobs::refuseInstall},
    {"nakFrom", &Knobs::nakFrom},
    {"nakTo", &Knobs::nakTo},
    {"badCrcFromPc", &Knobs::badCrcFromPc},
    {"badCrcTimes", &Knobs::badCrcTimes},
    {"loseAckToPc", &Knobs::loseAckToPc},
    {"loseAckFromPc", &Knobs::loseAckFromPc},
    {"hangUpAfterRecord", &Knobs::hangUpAfterRecord},
    {"cancelAfterRecord", &Knobs::cancelAfterRecord},
};

// With the scenario "sim/a.ini", "x.adt" becomes "sim/x.adt"; a name starting with a slash is
// kept, and a scenario path without a slash leaves the name relative to the working directory.
std::string Beside(const std::string& scenario, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  const size_t slash = scenario.rfind('/');
  return slash == std::string::npos ? name : scenario.substr(0, slash + 1) + name;
}

std::string Hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// Base 0 lets the text choose its radix: 0x10 is 16 and 010 is 8. On failure `out` is not touched.
bool ReadNumber(const std::string& text, long lo, long hi, long& out) {
  char* end = nullptr;
  // strtol reports overflow through errno and never clears it, so an old value would reject a good
  // number.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 0);
  // Empty text needs its own test, since strtol then leaves `end` at the terminator and *end alone
  // would pass it as 0.
  if (text.empty() || *end || errno || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

bool SetKnob(Knobs& knobs, const std::string& name, int value) {
  for (const KnobName& k : kKnobNames)
    if (name == k.name) {
      knobs.*k.field = value;
      return true;
    }
  return false;
}

bool LoadDataFile(const std::string& path, uint16_t number, DeviceSim& sim, std::string& error) {
  appmgr::DataFileContents c;
  std::string why;
  if (!appmgr::ReadDataFile(path, c, why)) {
    error = path + ": " + why;
    return false;
  }
  DataFile f{number, c.name, {}};
  for (appmgr::DataRecord& r : c.records) f.records.push_back({r.flag, std::move(r.bytes)});
  // Appended without a look at the numbers already held; a failed read returns earlier and adds
  // nothing.
  sim.dataFiles.push_back(std::move(f));
  return true;
}

bool LoadScenario(const std::string& path, DeviceSim& sim, std::string& error) {
  // Opened only to learn whether it can be read, so that the error can carry the system's reason.
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
  } else {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  IniFile ini(path);
  auto bad = [&](const std::string& section, const std::string& key, const std::string& what) {
    error = path + ": [" + section + "] " + key + ": " + what;
    return false;
  };
  long v = 0;
  const std::string banks = ini.ReadString("system", "banks", "");
  if (!banks.empty()) {
    if (!ReadNumber(banks, 0, 255, v)) return bad("system", "banks", "not a count of 0 to 255");
    sim.system.bankCount = static_cast<uint8_t>(v);
  }
  const std::string machine = ini.ReadString("system", "machine", sim.system.machineCode);
  if (machine.size() > 4) return bad("system", "machine", "more than four characters");
  sim.system.machineCode = machine;
  const std::string base = ini.ReadString("system", "base", "");
  if (!base.empty()) {
    if (!ReadNumber(base, 0, 0x7FFFFFFF, v)) return bad("system", "base", "not an address");
    sim.system.baseAddress = static_cast<uint32_t>(v);
  }
  const std::string capacity = ini.ReadString("device", "capacity", "");
  if (!capacity.empty()) {
    if (!ReadNumber(capacity, 0, 0x7FFFFFFF, v)) return bad("device", "capacity", "not a size");
    sim.dataCapacity = static_cast<size_t>(v);
  }
  for (const std::string& key : ini.ReadSection("addins")) {
    if (!ReadNumber(key, 0, 255, v) || v >= sim.system.bankCount)
      return bad("addins", key, "not a bank of the device");
    const std::string file = Beside(path, ini.ReadString("addins", key, ""));
    std::ifstream in(file, std::ios::binary);
    if (!in) return bad("addins", key, file + ": " + std::strerror(errno));
    // No image larger than the add-in area is read.
    std::vector<uint8_t> image(sim.Flash().size());
    // A file shorter than the buffer ends the read early; gcount tells how many bytes came, and
    // the image is cut to them.
    in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
    image.resize(static_cast<size_t>(in.gcount()));
    sim.LoadAddin(static_cast<uint8_t>(v), image);
  }
  for (const std::string& key : ini.ReadSection("datafiles")) {
    if (!ReadNumber(key, 0, 0xFFFF, v)) return bad("datafiles", key, "not a file number");
    std::string why;
    if (!LoadDataFile(Beside(path, ini.ReadString("datafiles", key, "")), static_cast<uint16_t>(v),
                      sim, why))
      return bad("datafiles", key, why);
  }
  for (const std::string& key : ini.ReadSection("knobs")) {
    // -1 is the lowest value taken, and the upper limit keeps the cast to int exact.
    if (!ReadNumber(ini.ReadString("knobs", key, ""), -1, 0x7FFFFFFF, v))
      return bad("knobs", key, "not a number");
    if (!SetKnob(sim.knobs, key, static_cast<int>(v))) return bad("knobs", key, "no such knob");
  }
  return true;
}

bool DumpState(const DeviceSim& s, const std::string& path) {
  IniFile ini(path);
  // Sections of an earlier dump at this path would otherwise mix with the new ones, such as that
  // of a bank which is now empty.
  for (const std::string& section : ini.ReadSections()) ini.EraseSection(section);
  const struct {
    const char* key;
    long value;
  } counts[] = {
      {"connections", s.connections()},
      {"packets", static_cast<long>(s.received().size())},
      {"badFrames", s.badFrames()},
      {"naksSent", s.naksSent()},
      {"keepAlives", s.keepAlives()},
      {"cancels", s.cancels()},
      {"installs", s.installs()},
      {"deletes", s.deletes()},
      {"dataUploads", s.dataUploads()},
      {"dataDeletes", s.dataDeletes()},
      {"backups", s.backups()},
      {"bytesIn", s.bytesIn()},
      {"bytesOut", s.bytesOut()},
      {"payloadIn", static_cast<long>(s.payloadIn())},
      {"violations", static_cast<long>(s.violations().size())},
  };
  for (const auto& c : counts) ini.WriteString("device", c.key, std::to_string(c.value));
  int n = 0;
  for (const std::string& v : s.violations()) ini.WriteString("violations", std::to_string(++n), v);
  // The add-ins as the inventory finds them: a header at a bank start.
  const std::vector<uint8_t>& flash = s.FlashBytes();
  // Each span covers a whole bank, so this relies on the flash size being a multiple of kBankSize.
  for (size_t b = 0; b * appmgr::kBankSize < flash.size(); ++b) {
    const std::span<const uint8_t> bank(flash.data() + b * appmgr::kBankSize, appmgr::kBankSize);
    // The magic is compared from offset 2, as the first two bytes of an installed image are FF.
    if (!std::equal(common::kAddinMagic.begin(), common::kAddinMagic.end(), bank.begin() + 2))
      continue;
    const common::AddinHeader h(bank);
    const std::string section = "bank " + std::to_string(b);
    ini.WriteString(section, "name", h.Name());
    ini.WriteString(section, "size", std::to_string(h.ImageSize()));
    // This is the CRC stored in the header, not one computed from the flash.
    ini.WriteString(section, "crc", Hex(h.BodyCrc(), 4));
  }
  for (const DataFile& f : s.dataFiles) {
    const std::string section = "datafile " + std::to_string(f.number);
    ini.WriteString(section, "name", f.name);
    ini.WriteString(section, "records", std::to_string(f.records.size()));
    for (size_t i = 0; i < f.records.size(); ++i) {
      const DataRecord& r = f.records[i];
      // Records count from 1: a flagged first record of 5 bytes gives record1 the value "flag,5,"
      // followed by the CRC of its bytes in four hex digits.
      ini.WriteString(section, "record" + std::to_string(i + 1),
                      std::string(r.flag ? "flag," : "-,") + std::to_string(r.bytes.size()) + "," +
                          Hex(common::Crc16(r.bytes.data(), r.bytes.size()), 4));
    }
  }
  return ini.UpdateFile();
}

}  // namespace devicesim
