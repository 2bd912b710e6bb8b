// The memory manager's chip callbacks on real image files: 16 KB page reads
// (GetChipDataEx) and write-backs (PutChipDataEx) of a RAM entry per second,
// as a page miss and an unmap cost them. The files live in a scratch
// directory below $TMPDIR.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/memconfig.h"
#include "plugins/include/plugin_abi.h"

namespace {

constexpr uint32_t kPage = 0x4000;
constexpr uint32_t kImage = 0x40000;  // 256 KB: sixteen pages

struct Project {
  std::string dir, current;
  Project() {
    const char* base = std::getenv("TMPDIR");
    dir = (std::filesystem::path(base && *base ? base : "/tmp") / "config_bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    current = dir + "/";
    std::vector<char> image(kImage, 0);
    std::ofstream(current + "ram.bin", std::ios::binary).write(image.data(), image.size());
    std::ofstream(current + "p.ini")
        << "[CSGROUP0]\nCHIPNAME0=RAM\nCHIPFILE0=ram.bin\nCHIPKIND0=0\n";
    MemConfig.currentDir = &current;
    IniFile ini(current + "p.ini");
    if (!MemConfig.LoadConfigFile(&ini)) std::abort();
  }
  ~Project() {
    MemConfig.ClearAllChipData();
    MemConfig.currentDir = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_PageRead(benchmark::State& state) {
  Project project;
  std::vector<uint8_t> page(kPage);
  int32_t readOnly = 0;
  uint32_t offset = 0;
  for (auto _ : state) {
    GetChipDataEx(page.data(), 0, offset, kPage, &readOnly);
    benchmark::DoNotOptimize(page.data());
    offset = (offset + kPage) % kImage;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PageRead);

void BM_PageWriteBack(benchmark::State& state) {
  Project project;
  std::vector<uint8_t> page(kPage, 0x5A);
  uint32_t offset = 0;
  for (auto _ : state) {
    PutChipDataEx(page.data(), 0, offset, kPage);
    offset = (offset + kPage) % kImage;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PageWriteBack);

}  // namespace

BENCHMARK_MAIN();
