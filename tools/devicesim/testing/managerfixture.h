// The manager's core against the simulated device over an in-process
// loopback pair, in virtual time: the link's waits step the device and
// advance the fake clock. A user interface that records what it was told.
#pragma once
#include "appmgr/core/manager.h"
#include "common/addin.h"
#include "platform/serial/clock.h"
#include "platform/serial/loopback.h"
#include "tools/devicesim/devicesim.h"
#include "tools/devicesim/testing/looprig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace managertest {

struct RecordingUi : appmgr::ManagerUi {
  std::vector<std::string> errors, warnings, infos, status1, status2, confirms;
  int beeps = 0;
  bool answerSet = true;
  bool confirmAnswer = true;
  int propertiesShown = 0;
  std::function<void()> onProgress;
  Buttons buttons = Buttons::Normal;
  void Error(const std::string& t) override { errors.push_back(t); }
  void Warning(const std::string& t) override { warnings.push_back(t); }
  void Information(const std::string& t) override { infos.push_back(t); }
  bool Confirm(const std::string& t) override {
    confirms.push_back(t);
    return confirmAnswer;
  }
  void Status(int line, const std::string& t) override {
    if (!t.empty()) (line == 1 ? status1 : status2).push_back(t);
  }
  void Progress(int) override {
    if (onProgress) onProgress();
  }
  void SelectProgramLine(int, bool) override {}
  void Beep() override { ++beeps; }
  void SetButtons(Buttons mode) override { buttons = mode; }
  bool Properties(appmgr::AddinEntry&, const std::string&) override {
    ++propertiesShown;
    return answerSet;
  }
};

// The manager and the simulated device on a loopback pair in virtual
// time, for tests that need a fresh pair per case.
struct Bench : devicesim::LoopbackRig {
  RecordingUi ui;
  appmgr::AddinManager mgr{comm, link, clock, ui};
  // A device that stops for `holdMs` once `holdWhen` holds: its bytes wait
  // on the line, as a slow device's would.
  std::function<bool()> holdWhen;
  uint32_t holdMs = 0;
  Bench() {
    auto pump = [this] {
      const uint32_t now = clock.TickCount();
      if (holdWhen && holdWhen()) {
        holdWhen = nullptr;
        holdEnd_ = now + holdMs;
        holding_ = true;
      }
      if (holding_ && static_cast<int32_t>(holdEnd_ - now) > 0) return;
      holding_ = false;
      sim.Step(now);
    };
    SetPump(pump);
    link.SetCancelTransfer([this] { mgr.Abort(); });
  }
  // Lets the device see that the PC closed its port, as time between two
  // connections would.
  void Settle() { sim.Step(clock.TickCount()); }

 private:
  bool holding_ = false;
  uint32_t holdEnd_ = 0;
};

// An add-in file: the header fields given, a body of `size` bytes in all
// with some blank paragraphs, and optionally a menu icon at its end.
struct AddinSpec {
  uint32_t size = 0x3000;
  uint8_t mainMode = 5;
  uint8_t subMode = 1;
  uint8_t installKind = common::kInstallUser;
  std::string name = "PROG";
  uint32_t seed = 1;
  bool icon = false;
};

inline std::vector<uint8_t> MakeAddin(const AddinSpec& s) {
  // A size under 256 still gets a whole header (a device record may claim 0).
  std::vector<uint8_t> f(std::max<size_t>(s.size, common::kAddinHeaderSize));
  std::mt19937 random(s.seed);
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(random());
  // Blank stretches, as a linked image has them: whole paragraphs of FF.
  for (size_t at = 0x400; at + 0x300 < f.size(); at += 0x1700)
    std::fill_n(f.begin() + static_cast<long>(at), 0x300, 0xFF);
  common::AddinHeader h;
  std::copy(common::kAddinMagic.begin(), common::kAddinMagic.end(), h.Bytes().begin() + 2);
  h.SetType(common::kAddinProgram);
  h.SetInstallKind(s.installKind);
  h.SetSubMode(s.subMode);
  h.SetMainMode(s.mainMode);
  h.SetName(s.name);
  h.SetImageSize(s.size);
  h.SetIconOffset(-1);
  h.SetListIconOffset(-1);
  if (s.icon) {
    // A 16 x 4 icon in the last 12 bytes.
    const size_t at = f.size() - 12;
    const uint8_t icon[12] = {16, 0, 4, 0, 0xF0, 0x0F, 0x81, 0x18, 0xAA, 0x55, 0xFF, 0x01};
    std::copy(icon, icon + 12, f.begin() + static_cast<long>(at));
    h.SetIconOffset(static_cast<int32_t>(at));
  }
  std::copy(h.Bytes().begin(), h.Bytes().end(), f.begin());
  return f;
}

// A device-side image of the add-in as the manager installs it.
inline std::vector<uint8_t> AsInstalled(std::vector<uint8_t> f) {
  common::AddinHeader h(f);
  h.SetBodyCrc(common::ComputeAddinBodyCrc(f));
  std::copy(h.Bytes().begin(), h.Bytes().end(), f.begin());
  f[0] = f[1] = 0xFF;
  return f;
}

}  // namespace managertest
