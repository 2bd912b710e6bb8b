// The simulated device's OS side fed whatever a PC might send: the loader
// upload's escaped blocks, phase 2's unescaped frames (the link's decoder),
// single control bytes, in any order. The device never reads outside its
// buffers, whatever phase it reaches.
#include "appmgr/link/frame.h"
#include "tools/devicesim/osside.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// A line that delivers the input in pieces and swallows the answers; its
// first byte picks the rate the PC seems to be at.
struct FuzzLine : devicesim::SimLine {
  const uint8_t* data = nullptr;
  size_t size = 0, at = 0;
  uint32_t speed = 19200;
  size_t Read(uint8_t* buffer, size_t max) override {
    const size_t n = std::min({max, size - at, size_t{97}});
    std::copy_n(data + at, n, buffer);
    at += n;
    return n;
  }
  void Write(const uint8_t*, size_t) override {}
  uint32_t PeerSpeed() override { return speed; }
  bool PeerPresent() override { return true; }
  void SetSpeed(uint32_t bps) override { speed = bps; }
  void HangUp() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  appmgr::FrameDecoder reader(appmgr::kMaxDataRun);
  for (size_t i = 0; i < size; ++i)
    if (reader.FeedRaw(data[i]) == appmgr::FrameDecoder::Result::kPacket &&
        reader.packet().data.size() > appmgr::kMaxDataRun)
      __builtin_trap();
  FuzzLine line;
  line.data = data;
  line.size = size;
  devicesim::OsSide os(line);
  for (uint32_t now = 0; line.at < line.size; now += 30) os.Step(now);
  if (os.Flash().size() != 0x200000) __builtin_trap();
  return 0;
}
