// devicesim: a simulated device on a pseudo-terminal. Prints the slave's path
// (for the manager's port setting) on the first line of standard output, then
// serves until interrupted, and reports what it saw on standard error. Exits
// with 1 when the manager broke a rule of the link.
#include "tools/devicesim/ptydevice.h"
#include "tools/devicesim/scenario.h"

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) {
  stopRequested = 1;
}

int Usage(const std::string& bad) {
  std::fprintf(stderr, "devicesim: bad argument: %s\n", bad.c_str());
  std::fprintf(
      stderr,
      "usage: devicesim [--pace] [--speed-answer ack|nak|silent|other] [--no-switch] [--no-enq]\n"
      "                 [--banks N] [--machine CODE] [--base ADDRESS] [--addin BANK:FILE]\n"
      "                 [--refuse-install N] [--hang-up-at-packet N] [--silent-from-packet N]\n"
      "                 [--datafile NUMBER:FILE.ADT] [--knob NAME=VALUE] [--scenario FILE]\n"
      "                 [--dump FILE]\n"
      "                 [--os] [--os-flash FILE] [--os-dump FILE]\n"
      "                 [--os-fault cancel:N|silent:N|hangup:N]  (instead of answer N, from 0)\n"
      "                 [--os-boot-line long:N|crc:N|digit:N]  (the first N boot lines)\n"
      "                 [--os-other-boot] [--os-sum-offset N]\n"
      "                 [--os-eot sum|ack|failed|nak] [--os-nak-frame N[:TIMES]]\n");
  return 2;
}

// The OS side: the boot ROM and loader of the OS update, its flash and faults.
struct OsOptions {
  bool on = false;
  std::string flashIn, flashOut;
  devicesim::OsKnobs knobs;
};

// "WORD:N" into its two parts.
bool Split(const char* v, std::string& word, long& n) {
  if (!v) return false;
  const char* colon = std::strchr(v, ':');
  word.assign(v, colon ? static_cast<size_t>(colon - v) : std::strlen(v));
  n = -1;
  if (!colon) return true;
  char* end = nullptr;
  n = std::strtol(colon + 1, &end, 0);
  return *end == 0 && n >= 0;
}

template <class Next>
bool OsArgument(const std::string& a, Next value, OsOptions& os) {
  using namespace devicesim;
  std::string word;
  long n = -1;
  os.on = true;
  if (a == "--os") return true;
  if (a == "--os-other-boot") return os.knobs.otherBootBytes = true;
  const char* v = value();
  if (!v) return false;
  if (a == "--os-flash") return os.flashIn = v, true;
  if (a == "--os-dump") return os.flashOut = v, true;
  if (a == "--os-sum-offset") {
    char* end = nullptr;
    os.knobs.romSumOffset = static_cast<uint32_t>(std::strtoul(v, &end, 0));
    return *end == 0;
  }
  if (!Split(v, word, n)) return false;
  if (a == "--os-fault" && n >= 0) {
    os.knobs.faultAt = static_cast<int>(n);
    os.knobs.fault = word == "cancel"   ? OsFault::Cancel
                     : word == "silent" ? OsFault::Silent
                     : word == "hangup" ? OsFault::HangUp
                                        : OsFault::None;
    return os.knobs.fault != OsFault::None;
  }
  if (a == "--os-boot-line" && n >= 0) {
    os.knobs.badBootLines = static_cast<int>(n);
    os.knobs.bootLineFault = word == "long"    ? BootLineFault::Long
                             : word == "crc"   ? BootLineFault::BadCrc
                             : word == "digit" ? BootLineFault::BadDigit
                                               : BootLineFault::None;
    return os.knobs.bootLineFault != BootLineFault::None;
  }
  if (a == "--os-eot" && n < 0) {
    const char* names[] = {"sum", "ack", "failed", "nak"};
    for (int i = 0; i < 4; ++i)
      if (word == names[i]) return os.knobs.eotAnswer = static_cast<EotAnswer>(i), true;
    return false;
  }
  if (a == "--os-nak-frame") {
    char* end = nullptr;
    os.knobs.nakFrame = static_cast<int>(std::strtol(word.c_str(), &end, 0));
    os.knobs.nakTimes = n < 0 ? 1 : static_cast<int>(n);
    return *end == 0 && !word.empty();
  }
  return false;
}

// The flash to start with: at most 2 MB from the file's start.
bool ReadFlashFile(const std::string& path, std::vector<uint8_t>& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "devicesim: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  out.resize(0x200000);
  out.resize(std::fread(out.data(), 1, out.size(), f));
  std::fclose(f);
  return true;
}

// The flash as it ends, whole, through a temporary file.
bool WriteFlashFile(const std::string& path, const std::vector<uint8_t>& flash) {
  const std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  bool ok = f && std::fwrite(flash.data(), 1, flash.size(), f) == flash.size();
  if (f) ok = std::fclose(f) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "devicesim: cannot write %s\n", path.c_str());
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  devicesim::PtyDevice device;
  if (!device.ok()) {
    std::fprintf(stderr, "devicesim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  devicesim::Knobs knobs;
  devicesim::SystemInfo system;
  OsOptions os;
  bool pace = false;
  std::vector<std::pair<long, std::string>> addins;
  std::vector<std::pair<long, std::string>> datafiles;
  std::vector<std::pair<std::string, int>> knobSettings;
  std::string scenario, dump;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--pace") {
      pace = true;
    } else if (a == "--no-switch") {
      knobs.switchSpeed = false;
    } else if (a == "--no-enq") {
      knobs.enqAfterSwitch = false;
    } else if (a == "--speed-answer") {
      const char* v = value();
      if (!v) return Usage(a);
      std::string s = v;
      if (s == "ack")
        knobs.speedAnswer = devicesim::Answer::Ack;
      else if (s == "nak")
        knobs.speedAnswer = devicesim::Answer::Nak;
      else if (s == "silent")
        knobs.speedAnswer = devicesim::Answer::Silent;
      else if (s == "other")
        knobs.speedAnswer = devicesim::Answer::Other;
      else
        return Usage(a);
    } else if (a == "--banks") {
      const char* v = value();
      char* end = nullptr;
      long n = v ? std::strtol(v, &end, 0) : -1;
      if (!v || *end || n < 0 || n > 255) return Usage(a);
      system.bankCount = static_cast<uint8_t>(n);
    } else if (a == "--machine") {
      const char* v = value();
      if (!v || std::strlen(v) > 4) return Usage(a);
      system.machineCode = v;
    } else if (a == "--base") {
      const char* v = value();
      char* end = nullptr;
      unsigned long n = v ? std::strtoul(v, &end, 0) : 0;
      if (!v || *end || n > 0xFFFFFFFFul) return Usage(a);
      system.baseAddress = static_cast<uint32_t>(n);
    } else if (a == "--addin") {
      const char* v = value();
      char* end = nullptr;
      long bank = v ? std::strtol(v, &end, 0) : -1;
      if (!v || *end != ':' || bank < 0 || bank > 255) return Usage(a);
      addins.emplace_back(bank, end + 1);
    } else if (a == "--datafile") {
      const char* v = value();
      char* end = nullptr;
      long number = v ? std::strtol(v, &end, 0) : -1;
      if (!v || *end != ':' || number < 0 || number > 0xFFFF) return Usage(a);
      datafiles.emplace_back(number, end + 1);
    } else if (a == "--knob") {
      const char* v = value();
      const char* eq = v ? std::strchr(v, '=') : nullptr;
      char* end = nullptr;
      long n = eq ? std::strtol(eq + 1, &end, 0) : 0;
      devicesim::Knobs probe;
      if (!eq || *end || !devicesim::SetKnob(probe, std::string(v, eq), static_cast<int>(n)))
        return Usage(a);
      knobSettings.emplace_back(std::string(v, eq), static_cast<int>(n));
    } else if (a == "--scenario" || a == "--dump") {
      const char* v = value();
      if (!v) return Usage(a);
      (a == "--scenario" ? scenario : dump) = v;
    } else if (a == "--refuse-install" || a == "--hang-up-at-packet" ||
               a == "--silent-from-packet") {
      const char* v = value();
      char* end = nullptr;
      long n = v ? std::strtol(v, &end, 0) : -1;
      if (!v || *end || n < 0) return Usage(a);
      int& knob = a == "--refuse-install"      ? knobs.refuseInstall
                  : a == "--hang-up-at-packet" ? knobs.hangUpAtPacket
                                               : knobs.silentFromPacket;
      knob = static_cast<int>(n);
    } else if (a.starts_with("--os")) {
      if (!OsArgument(a, value, os)) return Usage(a);
    } else {
      return Usage(a);
    }
  }
  device.SetPacing(pace);
  // Add-in images to start with, at their banks; no image larger than the
  // device's add-in area is read.
  std::vector<std::pair<long, std::vector<uint8_t>>> images;
  for (const auto& [bank, path] : addins) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      std::fprintf(stderr, "devicesim: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
      return 1;
    }
    std::vector<uint8_t> image(256u << 16);
    image.resize(std::fread(image.data(), 1, image.size(), f));
    std::fclose(f);
    images.emplace_back(bank, std::move(image));
  }
  std::vector<uint8_t> osFlash;
  if (!os.flashIn.empty() && !ReadFlashFile(os.flashIn, osFlash)) return 1;
  // The scenario first; the options given beside it add to it.
  std::string error;
  const bool loaded = device.With([&](devicesim::DeviceSim& sim) {
    sim.knobs = knobs;
    sim.system = system;
    sim.osMode = os.on;
    sim.Os().knobs = os.knobs;
    std::copy(osFlash.begin(), osFlash.end(), sim.Os().Flash().begin());
    if (!scenario.empty() && !devicesim::LoadScenario(scenario, sim, error)) return false;
    for (const auto& [bank, image] : images) sim.LoadAddin(static_cast<uint8_t>(bank), image);
    for (const auto& [number, path] : datafiles)
      if (!devicesim::LoadDataFile(path, static_cast<uint16_t>(number), sim, error)) return false;
    for (const auto& [name, v] : knobSettings) devicesim::SetKnob(sim.knobs, name, v);
    return true;
  });
  if (!loaded) {
    std::fprintf(stderr, "devicesim: %s\n", error.c_str());
    return 1;
  }
  // The stop signals stay blocked except inside sigsuspend, so one that
  // comes between the test of the flag and the wait is not lost; the device
  // thread inherits the mask and never takes them.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  sigset_t stops, waitMask;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_BLOCK, &stops, &waitMask);
  sigdelset(&waitMask, SIGINT);
  sigdelset(&waitMask, SIGTERM);
  std::printf("%s\n", device.SlavePath().c_str());
  std::fflush(stdout);
  device.Start();
  while (!stopRequested) sigsuspend(&waitMask);
  device.Stop();

  return device.With([&](devicesim::DeviceSim& sim) {
    std::fprintf(
        stderr,
        "devicesim: %d connection(s), %zu packet(s) received, %d bad frame(s), %d NAK(s) sent\n"
        "devicesim: %d install(s), %d delete(s); %ld bytes in, %llu of them payload (%.1f %%)\n",
        sim.connections(), sim.received().size(), sim.badFrames(), sim.naksSent(), sim.installs(),
        sim.deletes(), sim.bytesIn(), static_cast<unsigned long long>(sim.payloadIn()),
        sim.bytesIn() ? 100.0 * static_cast<double>(sim.payloadIn()) / sim.bytesIn() : 0.0);
    if (sim.osMode) {
      const devicesim::OsSide& o = sim.Os();
      std::fprintf(
          stderr,
          "devicesim: OS update: %d loader(s) taken, %zu sector(s) erased, %d update(s) "
          "ended, final answer %d; phase 2: %llu bytes in, %llu of them payload (%.1f %%)\n",
          o.loadersTaken(), o.sectorsErased().size(), o.updatesEnded(), o.finalAnswer(),
          static_cast<unsigned long long>(o.phase2BytesIn()),
          static_cast<unsigned long long>(o.payloadIn()),
          o.phase2BytesIn()
              ? 100.0 * static_cast<double>(o.payloadIn()) / static_cast<double>(o.phase2BytesIn())
              : 0.0);
      if (!os.flashOut.empty() && !WriteFlashFile(os.flashOut, sim.Os().Flash())) return 1;
    }
    for (const std::string& v : sim.violations())
      std::fprintf(stderr, "devicesim: rule broken: %s\n", v.c_str());
    if (!dump.empty() && !devicesim::DumpState(sim, dump)) {
      std::fprintf(stderr, "devicesim: cannot write %s: %s\n", dump.c_str(), std::strerror(errno));
      return 1;
    }
    return sim.violations().empty() ? 0 : 1;
  });
}
