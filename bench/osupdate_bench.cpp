// The OS update: loading a full 2 MB update file (Hex2Mem), and phase 2 of
// a full image over a pseudo-terminal, whose wire efficiency is the
// payload share of every byte the device received in phase 2 (frames are
// unescaped, so the ceiling is 1024 of 1033 bytes per packet). Counters:
//   MB_per_s        HEX file bytes loaded per second
//   efficiency_pct  phase 2's payload in percent of its bytes on the wire
#include "appmgr/os/osupdate.h"
#include "common/intelhex.h"
#include "tools/devicesim/ptydevice.h"
#include "tools/devicesim/testing/fastclock.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>

using namespace appmgr;

namespace {

struct QuietUi : ManagerUi {
  void Error(const std::string& t) override { std::fprintf(stderr, "error: %s\n", t.c_str()); }
  void Warning(const std::string& t) override { std::fprintf(stderr, "warning: %s\n", t.c_str()); }
  void Information(const std::string&) override {}
  bool Confirm(const std::string&) override { return true; }
  void Status(int, const std::string&) override {}
  void Progress(int) override {}
  void SelectProgramLine(int, bool) override {}
  void Beep() override {}
  void SetButtons(Buttons) override {}
  bool Properties(AddinEntry&, const std::string&) override { return true; }
};

// A full image (no blank paragraph) with the pattern, as a HEX file of
// 16-byte records.
const std::vector<uint8_t>& FullImage() {
  static std::vector<uint8_t> img = [] {
    std::vector<uint8_t> v(kOsImageSize);
    std::mt19937 rng(3);
    for (auto& b : v) b = static_cast<uint8_t>(rng() % 255);  // never a blank paragraph
    std::copy(kIdPattern.begin(), kIdPattern.end(), v.begin() + kIdPatternAt);
    return v;
  }();
  return img;
}

std::string FullHexFile() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "osupdate_bench.hex").string();
    std::FILE* f = std::fopen(p.c_str(), "wb");
    const auto& img = FullImage();
    for (uint32_t at = 0; at < img.size(); at += 16) {
      if (at % 0x10000 == 0) {
        const uint16_t base = static_cast<uint16_t>(at >> 16);
        std::fprintf(
            f, "%s\r\n",
            common::FormatHexRecord({0x04, 0, {uint8_t(base >> 8), uint8_t(base)}}).c_str());
      }
      std::fprintf(f, "%s\r\n",
                   common::FormatHexRecord(
                       {0x00, static_cast<uint16_t>(at), {img.begin() + at, img.begin() + at + 16}})
                       .c_str());
    }
    std::fprintf(f, ":00000001FF\r\n");
    std::fclose(f);
    return p;
  }();
  return path;
}

void Hex2MemFull(benchmark::State& state) {
  const std::string path = FullHexFile();
  QuietUi ui;
  OsImage image(ui, nullptr);
  image.Allocate();
  for (auto _ : state)
    if (!image.Hex2Mem(path)) state.SkipWithError("load failed");
  state.counters["MB_per_s"] = benchmark::Counter(
      static_cast<double>(std::filesystem::file_size(path)) * state.iterations() / 1e6,
      benchmark::Counter::kIsRate);
}
BENCHMARK(Hex2MemFull)->Unit(benchmark::kMillisecond);

void Phase2Full(benchmark::State& state) {
  for (auto _ : state) {
    devicesim::PtyDevice device;
    device.With([](devicesim::DeviceSim& s) {
      s.osMode = true;
      std::copy_n(FullImage().begin(), 32, s.Os().Flash().begin());
    });
    device.Start();
    devicesim::FastClock clock;
    TCOMM comm(PosixDeviceOpener(device.SlavePath()), clock);
    DeviceLink link(comm, clock);
    QuietUi ui;
    AddinManager mgr(comm, link, clock, ui);
    OsImage image(ui, nullptr);
    image.Allocate();
    OsUpdater up(comm, link, clock, ui, mgr, image);
    up.options.permitBoot = true;
    if (up.OsUpdateCommand(FullHexFile(), [&] { return up.RunUpdate(); }) != kResultOk) {
      state.SkipWithError("update failed");
      return;
    }
    device.Stop();
    device.With([&](devicesim::DeviceSim& s) {
      state.counters["efficiency_pct"] = 100.0 * static_cast<double>(s.Os().payloadIn()) /
                                         static_cast<double>(s.Os().phase2BytesIn());
      state.counters["sectors"] = static_cast<double>(s.Os().sectorsErased().size());
    });
  }
}
BENCHMARK(Phase2Full)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
