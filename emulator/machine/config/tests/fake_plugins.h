// A recording stand-in for the LCD and key plug-ins: every call the
// configuration makes is logged by name, and the VRAM area and the start's
// answer are set by the test.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fakeplug {

extern std::vector<std::string> Calls;
extern int32_t InitResult;            // viewInitPlugin's answer
extern int32_t VramStart, VramCount;  // viewGetVRAMArea
extern int32_t UseMem;                // viewIsUseMem's answer
extern void (*OnUseMem)();            // run by viewIsUseMem first (null: nothing)
extern int32_t InitWidth, InitHeight, InitZoom;
void Reset();

}  // namespace fakeplug
