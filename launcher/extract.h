#pragma once

#include <string>

#include "archive_bytes.h"
#include "error.h"
#include "platform.h"

namespace quorvanta {

// Writes every archive member as a file in the per-user setup folder and yields
// that folder's path. Stops at the first failure; whatever was written stays.
Error extractPayload(Platform& platform, ArchiveBytes archive, std::string& setupFolder);

}  // namespace quorvanta
