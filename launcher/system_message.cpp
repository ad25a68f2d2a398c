/*
 * Words an error code through a lookup the caller supplies, so the fallback order here makes no
 * Windows call itself.
 */
#include "system_message.h"

namespace quorvanta {

namespace {
constexpr std::uint16_t kUsEnglish = 0x409;
constexpr std::uint16_t kDefaultLanguage = 0;
}  // namespace

std::string describeSystemError(std::uint32_t code, const MessageLookup& lookup) {
  std::optional<std::string> text = lookup(kUsEnglish);
  // An empty text counts as found; only a missing one falls through.
  if (!text) text = lookup(kDefaultLanguage);
  if (!text) return "winapi error #" + std::to_string(code);
  while (!text->empty() && (text->back() == '\r' || text->back() == '\n')) text->pop_back();
  return *text;
}

}  // namespace quorvanta
