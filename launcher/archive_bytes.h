#pragma once

#include <cstddef>

namespace quorvanta {

// The payload archive as it lies in memory.
struct ArchiveBytes {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

}  // namespace quorvanta
