// Arena allocators of the code generator.
//
// Two arenas exist: the item arena, released whole after every top-level
// item of the tree file and after every generation pass of a body, and the
// mark arena, where Release() frees everything allocated since the last
// Mark(). Requests are rounded up to 8 bytes (the host's alignment) and returned
// zero-filled. The
// bytes held by all arenas are counted together; their peak is the
// "core used" figure written at the end of the assembler text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gen86 {

class Arena {
 public:
  Arena() = default;
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Zero-filled storage of at least `size` bytes; fatal "Out of memory"
  // when the system refuses even a block of exactly the request.
  void* Allocate(std::size_t size);
  // A copy of `len` characters with a terminating zero.
  char* CopyString(const char* text, std::size_t len);

  void ReleaseAll();
  void Mark();
  void Release();  // back to the last mark (everything when there is none)

  // Process-wide accounting over every arena.
  static std::uint32_t TotalHeld();
  static std::uint32_t PeakHeld();
  static void ResetAccounting();

  // Test hook: the largest block the "system" grants (0: unlimited), to
  // exercise the halving and the out-of-memory path.
  static void SetSystemLimitForTest(std::size_t bytes);

 private:
  struct Block {
    Block* link;
    std::size_t fill;
    std::size_t end;  // usable bytes after the header
  };
  struct MarkPoint {
    Block* block;
    std::size_t fill;
  };
  Block* NewBlock(std::size_t request);
  void FreeBlock(Block* b);

  Block* head_ = nullptr;  // newest block first
  std::vector<MarkPoint> marks_;
};

}  // namespace gen86
