// A long transfer (data packets of 1024 bytes, each acknowledged) from the
// manager to the simulated device over a pseudo-terminal at 115200 bit/s.
// With pacing the device takes bytes no faster than a real line carries them
// (ten bit times per byte, 11,520 bytes/s), so payload bytes per second over
// that figure is the protocol's efficiency. Reported counters:
//   payload_Bps     payload bytes per second
//   efficiency_pct  payload rate in percent of the line's 11,520 bytes/s
//   framing_pct     payload bytes in percent of the bytes on the wire
//                   (frame, escapes and acknowledgements; no time involved)
#include "appmgr/link/link.h"
#include "tools/devicesim/ptydevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

using namespace appmgr;

namespace {

void LinkPayload(benchmark::State& state) {
  const bool paced = state.range(0) != 0;
  const int packets = static_cast<int>(state.range(1));
  for (auto _ : state) {
    devicesim::PtyDevice device;
    device.SetPacing(paced);
    device.Start();
    platform::SteadyClock clock;
    TCOMM comm(PosixDeviceOpener(device.SlavePath()), clock);
    comm.SetFlowControl(FlowBit(TX_XFLOW) | FlowBit(RX_XFLOW));
    comm.Open();
    DeviceLink link(comm, clock);
    uint32_t counter = 0;
    link.SendDummyData();
    if (!link.WaitENQ() || !link.NegotiateCommParam(counter, 11)) {
      state.SkipWithError("no connection");
      return;
    }
    std::mt19937 rng(1);
    std::vector<uint8_t> data(1024);
    size_t wire = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < packets; ++i) {
      for (auto& b : data) b = static_cast<uint8_t>(rng());
      wire += EscapeFrame(
                  BuildFrame(kPtData, static_cast<uint8_t>(counter), 0, data.data(), data.size()))
                  .size() +
              1;
      if (link.XmitPacketEx(kPtData, counter, false, true, data.data(),
                            static_cast<uint16_t>(i * 1024), data.size(), 0) != kXmitAck) {
        state.SkipWithError("packet not acknowledged");
        return;
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    const double payload = 1024.0 * packets;
    state.counters["payload_Bps"] = payload / seconds;
    state.counters["efficiency_pct"] = payload / seconds / (115200 / 10.0) * 100;
    state.counters["framing_pct"] = payload / static_cast<double>(wire) * 100;
    device.Stop();
    device.With([&](devicesim::DeviceSim& sim) {
      if (!sim.violations().empty() || sim.payloadIn() != payload)
        state.SkipWithError("device saw faults");
    });
  }
}

// The other direction, as in a backup: the device sends the data packets
// (after the inventory request), the manager receives and acknowledges them.
void DevicePayload(benchmark::State& state) {
  const int packets = static_cast<int>(state.range(0));
  const bool paced = state.range(1) != 0;
  for (auto _ : state) {
    devicesim::PtyDevice device;
    device.SetPacing(paced);
    std::mt19937 rng(2);
    device.With([&](devicesim::DeviceSim& sim) {
      for (int i = 0; i < packets; ++i) {
        LinkPacketData p;
        p.type = kPtData;
        p.mark = static_cast<uint16_t>(i * 1024);
        p.data.resize(1024);
        for (auto& b : p.data) b = static_cast<uint8_t>(rng());
        sim.extraRecords.push_back(p);
      }
    });
    device.Start();
    platform::SteadyClock clock;
    TCOMM comm(PosixDeviceOpener(device.SlavePath()), clock);
    comm.Open();
    DeviceLink link(comm, clock);
    uint32_t counter = 0;
    link.SendDummyData();
    if (!link.WaitENQ() || !link.NegotiateCommParam(counter, 11) ||
        link.XmitPacketEx(kPtInventory, counter, false, true, nullptr, 0, 0, 0) != kXmitAck) {
      state.SkipWithError("no connection");
      return;
    }
    std::vector<uint8_t> buffer(kMaxPacketData);
    RecvInfo info;
    if (!link.RecvPacketEx(false, buffer.data(), buffer.size(), &info)) {  // system information
      state.SkipWithError("no inventory");
      return;
    }
    size_t payload = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < packets; ++i) {
      if (!link.RecvPacketEx(false, buffer.data(), buffer.size(), &info) || info.length != 1024) {
        state.SkipWithError("packet lost");
        return;
      }
      payload += info.length;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    state.counters["payload_Bps"] = payload / seconds;
    state.counters["efficiency_pct"] = payload / seconds / (115200 / 10.0) * 100;
    device.Stop();
  }
}

BENCHMARK(DevicePayload)
    ->Args({128, 1})
    ->Args({128, 0})
    ->ArgNames({"packets", "paced"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(LinkPayload)
    ->Args({1, 128})
    ->Args({0, 512})
    ->ArgNames({"paced", "packets"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
