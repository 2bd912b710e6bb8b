#include "io_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "memif.h"
#include "memory/flash29.h"
#include "plugins/include/plugin_abi.h"

namespace iotest {

uint8_t Memory[1u << 20];
std::vector<PartyCall> Calls;
int LcdPort = -1;
uint8_t LcdValue;
int MemPort = -1;
uint8_t MemValue;
int32_t MouseButton = -1, MouseX = -1, MouseY = -1;
int FlashResets;

namespace {
inline uint32_t Linear(uint16_t segment, uint16_t offset) {
  return ((uint32_t{segment} << 4) + offset) & 0xFFFFF;
}
uint8_t scratch[16];
}  // namespace

uint8_t Peek(uint16_t segment, uint16_t offset) { return Memory[Linear(segment, offset)]; }
uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(Peek(segment, offset) | (Peek(segment, static_cast<uint16_t>(offset + 1)) << 8));
}
void Poke(uint16_t segment, uint16_t offset, uint8_t value) { Memory[Linear(segment, offset)] = value; }
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  Poke(segment, offset, static_cast<uint8_t>(value));
  Poke(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}
void Load(uint16_t segment, uint16_t offset, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) Poke(segment, static_cast<uint16_t>(offset + i), bytes[i]);
}

void ResetAll() {
  std::memset(Memory, 0, sizeof Memory);
  ResetCpuState();
  ResetIoState();
  MachineSettings = HardwareSettings{};
  Calls.clear();
  LcdPort = MemPort = -1;
  LcdValue = MemValue = 0;
  MouseButton = MouseX = MouseY = -1;
  FlashResets = 0;
}

bool HaveTool(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path();
  std::string tmpl = (root / "iotest-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return {};
  return buf.data();
}

std::vector<uint8_t> Assemble(const std::string& source) {
  const std::filesystem::path dir = ScratchDir();
  if (dir.empty()) return {};
  const auto in = dir / "prog.asm";
  const auto out = dir / "prog.bin";
  {
    std::ofstream f(in);
    f << "bits 16\ncpu 186\n" << source << "\n";
  }
  const std::string cmd = "nasm -f bin -o '" + out.string() + "' '" + in.string() + "' 2>&1";
  std::vector<uint8_t> bytes;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream f(out, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), {});
  }
  std::filesystem::remove_all(dir);
  return bytes;
}

}  // namespace iotest

using namespace iotest;

// The memory interface over the flat memory.
uint8_t MemifReadByte(uint16_t offset, uint16_t segment) { return Peek(segment, offset); }
uint16_t MemifReadWord(uint16_t offset, uint16_t segment) { return PeekWord(segment, offset); }
void MemifWriteByte(uint16_t offset, uint16_t segment, uint8_t value) { Poke(segment, offset, value); }
void MemifWriteWord(uint16_t offset, uint16_t segment, uint16_t value) { PokeWord(segment, offset, value); }
uint8_t MemifDebugReadByte(uint16_t offset, uint16_t segment) { return Peek(segment, offset); }
uint16_t MemifDebugReadWord(uint16_t offset, uint16_t segment) { return PeekWord(segment, offset); }
void MemifDebugWriteByte(uint16_t offset, uint16_t segment, uint8_t value) { Poke(segment, offset, value); }
const uint8_t* MemifCodePointer(uint16_t segment, uint16_t offset) {
  for (unsigned i = 0; i < 10; ++i) scratch[i] = Peek(segment, static_cast<uint16_t>(offset + i));
  return scratch;
}
uint32_t MemifPhysicalAddress(uint16_t segment, uint16_t offset) { return Linear(segment, offset); }
bool MemifShutdown() { return true; }
void MemifReset() {}
bool MemifPortWrite(uint16_t port, uint8_t value) {
  Calls.push_back({'M', port, value});
  return port == MemPort;
}
bool MemifPortRead(uint16_t port, uint8_t* value) {
  Calls.push_back({'m', port, 0});
  if (port != MemPort) return false;
  *value = MemValue;
  return true;
}

void FlashResetAll() { ++FlashResets; }

// The LCD plug-in's port and mouse exports.
void viewSetIOPortEx(uint32_t port, uint32_t value, int32_t wordFlag) {
  Calls.push_back({'L', static_cast<uint16_t>(port), static_cast<uint8_t>(value)});
}
int32_t viewIsUseIO(uint32_t port) {
  Calls.push_back({'l', static_cast<uint16_t>(port), 0});
  return static_cast<int>(port) == LcdPort;
}
uint32_t viewReadIOPortEx(uint32_t, int32_t) { return LcdValue; }
void viewGetMouseStatus(int32_t* button, int32_t* x, int32_t* y) {
  *button = MouseButton;
  *x = MouseX;
  *y = MouseY;
}
