// The seven interrupt request buttons of the third tool bar, without the
// buttons: a left press holds its request line while the mouse button is
// down; a right click latches the button (and its line) until the next
// right click on it, with at most one button latched. The caller shows each
// button down or up as Down() says and asserts the lines through setLine.
#pragma once
#include <array>
#include <cstdint>
#include <functional>

// The buttons in tool-bar order with their hints and request lines.
struct InterruptButtonRow {
  const char* name;
  const char* hint;
  int tag;
};
inline constexpr std::array<InterruptButtonRow, 7> kInterruptButtons = {{
    {"NMIBtn", "NMI", 1},
    {"INT0Btn", "INT0", 2},
    {"INT1Btn", "INT1", 3},
    {"BLD1Btn", "BLD1", 4},
    {"BLD2Btn", "BLD2", 5},
    {"BLD3Btn", "BLD3", 7},
    {"SWBtn", "SW", 6},
}};

class InterruptButtons {
 public:
  enum class Mouse { kLeft, kRight, kMiddle };
  // setLine(line, pressed): (tag, 1) asserts a line, (0, 0) releases all.
  // latched: the main window's LatchedInterruptTag (-1 none).
  InterruptButtons(std::function<void(int line, uint8_t pressed)> setLine, int32_t& latched)
      : setLine_(std::move(setLine)), latched_(latched) {}

  // The button events in the order a speed button gives them: down and up
  // for every button, then the click after a left one. `index` is the
  // button's place in kInterruptButtons.
  void MouseDown(int index, Mouse button);
  void MouseUp(int index, Mouse button);
  void Click(int index);
  // After every stop message: with no button latched, each button in turn
  // goes up (shown at once through `shown`) and every line is released.
  void ButtonRelease(const std::function<void(int index)>& shown = {});

  bool Down(int index) const { return down_[index]; }
  void SetDown(int index, bool down) { down_[index] = down; }

 private:
  std::function<void(int, uint8_t)> setLine_;
  int32_t& latched_;
  std::array<bool, kInterruptButtons.size()> down_{};
};
