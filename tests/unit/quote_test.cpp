#include "text/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvanta {
namespace {

struct QuoteCase {
  std::string input;
  std::string expected;
};

void expectQuotes(const std::vector<QuoteCase>& cases) {
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(quote(c.input), c.expected) << "input bytes: " << ::testing::PrintToString(c.input);
  }
}

TEST(Quote, AsciiTextWithQuotesBackslashesAndControls) {
  expectQuotes({
      {"", R"("")"},
      {"setup_requirements.ps1", R"("setup_requirements.ps1")"},
      {R"(docs\readme.txt)", R"("docs\\readme.txt")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {"it's a~b", R"("it's a~b")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("a\0b", 3), R"("a\x00b")"},
      {"\x01\x1b\x1f", R"("\x01\x1b\x1f")"},
      {"\x7f", R"("\x7f")"},
      {" ", R"(" ")"},
  });
}

TEST(Quote, PrintableNonAsciiStaysAsWritten) {
  expectQuotes({
      {"café ü.txt", "\"café ü.txt\""},
      {"日本語", "\"日本語\""},
      {"em — dash", "\"em — dash\""},
      {"\U0001F600", "\"\U0001F600\""},  // emoji, four bytes
      {"\u00A1\u00AC\u00AE", "\"\u00A1\u00AC\u00AE\""},  // beside U+00A0 and U+00AD
      {"\u2010\u2027\u2030", "\"\u2010\u2027\u2030\""},  // beside the separator blocks
      {"\uF900\uFDCF\uFDF0\uFFFD", "\"\uF900\uFDCF\uFDF0\uFFFD\""},
      {"\U00010000\U0001D17B", "\"\U00010000\U0001D17B\""},
      // Unassigned code points are treated as printable.
      {"\u0378\u2065\U000E0080", "\"\u0378\u2065\U000E0080\""},
  });
}

TEST(Quote, NonPrintableCodePointsAreEscapedByValue) {
  expectQuotes({
      {"\u0080\u009F", R"("\u0080\u009f")"},                         // C1 controls
      {"a\u00A0b\u3000c\u1680", R"("a\u00a0b\u3000c\u1680")"},      // no-break and wide spaces
      {"\u2000\u200A", R"("\u2000\u200a")"},                         // typographic spaces
      {"\u2028\u2029", R"("\u2028\u2029")"},                         // line, paragraph separators
      {"\u00AD\u200B\u200F\u202A\u202E", R"("\u00ad\u200b\u200f\u202a\u202e")"},  // format
      {"\u2060\u2064\uFEFF\u0600", R"("\u2060\u2064\ufeff\u0600")"},  // format
      {"\U00013439\U0001343F", R"("\U00013439\U0001343f")"},         // format, new in Unicode 15
      {"\U000E0001\U000E007F", R"("\U000e0001\U000e007f")"},         // tag characters
      {"\uE000\uF8FF", R"("\ue000\uf8ff")"},                         // private use
      {"\U000F0000\U0010FFFD", R"("\U000f0000\U0010fffd")"},         // private use planes
      {"\uFDD0\uFDEF\uFFFE\uFFFF", R"("\ufdd0\ufdef\ufffe\uffff")"},  // noncharacters
      {"\U0001FFFE\U0010FFFF", R"("\U0001fffe\U0010ffff")"},         // noncharacters
      // A right-to-left override cannot disguise the name shown.
      {"name\u202Etxt.exe", R"("name\u202etxt.exe")"},
  });
}

TEST(Quote, EachByteOfMalformedUtf8IsEscaped) {
  expectQuotes({
      {"\x80", R"("\x80")"},                          // stray continuation byte
      {"\xff\xfe", R"("\xff\xfe")"},                  // never valid in UTF-8
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong "/"
      {"\xc1\xbf", R"("\xc1\xbf")"},
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},          // overlong three-byte form
      {"\xf0\x80\x80\xaf", R"("\xf0\x80\x80\xaf")"},  // overlong four-byte form
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate U+D800
      {"\xed\xbf\xbf", R"("\xed\xbf\xbf")"},          // surrogate U+DFFF
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\xf5\x80\x80\x80", R"("\xf5\x80\x80\x80")"},
      {"a\xe2\x82", R"("a\xe2\x82")"},                // cut short at the end
      {"\xe2\x82z", R"("\xe2\x82z")"},                // cut short before ASCII
      {"\xe2\xe2\x82\xac", "\"\\xe2\u20AC\""},        // a bad lead, then a good euro sign
      {"\xc3" "\xa9\xa9", "\"\u00E9\\xa9\""},         // a good é, then a stray byte
  });
}

TEST(Quote, EncodingBoundariesDecodeToTheirCodePoints) {
  expectQuotes({
      {"\xc2\x80", R"("\u0080")"},             // smallest two-byte form
      {"\xe0\xa0\x80", "\"\xe0\xa0\x80\""},    // U+0800, smallest three-byte form
      {"\xed\x9f\xbb", "\"\xed\x9f\xbb\""},    // U+D7FB, near the surrogates
      {"\xee\x80\x80", R"("\ue000")"},         // U+E000, just above them
      {"\xf0\x90\x80\x80", "\"\xf0\x90\x80\x80\""},  // U+10000, smallest four-byte form
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},       // U+10FFFF, the largest
  });
}

}  // namespace
}  // namespace quorvanta
