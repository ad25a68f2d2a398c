/*
 * Checks which languages describeSystemError asks for, in what order, and how it trims the text,
 * with a callback in place of the system's message lookup.
 */
#include "system_message.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvanta {
namespace {

struct Case {
  const char* label;
  std::optional<std::string> english;
  std::optional<std::string> fallback;
  std::string expected;
};

TEST(SystemMessageTest, PrefersEnglishFallsBackAndTrimsLineEnds) {
  const std::vector<Case> cases = {
      {"english", std::string("Access is denied.\r\n"), std::string("Zugriff verweigert.\r\n"),
       "Access is denied."},
      {"default language", std::nullopt, std::string("Zugriff verweigert.\r\n"),
       "Zugriff verweigert."},
      {"only trailing breaks go", std::string("line one\r\nline two\n\r\n"), std::nullopt,
       "line one\r\nline two"},
      {"no text at all", std::nullopt, std::nullopt, "winapi error #4294967295"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint16_t> asked;
    // As an unsigned number 0xFFFFFFFF prints as 4294967295; a signed conversion would give -1 in
    // the case without any text.
    const std::string text = describeSystemError(0xFFFFFFFFu, [&](std::uint16_t language) {
      asked.push_back(language);
      return language == 0x409 ? c.english : c.fallback;
    });
    EXPECT_EQ(text, c.expected) << c.label;
    EXPECT_EQ(asked.front(), 0x409) << c.label;
    // Language 0 has to be asked second, and only after 0x409 gave nothing.
    if (!c.english) {
      EXPECT_EQ(asked, (std::vector<std::uint16_t>{0x409, 0})) << c.label;
    }
  }
}

}  // namespace
}  // namespace quorvanta
