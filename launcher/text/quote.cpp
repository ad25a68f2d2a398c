#include "quote.h"

#include <cstddef>

#include "unicode_printable.h"

namespace quorvanta {
namespace {

// A well-formed UTF-8 sequence at the start of a text; length 0 when there is none.
struct DecodedCodePoint {
  char32_t value;
  std::size_t length;
};

// Accepts only the well-formed sequences of Unicode's table 3-7: no overlong forms, no
// surrogates, nothing above U+10FFFF. The lead byte fixes the allowed range of the
// second byte; every later byte is a plain continuation byte.
DecodedCodePoint decodeUtf8(std::string_view text) {
  const auto byteAt = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byteAt(0);
  if (lead < 0x80) return {lead, 1};

  std::size_t length = 0;
  char32_t value = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // below: overlong
    if (lead == 0xED) high = 0x9F;  // above: surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // below: overlong
    if (lead == 0xF4) high = 0x8F;  // above: past U+10FFFF
  } else {
    return {0, 0};
  }
  if (text.size() < length) return {0, 0};

  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byteAt(i);
    if (next < low || next > high) return {0, 0};
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (next & 0x3F);
  }
  return {value, length};
}

void appendHex(std::string& out, char32_t value, int digits) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kHexDigits[(value >> shift) & 0xF];
  }
}

// Single-letter escapes for the common control characters; 0 when there is none.
char controlLetter(char32_t codePoint) {
  switch (codePoint) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\v': return 'v';
    default: return 0;
  }
}

void appendCodePoint(std::string& out, char32_t codePoint, std::string_view encoded) {
  if (codePoint == '"' || codePoint == '\\') {
    out += '\\';
    out += static_cast<char>(codePoint);
  } else if (isPrintableCodePoint(codePoint)) {
    out += encoded;
  } else if (const char letter = controlLetter(codePoint)) {
    out += '\\';
    out += letter;
  } else if (codePoint < 0x20 || codePoint == 0x7F) {
    out += "\\x";
    appendHex(out, codePoint, 2);
  } else if (codePoint <= 0xFFFF) {
    out += "\\u";
    appendHex(out, codePoint, 4);
  } else {
    out += "\\U";
    appendHex(out, codePoint, 8);
  }
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  while (!text.empty()) {
    const DecodedCodePoint decoded = decodeUtf8(text);
    if (decoded.length == 0) {
      // Each byte that starts no well-formed sequence is shown on its own, so the
      // bytes after it get their own chance to decode.
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text.front()), 2);
      text.remove_prefix(1);
      continue;
    }
    appendCodePoint(out, decoded.value, text.substr(0, decoded.length));
    text.remove_prefix(decoded.length);
  }
  out += '"';
  return out;
}

}  // namespace quorvanta
