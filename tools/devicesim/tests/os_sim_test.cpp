// The device's OS side as a checker: a PC end written by hand uploads the
// loader with the right escapes, with the link's fuller set, without any,
// or with another body, and sends phase-2 frames out of number; the device
// answers as the protocol says and names each broken rule.
#include "appmgr/link/frame.h"
#include "appmgr/os/trans.h"
#include "tools/devicesim/devicesim.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace appmgr;
using namespace devicesim;
using Bytes = std::vector<uint8_t>;

namespace {

struct OsRig {
  platform::FakeClock clock{5000};
  platform::LoopbackPair pair{clock};
  LoopbackSimLine line{pair, 1};
  DeviceSim sim{line};
  std::unique_ptr<platform::SerialDevice> pc = pair.MakeEnd(0);

  OsRig() {
    sim.osMode = true;
    pc->Open();
    SetSpeed(19200);
    pc->SetDtr(true);
  }
  void SetSpeed(uint32_t bps) {
    platform::LineSettings s = pc->Current();
    s.speed = bps;
    pc->Apply(s);
  }
  // What the device sends within `ms` of device time.
  Bytes Heard(uint32_t ms = 100) {
    Bytes got;
    for (uint32_t t = 0; t < ms; t += 10) {
      clock.Advance(10);
      sim.Step(clock.TickCount());
      uint8_t b[256];
      for (long n; (n = pc->Read(b, sizeof b)) > 0;) got.insert(got.end(), b, b + n);
    }
    return got;
  }
  void Send(const Bytes& b) { pc->Write(b.data(), b.size()); }
  std::string Violations() {
    std::string all;
    for (const std::string& v : sim.violations()) all += v + "\n";
    return all;
  }
};

TEST(OsSim, LoaderUploadRules) {
  const Bytes loader(TransResource().begin(), TransResource().end());
  Bytes other = loader;
  other[200] ^= 1;
  struct Case {
    const char* name;
    const EscapeSet* escapes;  // nullptr: nothing escaped
    const Bytes* body;
    Bytes headerAnswer, bodyAnswer;
    const char* violation;  // "" for none
  } cases[] = {
      {"as the update sends it", &kLoaderEscapes, &loader, {kAck}, {kAck}, ""},
      {"ACK and NAK escaped", &kLinkEscapes, &loader, {kAck}, {kAck}, "ACK or NAK escaped"},
      {"nothing escaped", nullptr, &loader, {kAck}, {}, "went unescaped"},
      {"another loader", &kLoaderEscapes, &other, {kAck}, {kNak}, "unlike the one expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OsRig r;
    EXPECT_EQ(r.Heard(), (Bytes{kEnq, kEnq, kEnq, kEnq, kEnq, kEnq, kStx}));
    r.Send({kAck});
    auto upload = [&](size_t from, size_t to) {
      Bytes wire;
      if (c.escapes)
        AppendEscaped(wire, c.body->data() + from, to - from, *c.escapes);
      else
        wire.assign(c.body->begin() + from, c.body->begin() + to);
      r.Send(wire);
      return r.Heard();
    };
    EXPECT_EQ(upload(0, 128), c.headerAnswer);
    const Bytes bodyAnswer = upload(128, c.body->size());
    // Unescaped, a raw DLE in the body swallows the byte after it: the
    // body comes up short and the device waits on.
    // After a NAK the boot ROM announces itself again.
    EXPECT_EQ(Bytes(bodyAnswer.begin(),
                    bodyAnswer.begin() + std::min(bodyAnswer.size(), c.bodyAnswer.size())),
              c.bodyAnswer);
    EXPECT_EQ(bodyAnswer.size() > c.bodyAnswer.size(), c.bodyAnswer == Bytes{kNak});
    if (bodyAnswer == Bytes{kAck}) {
      r.Send({kAck});
      EXPECT_EQ(r.Heard(), Bytes{kAck});
      EXPECT_EQ(r.sim.Os().phase(), OsPhase::kLoader);
      EXPECT_EQ(r.sim.Os().speed(), 115200u);
    }
    const std::string v = r.Violations();
    if (*c.violation)
      EXPECT_NE(v.find(c.violation), std::string::npos) << v;
    else
      EXPECT_EQ(v, "");
  }
}

TEST(OsSim, PhaseTwoFramesAreNumberedAndFormed) {
  OsRig r;
  // Straight to the loader: a good upload first.
  const Bytes loader(TransResource().begin(), TransResource().end());
  ASSERT_EQ(r.Heard().size(), 7u);
  r.Send({kAck});
  Bytes wire;
  AppendEscaped(wire, loader.data(), loader.size(), kLoaderEscapes);
  r.Send(wire);
  ASSERT_EQ(r.Heard(), (Bytes{kAck, kAck}));
  r.Send({kAck});
  ASSERT_EQ(r.Heard(), Bytes{kAck});
  r.SetSpeed(115200);
  r.Send(Bytes(10, kDle));
  r.Send({kAck});
  ASSERT_EQ(r.Heard(), Bytes{kDle});
  const Bytes zeros(1024, 0);
  r.Send(BuildFrame(kPtSync, 0, kMarkSync, zeros.data(), zeros.size()));
  EXPECT_EQ(r.Heard(), Bytes{kAck});
  // Sequence 5 after 0; then a sync with the wrong mark.
  r.Send(BuildFrame(kPtSync, 5, 0x1234, zeros.data(), zeros.size()));
  EXPECT_EQ(r.Heard(), Bytes{kAck});
  // A sector before the boot information was accepted.
  const uint8_t where[4] = {0x00, 0x00, 0x03, 0x01};
  r.Send(BuildFrame(kPtBlockhead, 6, kMarkBlockhead, where, 4));
  EXPECT_EQ(r.Heard(), Bytes{kAck});
  const std::string v = r.Violations();
  for (const char* rule : {"frame 5 after 0", "mark 1234", "a sector before the go-ahead"})
    EXPECT_NE(v.find(rule), std::string::npos) << rule << "\n" << v;
}

}  // namespace
