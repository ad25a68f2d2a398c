#pragma once

#include <string>
#include <string_view>

namespace quorvanta {

// Quotes a text for an error message: double quotation marks around it, backslash
// escapes for quotes, backslashes, control and non-printable characters and invalid
// UTF-8 bytes; printable non-ASCII characters stay as they are.
std::string quote(std::string_view text);

}  // namespace quorvanta
