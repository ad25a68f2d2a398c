#include "unicode_printable.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace quorvanta {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// Non-printable code points from U+0080 on, Unicode 15.0, sorted and disjoint. The
// noncharacters U+xFFFE and U+xFFFF of every plane are tested apart, below.
constexpr CodePointRange kNonPrintable[] = {
    {0x0080, 0x00A0},      // C1 controls, space separator
    {0x00AD, 0x00AD},      // format
    {0x0600, 0x0605},      // format
    {0x061C, 0x061C},      // format
    {0x06DD, 0x06DD},      // format
    {0x070F, 0x070F},      // format
    {0x0890, 0x0891},      // format
    {0x08E2, 0x08E2},      // format
    {0x1680, 0x1680},      // space separator
    {0x180E, 0x180E},      // format
    {0x2000, 0x200F},      // format, space separator
    {0x2028, 0x202F},      // format, line separator, paragraph separator, space separator
    {0x205F, 0x2064},      // format, space separator
    {0x2066, 0x206F},      // format
    {0x3000, 0x3000},      // space separator
    {0xE000, 0xF8FF},      // private use
    {0xFDD0, 0xFDEF},      // noncharacters
    {0xFEFF, 0xFEFF},      // format
    {0xFFF9, 0xFFFB},      // format
    {0x110BD, 0x110BD},    // format
    {0x110CD, 0x110CD},    // format
    {0x13430, 0x1343F},    // format
    {0x1BCA0, 0x1BCA3},    // format
    {0x1D173, 0x1D17A},    // format
    {0xE0001, 0xE0001},    // format
    {0xE0020, 0xE007F},    // format
    {0xF0000, 0xFFFFD},    // private use
    {0x100000, 0x10FFFD},  // private use
};

constexpr bool isSortedAndDisjoint() {
  for (std::size_t i = 0; i < std::size(kNonPrintable); ++i) {
    if (kNonPrintable[i].first > kNonPrintable[i].last) return false;
    if (i > 0 && kNonPrintable[i - 1].last >= kNonPrintable[i].first) return false;
  }
  return true;
}
static_assert(isSortedAndDisjoint(), "the binary search needs sorted, disjoint ranges");

bool isPlaneEndNoncharacter(char32_t codePoint) { return (codePoint & 0xFFFE) == 0xFFFE; }

}  // namespace

bool isPrintableCodePoint(char32_t codePoint) {
  if (codePoint < 0x80) return codePoint >= 0x20 && codePoint != 0x7F;
  if (isPlaneEndNoncharacter(codePoint)) return false;
  const auto range = std::lower_bound(
      std::begin(kNonPrintable), std::end(kNonPrintable), codePoint,
      [](const CodePointRange& r, char32_t c) { return r.last < c; });
  return range == std::end(kNonPrintable) || codePoint < range->first;
}

}  // namespace quorvanta
