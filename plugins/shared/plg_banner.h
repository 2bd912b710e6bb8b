// The plug-ins' information exports: the caller's buffer and its size, at
// most size - 1 characters copied and always a terminating zero; a size of 0
// (or no buffer) writes nothing.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace plg {

inline void CopyBanner(char* dest, int32_t size, const char* text) {
  if (!dest || size <= 0) return;
  const size_t n = std::min(std::strlen(text), static_cast<size_t>(size) - 1);
  std::memcpy(dest, text, n);
  dest[n] = '\0';
}

}  // namespace plg
