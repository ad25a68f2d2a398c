#include <windows.h>

#include "platform_windows.h"
#include "system_library_windows.h"
#include "utf16_windows.h"

namespace quorvanta {

void WindowsPlatform::messageBox(const std::string& text, const std::string& caption,
                                 unsigned style) {
  using MessageBoxWFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
  const auto messageBoxW = bindSystemFunction<MessageBoxWFunction>(L"user32.dll", "MessageBoxW");
  // Without user32 there is no way to show anything; the exit status still tells.
  if (messageBoxW == nullptr) return;
  messageBoxW(nullptr, toWide(text).c_str(), toWide(caption).c_str(), style);
}

}  // namespace quorvanta
