#pragma once

#include <string>

namespace quorvanta {

// UTF-8 to UTF-16 for wide Windows calls (std::wstring keeps the terminating zero).
std::wstring toWide(const std::string& text);

// UTF-16 from Windows back to the launcher's UTF-8.
std::string toUtf8(const wchar_t* text, int length);

}  // namespace quorvanta
