#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorvanta {

// Asks the message table for a language; no value when it has no text in that language.
using MessageLookup = std::function<std::optional<std::string>(std::uint16_t language)>;

// The text for an error code: US English first, then the system's default language,
// trailing CR/LF removed; "winapi error #<code>" when neither has a text.
std::string describeSystemError(std::uint32_t code, const MessageLookup& lookup);

}  // namespace quorvanta
