// Memory Import and Export of 1 MB through the memory manager's debugger
// accesses, in 1,024-byte chunks with a (counting) pump after each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/memcmd.h"
#include "io/io.h"
#include "machine/memif_memory.h"
#include "machine/ram_machine.h"

namespace {

constexpr size_t kBytes = 1 << 20;

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

void BM_MemoryImport1MB(benchmark::State& state) {
  StartRamMachine(IOPortImage);
  const std::string path = TempPath("shell_memory_bench_in.bin");
  {
    // The block ends before timing starts, freeing the buffer; fclose has flushed the file by
    // then, so the import finds all of it on disk.
    std::vector<char> data(kBytes);
    // 7 is odd, so the pattern runs through all 256 byte values before repeating; i = 37 gives
    // 259, stored as 3.
    for (size_t i = 0; i < kBytes; ++i) data[i] = static_cast<char>(i * 7);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  int pumps = 0;
  for (auto _ : state) {
    // The comma expression counts the call, then yields true, so the callback never answers false.
    if (ImportMemoryFile(MachineDebugMemory(), path, 0, 0, [&] { return ++pumps, true; }) !=
        MemoryFileResult::kDone)
      state.SkipWithError("import failed");
  }
  std::filesystem::remove(path);
  // Three iterations count as 3 * 1,048,576 = 3,145,728 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_MemoryExport1MB(benchmark::State& state) {
  StartRamMachine(IOPortImage);
  const std::string path = TempPath("shell_memory_bench_out.bin");
  int pumps = 0;
  for (auto _ : state) {
    if (ExportMemoryFile(MachineDebugMemory(), path, 0, 0, kBytes, [&] { return ++pumps, true; }) !=
        MemoryFileResult::kDone)
      state.SkipWithError("export failed");
  }
  // Every iteration exports to this same path, so one removal after the timed loop is enough.
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

}  // namespace

BENCHMARK(BM_MemoryImport1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryExport1MB)->Unit(benchmark::kMillisecond);
// This defines main, so it must stand outside the unnamed namespace.
BENCHMARK_MAIN();
