/*
 * Hands out zeroed memory from a linked list of malloc blocks by advancing a fill offset in the
 * newest one. Nothing is freed singly: ReleaseAll drops the whole list, while Mark and Release
 * work as a stack, each Release undoing the allocations since the latest mark. The byte counters
 * are unsynchronised statics shared by all arenas.
 */
#include "arena.h"

#include <cstdlib>
#include <cstring>

#include "diag.h"
#include "texts.h"

namespace gen86 {

namespace {
std::uint64_t bytesHeld = 0;
std::uint64_t peakBytesHeld = 0;
std::size_t largestGrant = 0;
// With 8-byte pointers this is 24 rounded up to 32, so data after the header keeps a 16-byte
// alignment of the block.
constexpr std::size_t kHeader = (sizeof(void*) * 3 + 15) & ~std::size_t{15};

void Count(std::int64_t delta) {
  bytesHeld = static_cast<std::uint64_t>(static_cast<std::int64_t>(bytesHeld) + delta);
  if (bytesHeld > peakBytesHeld) peakBytesHeld = bytesHeld;
}
}  // namespace

Arena::~Arena() {
  ReleaseAll();
}

Arena::Block* Arena::NewBlock(std::size_t request) {
  std::size_t size = request > 1024 ? request : 1024;
  for (;;) {
    void* mem = nullptr;
    if (largestGrant == 0 || size + kHeader <= largestGrant) mem = std::malloc(size + kHeader);
    if (mem) {
      Block* b = static_cast<Block*>(mem);
      b->link = head_;
      b->fill = 0;
      b->end = size;
      head_ = b;
      Count(static_cast<std::int64_t>(size + kHeader));
      return b;
    }
    // Halve the block until it only just holds the request.
    if (size == request) Fatal(text::kOutOfMemory);
    // A request of 104 refused at 1024 is tried at 512, 256, 128 and 104, where a refusal is
    // fatal.
    size = size / 2 < request ? request : size / 2;
  }
}

void Arena::FreeBlock(Block* b) {
  Count(-static_cast<std::int64_t>(b->end + kHeader));
  std::free(b);
}

void* Arena::Allocate(std::size_t size) {
  // Rounded up to 8 rather than 4: the host's pointers and 64-bit fields
  // need that alignment.
  size = (size + 7) & ~std::size_t{7};
  if (size == 0) size = 8;
  if (!head_ || head_->end - head_->fill < size) NewBlock(size);
  char* data = reinterpret_cast<char*>(head_) + kHeader + head_->fill;
  head_->fill += size;
  // Release winds fill back over used bytes, so each allocation must be cleared anew; CopyString
  // takes its terminating zero from this.
  std::memset(data, 0, size);
  return data;
}

char* Arena::CopyString(const char* text, std::size_t len) {
  char* p = static_cast<char*>(Allocate(len + 1));
  if (len) std::memcpy(p, text, len);
  return p;
}

void Arena::ReleaseAll() {
  while (head_) {
    Block* next = head_->link;
    FreeBlock(head_);
    head_ = next;
  }
  marks_.clear();
}

void Arena::Mark() {
  marks_.push_back({head_, head_ ? head_->fill : 0});
}

void Arena::Release() {
  if (marks_.empty()) {
    ReleaseAll();
    return;
  }
  MarkPoint m = marks_.back();
  marks_.pop_back();
  // A mark taken on an empty arena holds null, so the loop then frees every block.
  while (head_ && head_ != m.block) {
    Block* next = head_->link;
    FreeBlock(head_);
    head_ = next;
  }
  if (head_) head_->fill = m.fill;
}

std::uint32_t Arena::TotalHeld() {
  return static_cast<std::uint32_t>(bytesHeld);
}
std::uint32_t Arena::PeakHeld() {
  return static_cast<std::uint32_t>(peakBytesHeld);
}
void Arena::ResetAccounting() {
  peakBytesHeld = bytesHeld;
}
void Arena::SetSystemLimitForTest(std::size_t bytes) {
  largestGrant = bytes;
}

}  // namespace gen86
