#pragma once

#include <cstddef>
#include <memory>

#include "error.h"
#include "zip/zip_archive.h"

namespace quorvanta::zip {

// Starts the checked stream over an entry's member data: `data` holds the
// entry's compressedSize bytes, already known to lie inside the archive.
// Refuses every method but Stored (0) and Deflate (8).
Error openEntryReader(const ZipEntry& entry, const unsigned char* data,
                      std::unique_ptr<EntryReader>& reader);

}  // namespace quorvanta::zip
