/*
 * Converts between UTF-8 and UTF-16 by calling the Windows function twice, first to measure, then
 * to fill a string of that size.
 */
#include "utf16_windows.h"

#include <windows.h>

namespace quorvanta {

std::wstring toWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int sourceLength = static_cast<int>(text.size());
  // With an explicit source length, the result counts no terminating zero.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), sourceLength, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), sourceLength, &wide[0], length);
  return wide;
}

std::string toUtf8(const wchar_t* text, int length) {
  // Windows rejects length 0 and reads -1 as zero-terminated text.
  if (length <= 0) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, &narrow[0], size, nullptr, nullptr);
  return narrow;
}

}  // namespace quorvanta
