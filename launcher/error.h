#pragma once

#include <optional>
#include <string>

namespace quorvanta {

// The first failure of a step, as one line of UTF-8 text; no value means success.
using Error = std::optional<std::string>;

}  // namespace quorvanta
