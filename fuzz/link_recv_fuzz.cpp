// Arbitrary bytes from the device's side of the link. The first byte picks
// the receive buffer's size; the rest goes on the line.
//  - The frame decoder: every frame it accepts with a good CRC, built again,
//    decodes to the same fields.
//  - The manager's receive path (over the in-process pair, in virtual time):
//    it never writes past the buffer and never reports more than it holds.
#include "appmgr/link/link.h"
#include "platform/serial/loopback.h"

#include <cstdlib>
#include <vector>

using namespace appmgr;

namespace {

void CheckDecoder(const uint8_t* data, size_t size) {
  FrameDecoder d;
  for (size_t i = 0; i < size; ++i) {
    if (d.Feed(data[i]) != FrameDecoder::Result::kPacket || !d.packet().crcOk) continue;
    const LinkPacketData p = d.packet();
    std::vector<uint8_t> wire =
        EscapeFrame(BuildFrame(p.type, p.sequence, p.mark, p.data.data(), p.data.size()));
    FrameDecoder again;
    FrameDecoder::Result last = FrameDecoder::Result::kOutside;
    for (uint8_t b : wire) last = again.Feed(b);
    const LinkPacketData& q = again.packet();
    if (last != FrameDecoder::Result::kPacket || !q.crcOk || q.unescapedControl ||
        q.type != p.type || q.sequence != p.sequence || q.mark != p.mark || q.data != p.data)
      std::abort();
  }
}

void CheckReceiver(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const size_t capacity = size_t{data[0]} * 17;
  platform::FakeClock clock;
  platform::LoopbackPair pair(clock);
  auto peer = pair.MakeEnd(1);
  peer->Open();
  TCOMM comm([&](int) { return pair.MakeEnd(0); }, clock);
  comm.Open();
  DeviceLink link(comm, clock);
  // The far end's bytes arrive in pieces while the manager waits.
  size_t pos = 1;
  int idle = 0;
  link.SetPump([&] {
    if (pos < size) {
      size_t n = std::min<size_t>(size - pos, 1 + data[pos] % 64);
      peer->Write(data + pos, n);
      pos += n;
    } else if (++idle > 200) {
      // Nothing more will come: end the waits as the Abort command would,
      // instead of polling out the 30 s limits.
      link.aborted = true;
    }
    uint8_t sink[256];
    while (peer->Read(sink, sizeof sink) > 0) {
    }
  });
  std::vector<uint8_t> buffer(capacity + 16, 0xA5);
  for (int packets = 0; packets < 64; ++packets) {
    RecvInfo info;
    if (!link.RecvPacketEx(packets & 1, buffer.data(), capacity, &info)) break;
    if (info.length > capacity) std::abort();
  }
  for (size_t i = capacity; i < buffer.size(); ++i)
    if (buffer[i] != 0xA5) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckDecoder(data, size);
  CheckReceiver(data, size);
  return 0;
}
