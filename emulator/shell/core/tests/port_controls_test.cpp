// The interrupt buttons' latch machine and the I/O menu's port commands,
// against a recording request line and a recording port model.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/interrupt_buttons.h"
#include "core/port_commands.h"

namespace {

using Mouse = InterruptButtons::Mouse;

// Button places in the tool bar.
constexpr int kNmi = 0, kInt0 = 1, kInt1 = 2, kSw = 6;

struct Step {
  enum Kind { kLeftClick, kRightClick, kStop } kind;
  int button;
  std::vector<std::string> lines;  // the request-line calls of the step
  int32_t latched;                 // LatchedInterruptTag after it
  std::vector<int> down;           // the buttons shown down after it
};

// Every sequence gets its own InterruptButtons with no latch, but the steps inside one build on
// each other. Reordering them changes what is tested: the ignored left clicks mean something only
// after the right click that latched kInt0.
TEST(InterruptButtons, LatchSequences) {
  struct Sequence {
    const char* what;
    std::vector<Step> steps;
  };
  const Sequence sequences[] = {
      {"a momentary press holds the line only while held",
       {{Step::kLeftClick, kNmi, {"1,1", "0,0"}, -1, {}}}},
      {"right click latches, left clicks elsewhere are ignored, right click again releases",
       {{Step::kRightClick, kInt0, {"2,1"}, 2, {kInt0}},
        {Step::kLeftClick, kNmi, {}, 2, {kInt0}},
        {Step::kLeftClick, kInt0, {}, 2, {kInt0}},
        {Step::kStop, 0, {}, 2, {kInt0}},
        {Step::kRightClick, kInt0, {"0,0"}, -1, {}}}},
      {"a second latch is refused",
       {{Step::kRightClick, kInt1, {"3,1"}, 3, {kInt1}}, {Step::kRightClick, kSw, {}, 3, {kInt1}}}},
      {"a stop with no latch puts every button up and every line down",
       {{Step::kStop, 0, std::vector<std::string>(7, "0,0"), -1, {}}}},
  };
  for (const Sequence& s : sequences) {
    std::vector<std::string> calls;
    // The machine has to write through this constructor argument, since the test reads the
    // variable itself after each step. -1 stands for no latch; otherwise it is the line number, 2
    // for kInt0.
    int32_t latched = -1;
    InterruptButtons buttons(
        [&](int line, uint8_t pressed) {
          calls.push_back(std::to_string(line) + "," + std::to_string(pressed));
        },
        latched);
    int n = 0;
    for (const Step& step : s.steps) {
      // Without clearing here, a step that expects {} would still see the calls of the step before
      // it.
      calls.clear();
      switch (step.kind) {
        case Step::kLeftClick:
          // The order is that of a real click, with the button's own toggle between press and
          // release. With kInt0 latched, a left click on kNmi toggles it down and one on kInt0
          // toggles it up; the machine must undo both, as down stays {kInt0}.
          buttons.MouseDown(step.button, Mouse::kLeft);
          buttons.SetDown(step.button, !buttons.Down(step.button));  // the button's own toggle
          buttons.MouseUp(step.button, Mouse::kLeft);
          buttons.Click(step.button);
          break;
        case Step::kRightClick:
          buttons.MouseDown(step.button, Mouse::kRight);
          buttons.MouseUp(step.button, Mouse::kRight);
          break;
        case Step::kStop: {
          std::vector<int> shown;
          buttons.ButtonRelease([&](int i) { shown.push_back(i); });
          // latched is read after the release, so the full list of buttons is demanded only when
          // no latch is held. A stop under a latch is judged by the checks below the switch: no
          // line calls, and the latched button still down.
          if (latched == -1) {
            EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5, 6})) << s.what;
          }
          break;
        }
      }
      EXPECT_EQ(calls, step.lines) << s.what << ", step " << n;
      EXPECT_EQ(latched, step.latched) << s.what << ", step " << n;
      std::vector<int> down;
      for (int i = 0; i < 7; ++i)
        if (buttons.Down(i)) down.push_back(i);
      EXPECT_EQ(down, step.down) << s.what << ", step " << n;
      ++n;
    }
  }
  // The tags follow the request lines, not the button order.
  EXPECT_EQ(kInterruptButtons[5].tag, 7);
  EXPECT_EQ(kInterruptButtons[6].tag, 6);
}

// Logs port calls in decimal, so a word write of 0x1234 to port 0x30 appears as "outw 48,4660".
// Writes are logged but not stored, so a later read still returns what the test put into values.
class RecordingPorts : public PortAccess {
 public:
  std::vector<std::string> calls;
  std::map<uint16_t, uint8_t> values;
  uint8_t latches[65536] = {};
  uint8_t ReadIOPort(uint16_t port) override {
    calls.push_back("in " + std::to_string(port));
    // operator[] inserts 0 for a port that was not set up, which is why reading 0x2330 reports
    // $0000.
    return values[port];
  }
  uint16_t ReadIOPortWord(uint16_t port) override {
    calls.push_back("inw " + std::to_string(port));
    // The low byte comes from the port itself and the high byte from the next one: 0xA5 at 0x30
    // and 0x5A at 0x31 give 0x5AA5. The cast wraps the address, so port 0xFFFF pairs with port 0.
    return static_cast<uint16_t>(values[port] | values[static_cast<uint16_t>(port + 1)] << 8);
  }
  void WriteIOPort(uint16_t port, uint8_t value) override {
    calls.push_back("out " + std::to_string(port) + "," + std::to_string(value));
  }
  void WriteIOPortWord(uint16_t port, uint16_t value) override {
    calls.push_back("outw " + std::to_string(port) + "," + std::to_string(value));
  }
  uint8_t& Latch(uint16_t port) override { return latches[port]; }
};

TEST(PortCommands, WritesAndReadsThroughThePortFunctions) {
  struct Case {
    const char* what;
    bool read, word;
    // Typed answers in the order they are asked for, port first and then the value of a write.
    // nullopt is a cancelled prompt.
    std::vector<std::optional<std::string>> entries;
    std::vector<std::string> calls;
    std::vector<std::string> boxes;
    int refreshes;
  };
  // Entries are hexadecimal while the log is decimal. "1234" written as a byte keeps 0x34, logged
  // as 52; "10030" is cut to 0x0030, logged as 48; "12330" is cut to 0x2330, logged as 9008. Only
  // a completed write refreshes the views.
  const Case cases[] = {
      {"write word", false, true, {"30", "1234"}, {"outw 48,4660"}, {}, 1},
      {"write byte keeps the low byte", false, false, {"30", "1234"}, {"out 48,52"}, {}, 1},
      {"a port above 16 bits is its low 16", false, false, {"10030", "7"}, {"out 48,7"}, {}, 1},
      {"cancelled value", false, false, {"30", std::nullopt}, {}, {}, 0},
      {"invalid port", false, true, {"zz"}, {}, {"Illegal Parameter"}, 0},
      {"read byte", true, false, {"30"}, {"in 48"}, {"Port $0030 Value = $00a5"}, 0},
      {"read word", true, true, {"30"}, {"inw 48"}, {"Port $0030 Value = $5aa5"}, 0},
      {"read names the port read",
       true,
       false,
       {"12330"},
       {"in 9008"},
       {"Port $2330 Value = $0000"},
       0},
  };
  for (const Case& c : cases) {
    ScriptedPrompts prompts;
    ScriptedAddressAsker asker(prompts, [](std::string_view, int32_t&) { return false; });
    for (const auto& e : c.entries) asker.Enter(e);
    RecordingPorts ports;
    ports.values[0x30] = 0xA5;
    ports.values[0x31] = 0x5A;
    int refreshes = 0;
    PortCommands commands{asker, ports, prompts, [&] { ++refreshes; }};
    if (c.read)
      commands.ExecReadIO(c.word);
    else
      commands.ExecWriteIO(c.word);
    EXPECT_EQ(ports.calls, c.calls) << c.what;
    EXPECT_EQ(prompts.texts(), c.boxes) << c.what;
    EXPECT_EQ(refreshes, c.refreshes) << c.what;
    // Stops the test before requests[0] is read from an empty list.
    ASSERT_FALSE(asker.requests.empty()) << c.what;
    EXPECT_EQ(asker.requests[0].caption, c.read ? "Read I/O Port" : "Write I/O Port") << c.what;
    EXPECT_EQ(asker.requests[0].prompt, "Input I/O Port Number") << c.what;
  }
}

}  // namespace
