// Memory-break prediction and the operand preview, judged by the processor
// core: each instruction (assembled by nasm) runs once in the core over the
// flat test memory, whose access log records every data byte read and
// written; breakpoints on those bytes and their neighbours must hit exactly
// on the recorded ones. The forms predicted otherwise on purpose are marked
// in the instruction list with their reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "breaks.h"
#include "cpu/cpu.h"
#include "cpu/flatmem_memory.h"
#include "cpu/tests/nasm_program.h"

namespace {

constexpr uint16_t kCodeSeg = 0xF000, kCodeBase = 0x0100;
constexpr int kSlot = 16;

enum Check : unsigned { kWrites = 1, kReads = 2, kBoth = 3 };
struct Form {
  const char* text;
  unsigned check;  // what the prediction must match; the rest is predicted otherwise
  const char* why = "";
};

// Every opcode of the two prediction tables, with the forms the core runs.
const Form kForms[] = {
    {"add [bx+si+5], al", kWrites, "read-modify-write: a write only"},
    {"or word [bp+di-3], cx", kWrites, "read-modify-write"},
    {"adc [si], bl", kWrites, "read-modify-write"},
    {"sbb [di+0x1234], dx", kWrites, "read-modify-write"},
    {"and [bp+0x10], ah", kWrites, "read-modify-write"},
    {"sub [0x2345], bp", kWrites, "read-modify-write"},
    {"xor [bx], cl", kWrites, "read-modify-write"},
    {"cmp [bx+di], dl", kBoth},
    {"cmp [bp+si+0x7f], sp", kBoth},
    {"add al, [bx+si]", kBoth},
    {"or cx, [bp]", kBoth},
    {"adc dl, es:[di+1]", kBoth},
    {"sbb si, ss:[bx+0x100]", kBoth},
    {"and bh, cs:[0x40]", kBoth},
    {"sub ax, ds:[bp+2]", kBoth},
    {"xor ch, [si-1]", kBoth},
    {"cmp di, [bx]", kBoth},
    {"test [bx+si], al", kBoth},
    {"test [bp+di], bx", kBoth},
    {"xchg [bx], al", kWrites, "read-modify-write"},
    {"xchg [bp+si], dx", kWrites, "read-modify-write"},
    {"mov [bx+si+3], al", kBoth},
    {"mov [bp-2], bx", kBoth},
    {"mov al, [si+0x33]", kBoth},
    {"mov bx, [bp+di]", kBoth},
    {"mov [di], es", kBoth},
    {"mov es, [bx+2]", kBoth},
    {"lea ax, [bx+si]", kBoth},
    {"pop word [bx+4]", kBoth},
    {"add byte [bx], 7", kWrites, "read-modify-write"},
    {"cmp byte [bx+si], 7", kBoth},
    {"sub word [bp+si+2], 0x1234", kWrites, "read-modify-write"},
    {"cmp word [si], 0x1234", kBoth},
    {"and word [di], byte -3", kWrites, "read-modify-write"},
    {"cmp word [bp], byte 3", kBoth},
    {"mov byte [bx+di], 0x55", kBoth},
    {"mov word [bp+1], 0x55aa", kBoth},
    {"rol byte [bx], 1", kWrites, "read-modify-write"},
    {"shr word [si], 1", kWrites, "read-modify-write"},
    {"rcl byte [di], cl", kWrites, "read-modify-write"},
    {"sar word [bp+si], cl", kWrites, "read-modify-write"},
    {"shl byte [bx+1], 3", kWrites, "read-modify-write"},
    {"ror word [bx+1], 5", kWrites, "read-modify-write"},
    {"test byte [bx], 0x0f", kBoth},
    {"not byte [bx]", kWrites, "read-modify-write"},
    {"neg word [bp+di]", kWrites, "read-modify-write"},
    {"mul byte [si]", kBoth},
    {"imul word [di+2]", kBoth},
    {"test word [bx], 0x0f0f", kBoth},
    {"inc byte [bx]", kWrites, "read-modify-write"},
    {"dec byte [bp]", kWrites, "read-modify-write"},
    {"inc word [si]", kWrites, "read-modify-write"},
    {"dec word [di]", kWrites, "read-modify-write"},
    {"call [bx]", kBoth},
    {"call far [bp+si]", kBoth},
    {"jmp [di]", kBoth},
    {"jmp far [bx]", kBoth},
    {"push word [bx+si]", kBoth},
    {"push es", kBoth},
    {"push cs", kBoth},
    {"push ss", kBoth},
    {"push ds", kBoth},
    {"push ax", kBoth},
    {"push sp", kBoth},
    {"push di", kBoth},
    {"push word 0x1234", kBoth},
    {"push byte -5", kBoth},
    {"pushf", kBoth},
    {"call $+0x20", kBoth},
    {"pusha", kBoth},
    {"popa", kWrites, "the prediction counts the saved SP word as read; the processor skips it"},
    {"call 0x1234:0x5678", kBoth},
    {"int3", kBoth},
    {"int 0x21", kBoth},
    {"into", kBoth, "OF is set for it: with OF clear the pushes are still predicted"},
    {"enter 8, 0", kBoth},
    {"enter 4, 1", kBoth},
    {"enter 2, 3", kBoth},
    {"leave", kBoth},
    {"mov [0x1234], al", kBoth},
    {"mov [es:0x1234], ax", kBoth},
    {"mov al, [0xfffe]", kBoth},
    {"mov ax, [ss:0xffff]", kBoth},
    {"insb", kBoth},
    {"rep insw", kBoth},
    {"outsb", kBoth},
    {"rep outsw", kBoth},
    {"movsb", kBoth},
    {"rep movsw", kBoth},
    {"db 0x26\nmovsb", kBoth},
    {"db 0xf3, 0x2e\nmovsb", kBoth},
    {"stosb", kBoth},
    {"rep stosw", kBoth},
    {"lodsb", kBoth},
    {"lodsw", kBoth},
    {"rep lodsb", kWrites, "the prediction reads one element, the core CX"},
    {"cmpsb", kBoth},
    {"repe cmpsb", kBoth},
    {"repne cmpsw", kBoth},
    {"db 0x36\ncmpsw", kBoth},
    {"scasb", kBoth},
    {"repe scasw", kBoth},
    {"repne scasb", kBoth},
    {"xlatb", kBoth},
    {"db 0x26\nxlatb", kBoth},
    {"pop es", kBoth},
    {"pop ss", kBoth},
    {"pop ds", kBoth},
    {"pop bx", kBoth},
    {"popf", kBoth},
    {"ret", kBoth},
    {"ret 4", kBoth},
    {"retf", kBoth},
    {"retf 2", kBoth},
    {"iret", kBoth},
    {"lds si, [bx]", kBoth},
    {"les di, [bp+2]", kBoth},
    {"bound ax, [bx]", kBoth},
    {"imul ax, [bx], 7", kBoth},
    {"imul cx, [bp+si], 300", kBoth},
    {"lock inc word [bx]", kWrites, "read-modify-write"},
    {"db 0x26, 0xf0\nmov [bx], al", kBoth},
    {"db 0x2e, 0x3e, 0x26\nmov [bp], al", kBoth},
    {"nop", kBoth},
    {"mov ax, bx", kBoth},
    {"add ax, 5", kBoth},
    {"in al, 0x40", kBoth},
    {"out 0x40, al", kBoth},
};

uint32_t Phys(uint16_t segment, uint16_t offset) {
  return flatmem::Linear(segment, offset);
}

class PredictTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!nasmprog::HaveTool("nasm")) return;
    std::string source = "cpu 186\norg 0x100\n";
    for (const Form& f : kForms) source += std::string(f.text) + "\nalign 16, db 0x90\n";
    code_ = nasmprog::Assemble(source, "predicttest");
  }
  void SetUp() override {
    if (code_.empty()) GTEST_SKIP() << "nasm not available";
    flatmem::ResetMemory();
    ResetCpuState();
    ClearBreakTables();
    std::mt19937 rng(1234);
    for (uint32_t i = 0; i < flatmem::kSize; ++i) flatmem::Memory[i] = static_cast<uint8_t>(rng());
    // A few equal bytes so that the compare walks end early at times.
    for (uint32_t i = 0; i < flatmem::kSize; i += 3) flatmem::Memory[i] = 0x41;
    flatmem::Load(kCodeSeg, kCodeBase, code_.data(), code_.size());
    pristine_.assign(flatmem::Memory, flatmem::Memory + flatmem::kSize);
  }

  void RandomRegisters(std::mt19937& rng) {
    auto& r = CpuRegisters;
    for (unsigned i = kRAX; i <= kRDI; ++i) r[i] = static_cast<uint16_t>(rng());
    r[kRCX] = static_cast<uint16_t>(rng() % 6);
    r[kRES] = static_cast<uint16_t>(0x1000 + rng() % 0xC000);
    r[kRSS] = static_cast<uint16_t>(0x1000 + rng() % 0xC000);
    r[kRDS] = static_cast<uint16_t>(0x1000 + rng() % 0xC000);
    r[kRCS] = kCodeSeg;
    r[kRFLAGS] = static_cast<uint16_t>((rng() & (kFDF | kFCF | kFZF)) | kFOF);
    if (rng() % 4 == 0) r[kRSP] = static_cast<uint16_t>(rng() % 8);  // wrap below 0
  }

  // Runs the instruction once in the core: the physical byte addresses written and read.
  void Record(std::set<uint32_t>& writes, std::set<uint32_t>& reads) {
    const auto saved = CpuRegisters;
    flatmem::SetLogging(true);
    ExecuteInstruction(nullptr);
    flatmem::SetLogging(false);
    for (size_t i = 0; i < flatmem::LogSize(); ++i) {
      const flatmem::Access& a = flatmem::LogAt(i);
      const bool word = a.kind == 'R' || a.kind == 'W';
      auto& set = a.kind == 'w' || a.kind == 'W' ? writes : reads;
      set.insert(Phys(a.segment, a.offset));
      if (word) set.insert(Phys(a.segment, static_cast<uint16_t>(a.offset + 1)));
    }
    flatmem::ResetMemory();  // clears the log; memory comes back from the copy
    std::memcpy(flatmem::Memory, pristine_.data(), flatmem::kSize);
    CpuRegisters = saved;
    CpuStatus = 0;
    PrefixState = CpuPrefixState{};
  }

  // One armed entry at `physical` in the kind's table; whether the check hits.
  static bool HitsAt(int kind, uint32_t physical) {
    ClearBreakTables();
    TBreakPointList item;
    item.Enabled = 1;
    item.Kind = kind;
    item.Physical = physical;
    item.Segment = static_cast<uint16_t>(physical >> 16);
    item.Offset = static_cast<uint16_t>(physical);
    AddBreakEntry(&item);
    const uint8_t* code = MemifCodePointer(CpuRegisters[kRCS], CpuRegisters[kRIP]);
    BreakEntry* e = nullptr;
    const bool hit =
        kind == kBkMemWrite ? CheckMemoryWriteBreak(code, &e) : CheckMemoryReadBreak(code, &e);
    ClearBreakTables();
    return hit && e == &BreakTables[kind][0];
  }

  static std::vector<uint8_t> code_;
  std::vector<uint8_t> pristine_;
};
std::vector<uint8_t> PredictTest::code_;

TEST_F(PredictTest, PredictionsEqualTheCoresAccesses) {
  std::mt19937 rng(42);
  for (size_t n = 0; n < std::size(kForms); ++n) {
    const Form& form = kForms[n];
    for (int trial = 0; trial < 12; ++trial) {
      SCOPED_TRACE(std::string(form.text) + " trial " + std::to_string(trial));
      RandomRegisters(rng);
      CpuRegisters[kRIP] = static_cast<uint16_t>(kCodeBase + kSlot * n);
      std::set<uint32_t> writes, reads;
      Record(writes, reads);
      for (int kind : {kBkMemWrite, kBkMemRead}) {
        if (!(form.check & (kind == kBkMemWrite ? kWrites : kReads))) continue;
        const std::set<uint32_t>& want = kind == kBkMemWrite ? writes : reads;
        std::set<uint32_t> probes;
        for (uint32_t a : writes)
          for (uint32_t d : {0xFFFFFu, 0u, 1u}) probes.insert((a + d) & 0xFFFFF);
        for (uint32_t a : reads)
          for (uint32_t d : {0xFFFFFu, 0u, 1u}) probes.insert((a + d) & 0xFFFFF);
        probes.insert(static_cast<uint32_t>(rng()) & 0xFFFFF);
        for (uint32_t a : probes)
          EXPECT_EQ(HitsAt(kind, a), want.count(a) != 0)
              << (kind == kBkMemWrite ? "write" : "read") << " at " << std::hex << a;
      }
    }
  }
}

// The opcode filter in front of the predictors skips only what cannot hit:
// every first byte, with random operand bytes in register and memory
// ModR/M forms, armed in both tables on every byte the core touched; the
// filtered checks find what the predictors alone find.
TEST_F(PredictTest, OpcodeFilterChangesNoPrediction) {
  std::mt19937 rng(5);
  constexpr uint16_t kAt = 0x8000;  // past the assembled forms
  int hits = 0;
  for (int op = 0; op < 256; ++op) {
    for (int trial = 0; trial < 8; ++trial) {
      SCOPED_TRACE("opcode " + std::to_string(op) + " trial " + std::to_string(trial));
      uint8_t bytes[10];
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
      bytes[0] = static_cast<uint8_t>(op);
      if (trial % 2) bytes[1] |= 0xC0;  // register operand
      RandomRegisters(rng);
      CpuRegisters[kRIP] = kAt;
      flatmem::Load(kCodeSeg, kAt, bytes, sizeof bytes);
      std::set<uint32_t> writes, reads;
      Record(writes, reads);
      flatmem::Load(kCodeSeg, kAt, bytes, sizeof bytes);
      std::set<uint32_t> touched(writes);
      touched.insert(reads.begin(), reads.end());
      // First armed on every byte the core touched; then sixteen entries
      // per table spread over the segment windows, the vector table and the
      // rest of memory, now and then on a touched byte, so that most
      // windows hold entries the instruction misses.
      for (int pass = 0; pass < 2; ++pass) {
        std::deque<TBreakPointList> items;
        auto arm = [&items](int kind, uint32_t physical) {
          TBreakPointList& item = items.emplace_back();
          item.Enabled = 1;
          item.Kind = kind;
          item.Physical = physical & 0xFFFFF;
          AddBreakEntry(&item);
        };
        if (pass == 0) {
          for (uint32_t a : touched) {
            if (items.size() == 2 * kMaxBreakEntries) break;
            for (int kind : {kBkMemWrite, kBkMemRead}) arm(kind, a);
          }
        } else {
          const std::vector<uint32_t> near(touched.begin(), touched.end());
          for (int kind : {kBkMemWrite, kBkMemRead}) {
            for (int i = 0; i < kMaxBreakEntries; ++i) {
              const uint16_t offset = static_cast<uint16_t>(rng());
              switch (rng() % 8) {
                case 0:
                  if (!near.empty()) {
                    arm(kind, near[rng() % near.size()]);
                    break;
                  }
                  [[fallthrough]];
                case 1: arm(kind, Phys(CpuRegisters[kRES], offset)); break;
                case 2: arm(kind, Phys(CpuRegisters[kRSS], offset)); break;
                case 3: arm(kind, Phys(CpuRegisters[kRDS], offset)); break;
                case 4: arm(kind, Phys(kCodeSeg, offset)); break;
                case 5: arm(kind, offset & 0x3FF); break;
                default: arm(kind, static_cast<uint32_t>(rng())); break;
              }
            }
          }
        }
        const uint8_t* code = MemifCodePointer(kCodeSeg, kAt);
        BreakEntry *filtered = nullptr, *direct = nullptr;
        EXPECT_EQ(CheckMemoryWriteBreak(code, &filtered), PredictMemoryWrite(code, &direct))
            << "pass " << pass;
        EXPECT_EQ(filtered, direct);
        hits += direct != nullptr;
        filtered = direct = nullptr;
        EXPECT_EQ(CheckMemoryReadBreak(code, &filtered), PredictMemoryRead(code, &direct))
            << "pass " << pass;
        EXPECT_EQ(filtered, direct);
        hits += direct != nullptr;
        ClearBreakTables();
      }
    }
  }
  EXPECT_GT(hits, 500);
}

TEST_F(PredictTest, PreviewShowsAnOperandTheCoreTouches) {
  std::mt19937 rng(7);
  int previews = 0;
  for (size_t n = 0; n < std::size(kForms); ++n) {
    const Form& form = kForms[n];
    for (int trial = 0; trial < 6; ++trial) {
      SCOPED_TRACE(std::string(form.text) + " trial " + std::to_string(trial));
      RandomRegisters(rng);
      CpuRegisters[kRIP] = static_cast<uint16_t>(kCodeBase + kSlot * n);
      std::string text;
      const bool shown = PeekMemoryOperand(CpuRegisters[kRIP], CpuRegisters[kRCS], text);
      std::set<uint32_t> writes, reads;
      Record(writes, reads);
      if (!shown) continue;
      ++previews;
      // "[F000:0110] DS:1234=..": the segment register named, its offset.
      ASSERT_GE(text.size(), 20u) << text;
      const std::string name = text.substr(12, 2);
      const uint16_t offset = static_cast<uint16_t>(std::stoul(text.substr(15, 4), nullptr, 16));
      const unsigned sreg = name == "ES" ? kRES : name == "CS" ? kRCS : name == "SS" ? kRSS : kRDS;
      const uint32_t at = Phys(CpuRegisters[sreg], offset);
      if (std::string(form.text).starts_with("lea")) continue;  // computes, touches nothing
      EXPECT_TRUE(writes.count(at) || reads.count(at)) << text;
      // The value shown is what the bytes held before.
      const std::string value = text.substr(20);
      char expect[16];
      if (value.size() == 2)
        std::snprintf(expect, sizeof expect, "%02X", flatmem::Peek(CpuRegisters[sreg], offset));
      else if (value.size() == 4)
        std::snprintf(expect, sizeof expect, "%04X", flatmem::PeekWord(CpuRegisters[sreg], offset));
      else
        std::snprintf(expect, sizeof expect, "%04X:%04X",
                      flatmem::PeekWord(CpuRegisters[sreg], static_cast<uint16_t>(offset + 2)),
                      flatmem::PeekWord(CpuRegisters[sreg], offset));
      EXPECT_EQ(value, expect) << text;
    }
  }
  EXPECT_GT(previews, 300);
}

// The run loop's one look in front of the three checks (BreakMayStop)
// changes no stop: over every first byte with random operand bytes, and a
// table of placements around what the core touched and around CS:IP (the
// bytes themselves, block and page edges next to them, the word a byte
// access straddles, both ends of a segment, the stack either side of SP, a
// logical program entry by another segment:offset pair), the loop's stop
// (program, then write, then read) is the one the plain table walk and the
// predictors alone give.
TEST_F(PredictTest, LoopFilterChangesNoStop) {
  enum Stop { kNoStop, kProgramStop, kWriteStop, kReadStop };
  std::mt19937 rng(11);
  int stops = 0, filtered = 0;
  for (int op = 0; op < 256; ++op) {
    for (int trial = 0; trial < 6; ++trial) {
      SCOPED_TRACE("opcode " + std::to_string(op) + " trial " + std::to_string(trial));
      uint8_t bytes[10];
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
      bytes[0] = static_cast<uint8_t>(op);
      if (trial % 3 == 1) bytes[1] |= 0xC0;  // register operand
      // The code at a block's end, at a page's start, or in the middle.
      const uint16_t at = trial % 3 == 0 ? 0x7FF0 : trial % 3 == 1 ? 0x8000 : 0x8123;
      RandomRegisters(rng);
      if (trial == 4) {  // operands at the top of their segments
        CpuRegisters[kRBX] = CpuRegisters[kRSI] = CpuRegisters[kRDI] = CpuRegisters[kRBP] = 0xFFFF;
        CpuRegisters[kRSP] = static_cast<uint16_t>(rng() % 2);
      }
      CpuRegisters[kRIP] = at;
      flatmem::Load(kCodeSeg, at, bytes, sizeof bytes);
      std::set<uint32_t> writes, reads;
      Record(writes, reads);
      flatmem::Load(kCodeSeg, at, bytes, sizeof bytes);
      std::set<uint32_t> touched(writes);
      touched.insert(reads.begin(), reads.end());
      const auto& r = CpuRegisters;
      const uint32_t ip = Phys(kCodeSeg, at);
      // Each row: physical addresses for the memory tables; program entries
      // by segment:offset (logical) or physical.
      struct Row {
        std::vector<uint32_t> memory;
        std::vector<uint32_t> program;
        bool logicalProgram = false;
      };
      std::vector<Row> rows;
      Row touchedRow, edges, ends, stack, code, logical;
      for (uint32_t a : touched) {
        touchedRow.memory.push_back(a);
        for (uint32_t d : {1u, 15u, 16u, 17u, 0xFFFFFu, 0xFFFF1u, 0xFFFF0u, 0xFFFEFu})
          edges.memory.push_back((a + d) & 0xFFFFF);
        edges.memory.push_back((a | 0x3FFF) & 0xFFFFF);        // last byte of its page
        edges.memory.push_back(((a | 0x3FFF) + 1) & 0xFFFFF);  // first of the next
      }
      for (unsigned s = kRES; s <= kRDS; ++s) {
        ends.memory.push_back(Phys(r[s], 0x0000));
        ends.memory.push_back(Phys(r[s], 0xFFFF));
        ends.memory.push_back(Phys(r[s], 0x3FFF));
      }
      for (int d : {-17, -16, -15, -2, -1, 0, 1, 15, 16, 17})
        stack.memory.push_back(Phys(r[kRSS], static_cast<uint16_t>(r[kRSP] + d)));
      for (uint32_t d : {0u, 1u, 0xFFFFFu, 16u, 0xFFFF0u})
        code.program.push_back((ip + d) & 0xFFFFF);
      logical.program.push_back(ip);
      logical.logicalProgram = true;
      rows = {touchedRow, edges, ends, stack, code, logical};
      for (size_t row = 0; row < rows.size(); ++row) {
        SCOPED_TRACE("placement " + std::to_string(row));
        std::deque<TBreakPointList> items;
        std::vector<uint32_t> memory = rows[row].memory;
        std::shuffle(memory.begin(), memory.end(), rng);
        for (int kind : {kBkMemWrite, kBkMemRead}) {
          for (size_t i = 0; i < memory.size() && i < size_t{kMaxBreakEntries}; ++i) {
            TBreakPointList& item = items.emplace_back();
            item.Enabled = 1;
            item.Kind = kind;
            item.Physical = memory[i];
            AddBreakEntry(&item);
          }
        }
        for (uint32_t p : rows[row].program) {
          TBreakPointList& item = items.emplace_back();
          item.Enabled = 1;
          item.Kind = kBkProgram;
          item.Logical = rows[row].logicalProgram;
          // A logical entry by another pair for the same linear address.
          item.Segment = static_cast<uint16_t>(rows[row].logicalProgram ? kCodeSeg + 1 : p >> 4);
          item.Offset = static_cast<uint16_t>(rows[row].logicalProgram ? at - 16 : p & 15);
          item.Physical = p;
          AddBreakEntry(&item);
        }
        const uint8_t* code = MemifCodePointer(kCodeSeg, at);
        // The plain walk and predictors, and the loop's look in front of
        // the checks: the first stop in the loop's order and its entry.
        auto plain = [&](BreakEntry*& entry) {
          entry = nullptr;
          if (CheckProgramBreak(kCodeSeg, at) >= 0) return kProgramStop;
          if (PredictMemoryWrite(code, &entry)) return kWriteStop;
          if (PredictMemoryRead(code, &entry)) return kReadStop;
          return kNoStop;
        };
        auto loop = [&](BreakEntry*& entry) {
          entry = nullptr;
          if (!BreakMayStop(kCodeSeg, at, code)) return kNoStop;
          if (CheckProgramBreak(kCodeSeg, at) >= 0) return kProgramStop;
          if (CheckMemoryWriteBreak(code, &entry)) return kWriteStop;
          if (CheckMemoryReadBreak(code, &entry)) return kReadStop;
          return kNoStop;
        };
        BreakEntry *wantEntry, *gotEntry;
        const Stop want = plain(wantEntry);
        EXPECT_EQ(loop(gotEntry), want);
        EXPECT_EQ(gotEntry, wantEntry);
        stops += want != kNoStop;
        filtered += !BreakMayStop(kCodeSeg, at, code);
        // Looked at again with other offset registers and SP, the segments
        // as they were; then with one data segment moved as well (by a
        // block, a page, or to the segment of another register), the tables
        // unchanged, so that the windows are worked out again for it alone.
        for (int again = 0; again < 4; ++again) {
          const auto saved = CpuRegisters;
          for (unsigned i : {kRBX, kRBP, kRSI, kRDI, kRSP})
            if (rng() % 2) CpuRegisters[i] = static_cast<uint16_t>(saved[i] + rng() % 64 - 32);
          if (again >= 2) {
            constexpr unsigned kData[] = {kRES, kRSS, kRDS};
            const unsigned s = kData[rng() % 3];
            const uint16_t moves[] = {1, 0x400, static_cast<uint16_t>(0x10000 - 0x400),
                                      static_cast<uint16_t>(saved[kData[rng() % 3]] - saved[s])};
            CpuRegisters[s] = static_cast<uint16_t>(saved[s] + moves[rng() % 4]);
          }
          const Stop want2 = plain(wantEntry);
          EXPECT_EQ(loop(gotEntry), want2) << "again " << again;
          EXPECT_EQ(gotEntry, wantEntry) << "again " << again;
          CpuRegisters = saved;
        }
        ClearBreakTables();
      }
    }
  }
  // Both outcomes are exercised often.
  EXPECT_GT(stops, 1000);
  EXPECT_GT(filtered, 1000);
}

// ---------------------------------------------------------------------------
// The hand-worked cases.

class PredictCases : public ::testing::Test {
 protected:
  void SetUp() override {
    flatmem::ResetMemory();
    ResetCpuState();
    ClearBreakTables();
    auto& r = CpuRegisters;
    r[kRCS] = 0x1000;
    r[kRIP] = 0x0100;
    r[kRDS] = 0x2000;
    r[kRES] = 0x3000;
    r[kRSS] = 0x4000;
    r[kRSP] = 0x0100;
    r[kRBP] = 0x0200;
  }
  void Code(std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> b(bytes);
    flatmem::Load(0x1000, 0x0100, b.data(), b.size());
  }
  TBreakPointList* Break(int kind, uint16_t segment, uint16_t offset, bool enabled = true) {
    auto& item = items_.emplace_back();
    item.Enabled = enabled;
    item.Kind = kind;
    item.Logical = 1;
    item.Segment = segment;
    item.Offset = offset;
    item.Physical = MemifPhysicalAddress(segment, offset);
    EXPECT_TRUE(AddBreakEntry(&item));
    return &item;
  }
  // The matched entry's segment:offset, or -1.
  long Hit(int kind) {
    BreakEntry* e = nullptr;
    const uint8_t* code = MemifCodePointer(0x1000, 0x0100);
    const bool hit =
        kind == kBkMemWrite ? CheckMemoryWriteBreak(code, &e) : CheckMemoryReadBreak(code, &e);
    return hit ? static_cast<long>(e->Segment) << 16 | e->Offset : -1;
  }
  std::deque<TBreakPointList> items_;
};

TEST_F(PredictCases, PushWritesBelowTheStackPointer) {
  Code({0x50});  // push ax
  Break(kBkMemWrite, 0x4000, 0x0100);
  EXPECT_EQ(Hit(kBkMemWrite), -1);
  Break(kBkMemWrite, 0x4000, 0x00FF);
  EXPECT_EQ(Hit(kBkMemWrite), 0x400000FF);
}

TEST_F(PredictCases, RepStosbWalksCxElementsDownward) {
  Code({0xF3, 0xAA});  // rep stosb
  CpuRegisters[kRDI] = 0x0001;
  CpuRegisters[kRFLAGS] = kFDF;
  CpuRegisters[kRCX] = 0;
  Break(kBkMemWrite, 0x3000, 0xFFFF);
  EXPECT_EQ(Hit(kBkMemWrite), -1);
  CpuRegisters[kRCX] = 3;  // 0001, 0000, FFFF
  EXPECT_EQ(Hit(kBkMemWrite), 0x3000FFFF);
  CpuRegisters[kRCX] = 2;
  EXPECT_EQ(Hit(kBkMemWrite), -1);
}

TEST_F(PredictCases, ScasWalkEndsWhereTheRepeatEnds) {
  CpuRegisters[kRAX] = 0x1111;
  CpuRegisters[kRDI] = 0x0010;
  CpuRegisters[kRCX] = 4;
  flatmem::PokeWord(0x3000, 0x0010, 0x1111);
  flatmem::PokeWord(0x3000, 0x0012, 0x2222);
  flatmem::PokeWord(0x3000, 0x0014, 0x1111);
  Break(kBkMemRead, 0x3000, 0x0015);
  Code({0xF3, 0xAF});  // repe scasw: ends after the unequal word at 0012
  EXPECT_EQ(Hit(kBkMemRead), -1);
  Code({0xF2, 0xAF});  // repne scasw: ends at once, at the equal word at 0010
  EXPECT_EQ(Hit(kBkMemRead), -1);
  CpuRegisters[kRAX] = 0x3333;  // nothing equal: all four words
  EXPECT_EQ(Hit(kBkMemRead), 0x30000015);
}

TEST_F(PredictCases, OverridesAndDefaultSegments) {
  CpuRegisters[kRBX] = 0x0050;
  CpuRegisters[kRSI] = 0x0060;
  CpuRegisters[kRDI] = 0x0070;
  Break(kBkMemWrite, 0x3000, 0x0050);  // ES:BX
  Break(kBkMemRead, 0x3000, 0x0060);   // ES:SI
  Break(kBkMemWrite, 0x3000, 0x0070);  // ES:DI
  Code({0x26, 0x88, 0x07});            // mov es:[bx], al
  EXPECT_EQ(Hit(kBkMemWrite), 0x30000050);
  Code({0x26, 0xA4});  // es movsb: reads ES:SI, writes ES:DI
  EXPECT_EQ(Hit(kBkMemRead), 0x30000060);
  EXPECT_EQ(Hit(kBkMemWrite), 0x30000070);
  Break(kBkMemRead, 0x4000, 0x0203);  // SS:BP+3
  Code({0x8B, 0x46, 0x02});           // mov ax, [bp+2]
  EXPECT_EQ(Hit(kBkMemRead), 0x40000203);
  Code({0x3E, 0x8B, 0x46, 0x02});  // mov ax, ds:[bp+2]
  EXPECT_EQ(Hit(kBkMemRead), -1);
}

TEST_F(PredictCases, InterruptVectorsDisarmedEntriesAndStatus) {
  Code({0xCD, 0x21});  // int 21h reads 0000:0084..0087
  TBreakPointList* e = Break(kBkMemRead, 0x0000, 0x0086, false);
  EXPECT_EQ(Hit(kBkMemRead), -1);
  SetBreakEntryEnabled(e, true);
  EXPECT_EQ(Hit(kBkMemRead), 0x00000086);
  CpuStatus = scIllegalOperand;
  EXPECT_EQ(Hit(kBkMemRead), -1);
}

TEST_F(PredictCases, TheLowerByteOfAWordReportsFirst) {
  CpuRegisters[kRBX] = 0x0010;
  Break(kBkMemWrite, 0x2000, 0x0011);
  Break(kBkMemWrite, 0x2000, 0x0010);
  Code({0x89, 0x07});  // mov [bx], ax
  EXPECT_EQ(Hit(kBkMemWrite), 0x20000010);
  // CMPS: DS:SI before ES:DI.
  CpuRegisters[kRSI] = 0x0010;
  CpuRegisters[kRDI] = 0x0010;
  Break(kBkMemRead, 0x3000, 0x0010);
  Break(kBkMemRead, 0x2000, 0x0011);
  Code({0xA7});  // cmpsw
  EXPECT_EQ(Hit(kBkMemRead), 0x20000011);
}

TEST_F(PredictCases, Opcode82IsGroupOne) {
  CpuRegisters[kRBX] = 0x0010;
  Break(kBkMemWrite, 0x2000, 0x0010);
  Break(kBkMemRead, 0x2000, 0x0010);
  Code({0x82, 0x07, 0x05});  // add byte [bx], 5 (the 8-bit sign-extended alias)
  EXPECT_EQ(Hit(kBkMemWrite), 0x20000010);
  EXPECT_EQ(Hit(kBkMemRead), -1);
  Code({0x82, 0x3F, 0x05});  // cmp byte [bx], 5
  EXPECT_EQ(Hit(kBkMemWrite), -1);
  EXPECT_EQ(Hit(kBkMemRead), 0x20000010);
}

TEST_F(PredictCases, LongPrefixRunsReadNoFurtherThanTheProcessor) {
  CpuRegisters[kRBX] = 0x0010;
  Break(kBkMemWrite, 0x3000, 0x0010);
  std::vector<uint8_t> bytes(15, 0x26);  // fifteen ES: prefixes, then mov [bx], al
  bytes.push_back(0x88);
  bytes.push_back(0x07);
  flatmem::Load(0x1000, 0x0100, bytes.data(), bytes.size());
  EXPECT_EQ(Hit(kBkMemWrite), 0x30000010);
  std::string text;
  EXPECT_TRUE(PeekMemoryOperand(0x0100, 0x1000, text));
  EXPECT_EQ(text, "[1000:0100] ES:0010=00");
  bytes.insert(bytes.begin(), 0x26);  // sixteen: the processor stops on it
  flatmem::Load(0x1000, 0x0100, bytes.data(), bytes.size());
  EXPECT_EQ(Hit(kBkMemWrite), -1);
  EXPECT_FALSE(PeekMemoryOperand(0x0100, 0x1000, text));
}

TEST_F(PredictCases, PreviewTexts) {
  auto& r = CpuRegisters;
  r[kRBX] = 0x0100;
  r[kRSI] = 0x0020;
  r[kRDI] = 0x0030;
  r[kRDS] = 0x1000;
  flatmem::Poke(0x1000, 0x0125, 0x7F);
  flatmem::PokeWord(0x3000, 0x0030, 0xBEEF);
  flatmem::PokeWord(0x1000, 0x0040, 0x5678);
  flatmem::PokeWord(0x1000, 0x0042, 0x1234);
  flatmem::PokeWord(0x1000, 0x0202, 0xCAFE);
  flatmem::Poke(0x1000, 0xFFFF, 0x34);
  flatmem::Poke(0x1000, 0x0000, 0x12);
  struct Case {
    std::vector<uint8_t> code;
    const char* text;  // empty: no preview
  };
  const Case cases[] = {
      {{0x8A, 0x40, 0x05}, "[1000:0100] DS:0125=7F"},               // mov al, [bx+si+5]
      {{0x26, 0x89, 0x05}, "[1000:0100] ES:0030=BEEF"},             // mov es:[di], ax
      {{0x3E, 0x8B, 0x46, 0x02}, "[1000:0100] DS:0202=CAFE"},       // mov ax, ds:[bp+2]
      {{0xC4, 0x1E, 0x40, 0x00}, "[1000:0100] DS:0040=1234:5678"},  // les bx, [0x40]
      {{0xA1, 0xFF, 0xFF}, "[1000:0100] DS:FFFF=1234"},             // mov ax, [0xffff]: wraps
      {{0xFF, 0x1E, 0x40, 0x00}, "[1000:0100] DS:0040=1234:5678"},  // call far [0x40]
      {{0xFF, 0x3E, 0x40, 0x00}, ""},                               // group 5, reg 7
      {{0x89, 0xD8}, ""},                                           // mov ax, bx
      {{0x90}, ""},                                                 // nop
      {{0x6A, 0x05}, ""},                                           // push 5
  };
  // The code lies in segment 1000 too: put it where the data is not.
  for (const Case& c : cases) {
    flatmem::Load(0x1000, 0x0100 + 0x0800, c.code.data(), c.code.size());
    std::string text = "unchanged";
    const bool shown = PeekMemoryOperand(0x0900, 0x1000, text);
    std::string want = c.text;
    if (!want.empty()) want.replace(6, 4, "0900");
    EXPECT_EQ(shown, !want.empty()) << c.text;
    EXPECT_EQ(text, want);
  }
}

// The windows are worked out again when a segment register is loaded and
// when the tables change, also while the other registers stay as they were.
TEST_F(PredictCases, WindowsFollowSegmentLoadsAndTableChanges) {
  Code({0x88, 0x07});  // mov [bx], al
  CpuRegisters[kRBX] = 0x0040;
  CpuRegisters[kRDS] = 0x2000;
  Break(kBkMemWrite, 0x5000, 0x0040);
  EXPECT_EQ(Hit(kBkMemWrite), -1);
  CpuRegisters[kRDS] = 0x5000;
  EXPECT_EQ(Hit(kBkMemWrite), 0x50000040);
  CpuRegisters[kRDS] = 0x2000;
  EXPECT_EQ(Hit(kBkMemWrite), -1);
  TBreakPointList* e = Break(kBkMemWrite, 0x2000, 0x0041, false);
  EXPECT_EQ(Hit(kBkMemWrite), -1);
  SetBreakEntryEnabled(e, true);
  EXPECT_EQ(Hit(kBkMemWrite), -1) << "a byte store reaches 0040 only";
  Break(kBkMemWrite, 0x2000, 0x0040);
  EXPECT_EQ(Hit(kBkMemWrite), 0x20000040);
  Code({0x26, 0x88, 0x07});  // mov es:[bx], al
  CpuRegisters[kRES] = 0x5000;
  EXPECT_EQ(Hit(kBkMemWrite), 0x50000040);
}

}  // namespace
