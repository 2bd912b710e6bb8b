// A machine that plays a script of (status, CS, IP, halt) results, one per
// instruction, and a debugger whose break tables and source lines are sets
// of linear addresses. For tests of the loop's ordering rules.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "core/run_control.h"

// CS:IP is where the machine stands after the instruction, not where it was fetched, and it is
// taken over even when the status is an error.
struct ScriptStep {
  uint16_t status;
  uint16_t cs, ip;
  uint8_t halt = 0;
};

// Holds only values, so assigning a fresh one clears the script, the position and the counters and
// puts CS:IP back to 1000:0100.
struct ScriptedMachine {
  uint16_t cs = 0x1000, ip = 0x0100;
  uint8_t halt = 0;
  std::vector<ScriptStep> script;
  // Index of the next step to play. It is not rewound when a new script is assigned, so a second
  // script needs a fresh machine.
  size_t next = 0;
  // Generated continuation once the script is used up: 0 more instructions
  // that each move IP by 2, then status 2.
  uint32_t extra = 0;
  std::vector<bool> codeWasNull;  // per Execute: was the code pointer dropped
  int ticks = 0, setupTiming = 0, clearKeysAndWake = 0, wakeFromHalt = 0, resets = 0;
  // linear address -> (disassembly line, length)
  std::map<uint32_t, std::pair<std::string, int>> lines;
  // Stands for the code at any address. Execute looks only at whether the pointer is null, so the
  // contents play no part in a run.
  uint8_t codeBytes[16] = {};

  // Plays the script first, then the generated instructions, then returns 2 on every further call,
  // so a run ends even when no stop condition fires. The null check is recorded before anything
  // else, which makes the length of codeWasNull the number of calls.
  uint16_t Execute(const uint8_t* code) {
    codeWasNull.push_back(code == nullptr);
    if (next < script.size()) {
      const ScriptStep& s = script[next++];
      cs = s.cs;
      ip = s.ip;
      halt = s.halt;
      return s.status;
    }
    if (extra == 0) return 2;
    --extra;
    // The cast wraps IP inside the segment, FFFE to 0000; CS stays as the last step left it.
    ip = static_cast<uint16_t>(ip + 2);
    return 0;
  }
  size_t Executes() const { return codeWasNull.size(); }
  void Tick() { ++ticks; }
  uint16_t CS() const { return cs; }
  uint16_t IP() const { return ip; }
  uint8_t Halt() const { return halt; }
  const uint8_t* CodePointer(uint16_t, uint16_t) { return codeBytes; }
  // Wraps at 1 MB, unlike LinearAddress: FFFF:0010 gives 100000 there and 0 here.
  uint32_t PhysicalAddress(uint16_t s, uint16_t o) { return LinearAddress(s, o) & 0xFFFFF; }
  void SetupTiming() { ++setupTiming; }
  // Ends a halt just as WakeFromHalt does; the separate counters tell a test which of the two was
  // called.
  void ClearKeysAndWake() {
    ++clearKeysAndWake;
    halt = 0;
  }
  void WakeFromHalt() {
    ++wakeFromHalt;
    halt = 0;
  }
  // The caller's buffer must hold 64 bytes. Lines are found by linear address, so any segment and
  // offset pair for the same byte finds the same line; an unlisted address reads as a one-byte
  // NOP.
  int Unasm(char* text, uint16_t segment, uint16_t offset) {
    auto it = lines.find(LinearAddress(segment, offset));
    if (it == lines.end()) {
      std::snprintf(text, 64, "NOP");
      return 1;
    }
    std::snprintf(text, 64, "%s", it->second.first.c_str());
    return it->second.second;
  }
  // Puts CS:IP at FFFF:0000, where an 8086 starts after reset, and leaves the script and the halt
  // state alone.
  bool ResetMachine() {
    ++resets;
    cs = 0xFFFF;
    ip = 0;
    return true;
  }
};

struct ScriptedDebugger {
  struct Entry {
    uint32_t Physical;
  };
  // Must be set before a memory-break check, because Here reads CS:IP through it.
  const ScriptedMachine* machine = nullptr;
  std::set<uint32_t> programBreaks, writeBreaks, readBreaks, codeArea, lineStarts;
  std::map<uint32_t, BreakRowInfo> rows;
  std::optional<std::string> operand;
  Entry entry{0x00012345};
  // Source lines: line index -> linear address, in one file.
  std::map<int, uint32_t> lineAddress;
  // Further ranges of those lines: linear address -> line index.
  std::map<uint32_t, int> moreRanges;
  int checks = 0;

  uint32_t Here() const { return LinearAddress(machine->cs, machine->ip); }
  // Returns 0 for a hit and -1 for none, so the result cannot be used as a bool. The call is
  // counted either way.
  int CheckProgramBreak(uint16_t cs, uint16_t ip) {
    ++checks;
    return programBreaks.count(LinearAddress(cs, ip)) ? 0 : -1;
  }
  // Ignores the pointer argument and decides by the machine's present CS:IP, the address just
  // landed on. On a hit the caller gets a pointer to this object's own entry; on a miss its
  // pointer stays as it was.
  bool CheckMemoryWriteBreak(const uint8_t*, Entry** hit) {
    if (!writeBreaks.count(Here())) return false;
    *hit = &entry;
    return true;
  }
  bool CheckMemoryReadBreak(const uint8_t*, Entry** hit) {
    if (!readBreaks.count(Here())) return false;
    *hit = &entry;
    return true;
  }
  bool IsInCodeArea(uint16_t cs, uint16_t ip) const {
    return codeArea.count(LinearAddress(cs, ip)) != 0;
  }
  bool IsExistLineNumber(uint16_t cs, uint16_t ip) const {
    return lineStarts.count(LinearAddress(cs, ip)) != 0;
  }
  // Searches lineAddress in order of line index, so the lowest line wins when two share an
  // address, and only then moreRanges. On -1 the count and the source are left untouched.
  int GetLineNumber(uint16_t cs, uint16_t ip, int& count, std::string& source) const {
    for (const auto& [line, address] : lineAddress) {
      if (address == LinearAddress(cs, ip)) {
        count = 1;
        source = "main.c";
        return line;
      }
    }
    auto it = moreRanges.find(LinearAddress(cs, ip));
    if (it == moreRanges.end()) return -1;
    count = 1;
    source = "main.c";
    return it->second;
  }
  bool GetAddress(const std::string&, int line, uint16_t& offset, uint16_t& segment) const {
    auto it = lineAddress.find(line);
    if (it == lineAddress.end()) return false;
    // Rebuilds a segment on a 64 KB boundary: linear 10104 gives segment 1000 and offset 0104. An
    // address first written with another segment comes back in this form.
    segment = static_cast<uint16_t>((it->second >> 4) & 0xF000);
    offset = static_cast<uint16_t>(it->second - segment * 16u);
    return true;
  }
  // Rows are kept apart from programBreaks, so a test can have a break fire with no row to
  // describe it.
  std::optional<BreakRowInfo> FindItem(uint16_t cs, uint16_t ip) const {
    auto it = rows.find(LinearAddress(cs, ip));
    if (it == rows.end()) return std::nullopt;
    return it->second;
  }
  uint32_t EntryPhysical(const Entry* e) const { return e->Physical; }
  bool PeekMemoryOperand(uint16_t, uint16_t, std::string& text) const {
    if (!operand) return false;
    text = *operand;
    return true;
  }
};

struct RecordingTraceLog {
  std::vector<uint32_t> lines;  // linear CS:IP per line
  // The halt argument is dropped; only the order and the addresses are recorded.
  void WriteTraceLine(uint16_t cs, uint16_t ip, uint8_t) { lines.push_back(LinearAddress(cs, ip)); }
};

// Pumps are counted; a script may set AbortRequested at the k-th pump.
struct RecordingView : RunView {
  // Pumps are numbered from 1, so abortAtPump = 0 never matches and means no abort.
  int pumps = 0, frames = 0, abortAtPump = 0;
  std::vector<std::string> calls;
  std::string panels[3];
  bool sourceActive = false, disableBrkDlg = false;
  std::function<void(int)> onPump;

  void Pump() override {
    ++pumps;
    if (pumps == abortAtPump) AbortRequested = 1;
    // Runs after the abort request is set, so the callback sees the flag and may change it.
    if (onPump) onPump(pumps);
  }
  void AnimateFrame() override { ++frames; }
  void DisableButtons() override { calls.push_back("DisableButtons"); }
  void EnableButtons() override {
    // Notes whether IsRunning was still set at the moment of the call, which lets a test check the
    // order of the two.
    calls.push_back(IsRunning ? "EnableButtons(running)" : "EnableButtons");
  }
  // There are three panels, so the index must be 0 to 2.
  void SetPanelText(int panel, const std::string& text) override { panels[panel] = text; }
  void RememberFocus() override { calls.push_back("RememberFocus"); }
  void RestoreFocus() override { calls.push_back("RestoreFocus"); }
  void UpdateChangedValue() override { calls.push_back("UpdateChangedValue"); }
  void OptimizeViews() override { calls.push_back("OptimizeViews"); }
  void RefreshAllWindows() override { calls.push_back("RefreshAllWindows"); }
  void RepaintAllWindows() override { calls.push_back("RepaintAllWindows"); }
  bool SourceWindowActive() override { return sourceActive; }
  void ButtonRelease() override { calls.push_back("ButtonRelease"); }
  bool DisableBrkDlg() override { return disableBrkDlg; }
  void AfterReset() override { calls.push_back("AfterReset"); }
};
