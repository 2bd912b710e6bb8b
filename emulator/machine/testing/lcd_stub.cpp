// The LCD plug-in as the port model sees it without one: no port of its
// own, reads of FF, and the mouse where machinestub::Mouse puts it.
#include "machine_stubs.h"
#include "plugins/include/plugin_abi.h"

namespace machinestub {
MouseState Mouse;
}  // namespace machinestub

void viewSetIOPortEx(uint32_t, uint32_t, int32_t) {}
int32_t viewIsUseIO(uint32_t) {
  return 0;
}
uint32_t viewReadIOPortEx(uint32_t, int32_t) {
  return 0xFF;
}
void viewGetMouseStatus(int32_t* button, int32_t* x, int32_t* y) {
  *button = machinestub::Mouse.button;
  *x = machinestub::Mouse.x;
  *y = machinestub::Mouse.y;
}
