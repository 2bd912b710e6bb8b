/*
 * Stands in for the plug-ins by giving their entry points bodies that append their own name to one
 * shared log and answer from namespace variables. A test sets those variables, runs the
 * configuration code and reads the log in call order. Reset clears the log and restores the
 * answers, so it has to run before each test. keyGetPluginWindow returns 0 and leaves no log
 * entry.
 */
#include "fake_plugins.h"

#include "memory/memmgr.h"
#include "plugins/include/plugin_abi.h"

namespace fakeplug {
std::vector<std::string> Calls;
int32_t InitResult = 1;
int32_t VramStart = -2, VramCount = 0;
int32_t UseMem = 0;
void (*OnUseMem)() = nullptr;
int32_t InitWidth, InitHeight, InitZoom;
void Reset() {
  Calls.clear();
  InitResult = 1;
  VramStart = -2;
  VramCount = 0;
  UseMem = 0;
  OnUseMem = nullptr;
  InitWidth = InitHeight = InitZoom = 0;
}
}  // namespace fakeplug

using namespace fakeplug;

int32_t viewInitPlugin(const ViewInitParams* p) {
  Calls.push_back("viewInitPlugin");
  InitWidth = p->width;
  InitHeight = p->height;
  InitZoom = p->zoom;
  return InitResult;
}
void viewClosePlugin() {
  Calls.push_back("viewClosePlugin");
}
void viewSetDisplaySize(int32_t, int32_t, int32_t, int32_t) {
  Calls.push_back("viewSetDisplaySize");
}
int32_t viewSetHardKey(int32_t, int32_t, const char*) {
  Calls.push_back("viewSetHardKey");
  return 1;
}
void viewDispON(int32_t) {
  Calls.push_back("viewDispON");
}
int32_t viewIsUseMem(uint32_t, int32_t) {
  Calls.push_back("viewIsUseMem");
  // The hook runs before UseMem is read, so a hook that sets UseMem decides the answer of this
  // same call.
  if (OnUseMem) OnUseMem();
  return UseMem;
}
uint32_t viewReadMemPortEx(uint32_t, uint32_t, int32_t) {
  Calls.push_back("viewReadMemPortEx");
  return 0x1234;
}
void viewSetMemPortEx(uint32_t, uint32_t, uint32_t, int32_t) {
  Calls.push_back("viewSetMemPortEx");
}
void viewWriteVram(uint32_t, uint32_t) {
  Calls.push_back("viewWriteVram");
}
void viewGetVRAMArea(int32_t* start, int32_t* size) {
  *start = VramStart;
  *size = VramCount;
}
PlgWindow keyGetPluginWindow() {
  return 0;
}
