#pragma once

#include <string>

#include "archive_bytes.h"
#include "error.h"
#include "platform.h"

namespace quorvanta {

// Extracts the payload, then opens the setup window; the first error is returned unchanged.
Error install(Platform& platform, ArchiveBytes archive);

// The launcher's only output: a modal error box.
void showError(Platform& platform, const std::string& text);

// Runs `install` once and reports a failure in the error box; returns the exit status.
int runLauncher(Platform& platform, ArchiveBytes archive);

}  // namespace quorvanta
