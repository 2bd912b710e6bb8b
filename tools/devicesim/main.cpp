// devicesim: a simulated device on a pseudo-terminal. Prints the slave's path
// (for the manager's port setting) on the first line of standard output, then
// serves until interrupted, and reports what it saw on standard error. Exits
// with 1 when the manager broke a rule of the link.
#include "platform/base/runfiles.h"
#include "tools/devicesim/ptydevice.h"
#include "tools/devicesim/scenario.h"

#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

constexpr const char* kCannotOpen = "devicesim: cannot open %s: %s\n";

volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) {
  stopRequested = 1;
}

void PrintUsage(std::FILE* to) {
  std::fprintf(
      to,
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
}

int Usage(const std::string& bad) {
  std::fprintf(stderr, "devicesim: bad argument: %s\n", bad.c_str());
  PrintUsage(stderr);
  return 2;
}

// The OS side: the boot ROM and loader of the OS update, its flash and faults.
struct OsOptions {
  bool on = false;
  std::string flashIn, flashOut;
  devicesim::OsKnobs knobs;
};

// The largest count or index a knob holds.
constexpr long kIntMax = std::numeric_limits<int>::max();

// A number as C writes it (decimal, 0x hex, 0 octal) at the start of
// `text`, a digit first ('-' before it for a signed `T`). True when it lies
// in lo..hi and `stop` follows it (by default the end of the text); `rest`,
// when given, points at what follows. An empty number, a blank or '+'
// before it, a '-' before an unsigned one and one too large for `T` are
// refused (strtol alone would take "" for 0 and strtoul "-1" for its
// largest value).
template <class T>
bool ReadNumber(const char* text, T& n, T lo = std::numeric_limits<T>::min(),
                T hi = std::numeric_limits<T>::max(), char stop = 0, const char** rest = nullptr) {
  static_assert(std::is_same_v<T, long> || std::is_same_v<T, unsigned long>);
  const bool minus = std::is_signed_v<T> && text[0] == '-';
  if (!std::isdigit(static_cast<unsigned char>(text[minus ? 1 : 0]))) return false;
  char* end = nullptr;
  errno = 0;
  if constexpr (std::is_signed_v<T>)
    n = std::strtol(text, &end, 0);
  else
    n = std::strtoul(text, &end, 0);
  if (rest) *rest = end;
  return errno != ERANGE && *end == stop && n >= lo && n <= hi;
}

// "WORD:N" into its two parts; N is -1 without the colon, and a colon
// needs its number.
bool Split(const char* v, std::string& word, long& n) {
  if (!v) return false;
  const char* colon = std::strchr(v, ':');
  word.assign(v, colon ? static_cast<size_t>(colon - v) : std::strlen(v));
  n = -1;
  if (!colon) return true;
  return ReadNumber(colon + 1, n, 0L, kIntMax);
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
    unsigned long offset = 0;
    const bool ok = ReadNumber(v, offset, 0ul, 0xFFFFFFFFul);
    os.knobs.romSumOffset = static_cast<uint32_t>(offset);
    return ok;
  }
  if (!Split(v, word, n)) return false;
  if (a == "--os-fault" && n >= 0) {
    os.knobs.faultAt = static_cast<int>(n);
    os.knobs.fault = word == "cancel"   ? OsFault::kCancel
                     : word == "silent" ? OsFault::kSilent
                     : word == "hangup" ? OsFault::kHangUp
                                        : OsFault::kNone;
    return os.knobs.fault != OsFault::kNone;
  }
  if (a == "--os-boot-line" && n >= 0) {
    os.knobs.badBootLines = static_cast<int>(n);
    os.knobs.bootLineFault = word == "long"    ? BootLineFault::kLong
                             : word == "crc"   ? BootLineFault::kBadCrc
                             : word == "digit" ? BootLineFault::kBadDigit
                                               : BootLineFault::kNone;
    return os.knobs.bootLineFault != BootLineFault::kNone;
  }
  if (a == "--os-eot" && n < 0) {
    const char* names[] = {"sum", "ack", "failed", "nak"};
    for (int i = 0; i < 4; ++i)
      if (word == names[i]) return os.knobs.eotAnswer = static_cast<EotAnswer>(i), true;
    return false;
  }
  if (a == "--os-nak-frame") {
    long frame = 0;
    const bool ok = ReadNumber(word.c_str(), frame, 0L, kIntMax);
    os.knobs.nakFrame = static_cast<int>(frame);
    os.knobs.nakTimes = n < 0 ? 1 : static_cast<int>(n);
    return ok;
  }
  return false;
}

// Everything the command line asks for.
struct Options {
  devicesim::Knobs knobs;
  devicesim::SystemInfo system;
  OsOptions os;
  bool pace = false;
  std::vector<std::pair<long, std::string>> addins;
  std::vector<std::pair<long, std::string>> datafiles;
  std::vector<std::pair<std::string, int>> knobSettings;
  std::string scenario, dump;
};

// One option `a`, taking its value from `value` where it has one; false
// when the option is unknown or its value is missing or bad.
template <class Next>
bool Argument(const std::string& a, Next value, Options& o) {
  using devicesim::Answer;
  if (a == "--pace") return o.pace = true;
  if (a == "--no-switch") return o.knobs.switchSpeed = false, true;
  if (a == "--no-enq") return o.knobs.enqAfterSwitch = false, true;
  if (a.starts_with("--os")) return OsArgument(a, value, o.os);
  const char* v = value();
  if (!v) return false;
  if (a == "--speed-answer") {
    const std::string s = v;
    if (s == "ack")
      o.knobs.speedAnswer = Answer::kAck;
    else if (s == "nak")
      o.knobs.speedAnswer = Answer::kNak;
    else if (s == "silent")
      o.knobs.speedAnswer = Answer::kSilent;
    else if (s == "other")
      o.knobs.speedAnswer = Answer::kOther;
    else
      return false;
    return true;
  }
  if (a == "--banks") {
    long n = 0;
    if (!ReadNumber(v, n, 0L, 255L)) return false;
    o.system.bankCount = static_cast<uint8_t>(n);
    return true;
  }
  if (a == "--machine") {
    if (std::strlen(v) > 4) return false;
    o.system.machineCode = v;
    return true;
  }
  if (a == "--base") {
    unsigned long n = 0;
    if (!ReadNumber(v, n, 0ul, 0xFFFFFFFFul)) return false;
    o.system.baseAddress = static_cast<uint32_t>(n);
    return true;
  }
  if (a == "--addin" || a == "--datafile") {
    // BANK:FILE or NUMBER:FILE.
    const bool addin = a == "--addin";
    long n = 0;
    const char* colon = nullptr;
    if (!ReadNumber(v, n, 0L, addin ? 255L : 0xFFFFL, ':', &colon)) return false;
    (addin ? o.addins : o.datafiles).emplace_back(n, colon + 1);
    return true;
  }
  if (a == "--knob") {
    const char* eq = std::strchr(v, '=');
    long n = 0;
    devicesim::Knobs probe;
    if (!eq || !ReadNumber(eq + 1, n, -kIntMax - 1, kIntMax) ||
        !devicesim::SetKnob(probe, std::string(v, eq), static_cast<int>(n)))
      return false;
    o.knobSettings.emplace_back(std::string(v, eq), static_cast<int>(n));
    return true;
  }
  if (a == "--scenario" || a == "--dump") {
    (a == "--scenario" ? o.scenario : o.dump) = v;
    return true;
  }
  if (a == "--refuse-install" || a == "--hang-up-at-packet" || a == "--silent-from-packet") {
    long n = 0;
    if (!ReadNumber(v, n, 0L, kIntMax)) return false;
    int& knob = a == "--refuse-install"      ? o.knobs.refuseInstall
                : a == "--hang-up-at-packet" ? o.knobs.hangUpAtPacket
                                             : o.knobs.silentFromPacket;
    knob = static_cast<int>(n);
    return true;
  }
  return false;
}

// The flash to start with: at most 2 MB from the file's start.
bool ReadFlashFile(const std::string& path, std::vector<uint8_t>& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, kCannotOpen, path.c_str(), std::strerror(errno));
    return false;
  }
  out.resize(0x200000);
  out.resize(std::fread(out.data(), 1, out.size(), f));
  std::fclose(f);
  return true;
}

// The flash as it ends, whole, beside the file and renamed over it.
bool WriteFlashFile(const std::string& path, const std::vector<uint8_t>& flash) {
  std::string why;
  if (WriteOutputFile("devicesim", path,
                      {reinterpret_cast<const char*>(flash.data()), flash.size()}, why))
    return true;
  std::fprintf(stderr, "%s\n", why.c_str());
  return false;
}

// Before the device starts: every file it reads is a file (no directory),
// and neither file it writes at the end is one of them, nor the two one.
bool CheckFiles(const Options& o) {
  RunFiles files("devicesim");
  std::vector<std::string> inputs;
  for (const auto& [bank, path] : o.addins) inputs.push_back(path);
  for (const auto& [number, path] : o.datafiles) inputs.push_back(path);
  for (const std::string* p : {&o.scenario, &o.os.flashIn})
    if (!p->empty()) inputs.push_back(*p);
  for (const std::string& in : inputs) {
    if (!files.Input(in)) {
      std::fprintf(stderr, "%s\n", files.Error().c_str());
      return false;
    }
  }
  for (const std::string* out : {&o.dump, &o.os.flashOut}) {
    if (!out->empty() && !files.Output(*out)) {
      std::fprintf(stderr, "%s\n", files.Error().c_str());
      return false;
    }
  }
  return true;
}

// Add-in images to start with, at their banks; no image larger than the
// device's add-in area is read.
using AddinImages = std::vector<std::pair<long, std::vector<uint8_t>>>;
bool ReadAddinImages(const std::vector<std::pair<long, std::string>>& addins, AddinImages& images) {
  for (const auto& [bank, path] : addins) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      std::fprintf(stderr, kCannotOpen, path.c_str(), std::strerror(errno));
      return false;
    }
    std::vector<uint8_t> image(256u << 16);
    image.resize(std::fread(image.data(), 1, image.size(), f));
    std::fclose(f);
    images.emplace_back(bank, std::move(image));
  }
  return true;
}

// The device as the options set it up: the scenario first; the options
// given beside it add to it.
bool LoadDevice(devicesim::PtyDevice& device, const Options& o, const AddinImages& images,
                const std::vector<uint8_t>& osFlash, std::string& error) {
  return device.With([&](devicesim::DeviceSim& sim) {
    sim.knobs = o.knobs;
    sim.system = o.system;
    sim.osMode = o.os.on;
    sim.Os().knobs = o.os.knobs;
    std::copy(osFlash.begin(), osFlash.end(), sim.Os().Flash().begin());
    if (!o.scenario.empty() && !devicesim::LoadScenario(o.scenario, sim, error)) return false;
    for (const auto& [bank, image] : images) sim.LoadAddin(static_cast<uint8_t>(bank), image);
    for (const auto& [number, path] : o.datafiles)
      if (!devicesim::LoadDataFile(path, static_cast<uint16_t>(number), sim, error)) return false;
    for (const auto& [name, v] : o.knobSettings) devicesim::SetKnob(sim.knobs, name, v);
    return true;
  });
}

// Prints the slave's path and serves until SIGINT or SIGTERM.
void ServeUntilStopped(devicesim::PtyDevice& device) {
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
}

// What the device saw, on standard error, and the files asked for; the
// exit status.
int Report(devicesim::PtyDevice& device, const Options& o) {
  return device.With([&](devicesim::DeviceSim& sim) {
    std::fprintf(
        stderr,
        "devicesim: %d connection(s), %zu packet(s) received, %d bad frame(s), %d NAK(s) sent\n"
        "devicesim: %d install(s), %d delete(s); %ld bytes in, %llu of them payload (%.1f %%)\n",
        sim.connections(), sim.received().size(), sim.badFrames(), sim.naksSent(), sim.installs(),
        sim.deletes(), sim.bytesIn(), static_cast<unsigned long long>(sim.payloadIn()),
        sim.bytesIn() ? 100.0 * static_cast<double>(sim.payloadIn()) / sim.bytesIn() : 0.0);
    if (sim.osMode) {
      const devicesim::OsSide& os = sim.Os();
      std::fprintf(
          stderr,
          "devicesim: OS update: %d loader(s) taken, %zu sector(s) erased, %d update(s) "
          "ended, final answer %d; phase 2: %llu bytes in, %llu of them payload (%.1f %%)\n",
          os.loadersTaken(), os.sectorsErased().size(), os.updatesEnded(), os.finalAnswer(),
          static_cast<unsigned long long>(os.phase2BytesIn()),
          static_cast<unsigned long long>(os.payloadIn()),
          os.phase2BytesIn() ? 100.0 * static_cast<double>(os.payloadIn()) /
                                   static_cast<double>(os.phase2BytesIn())
                             : 0.0);
      if (!o.os.flashOut.empty() && !WriteFlashFile(o.os.flashOut, sim.Os().Flash())) return 1;
    }
    for (const std::string& v : sim.violations())
      std::fprintf(stderr, "devicesim: rule broken: %s\n", v.c_str());
    if (!o.dump.empty() && !devicesim::DumpState(sim, o.dump)) {
      std::fprintf(stderr, "devicesim: cannot write %s: %s\n", o.dump.c_str(),
                   std::strerror(errno));
      return 1;
    }
    return sim.violations().empty() ? 0 : 1;
  });
}

}  // namespace

int main(int argc, char** argv) {
  devicesim::PtyDevice device;
  if (!device.ok()) {
    std::fprintf(stderr, "devicesim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      PrintUsage(stdout);
      return 0;
    }
    const char* given = nullptr;
    auto value = [&]() -> const char* { return given = i + 1 < argc ? argv[++i] : nullptr; };
    if (!Argument(a, value, options)) return Usage(given ? a + " " + given : a);
  }
  if (!CheckFiles(options)) return 1;
  device.SetPacing(options.pace);
  AddinImages images;
  if (!ReadAddinImages(options.addins, images)) return 1;
  std::vector<uint8_t> osFlash;
  if (!options.os.flashIn.empty() && !ReadFlashFile(options.os.flashIn, osFlash)) return 1;
  std::string error;
  if (!LoadDevice(device, options, images, osFlash, error)) {
    std::fprintf(stderr, "devicesim: %s\n", error.c_str());
    return 1;
  }
  ServeUntilStopped(device);
  return Report(device, options);
}
