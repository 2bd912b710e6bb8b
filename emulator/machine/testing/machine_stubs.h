// The parties of the machine that a test or benchmark of one piece leaves
// out, as stand-ins that do nothing: the memory manager's life and port
// hooks, the flash chips and the LCD plug-in's port and mouse exports. Each
// group sits in an object of its own, so a program that defines one group
// itself (a recording fixture, a flat memory) takes the others only.
#pragma once
#include <cstdint>

namespace machinestub {

// What the LCD plug-in's viewGetMouseStatus answers: outside its window
// (-1 everywhere) until a test moves it.
struct MouseState {
  int32_t button = -1, x = -1, y = -1;
};
extern MouseState Mouse;

}  // namespace machinestub
