#pragma once

#include <cstddef>

namespace quorvanta {

// The payload ZIP archive, linked into the image at build time.
extern const unsigned char kPayloadArchive[];
extern const std::size_t kPayloadArchiveSize;

}  // namespace quorvanta
