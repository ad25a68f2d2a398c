#pragma once

#include <string>

#include "error.h"
#include "platform.h"

namespace quorvanta {

// Asks the shell to open a visible Windows PowerShell console on the install script
// in the setup folder; does not wait for it.
Error openSetupWindow(Platform& platform, const std::string& setupFolder);

}  // namespace quorvanta
