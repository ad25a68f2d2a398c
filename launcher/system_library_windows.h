#pragma once

#include <windows.h>

namespace quorvanta {

// Binds a function of a system DLL at the moment of use, loading the DLL from the
// system folder only (never from the folder the launcher was started from).
// Null when the DLL or the function is missing; GetLastError() then tells why.
template <typename Function>
Function bindSystemFunction(const wchar_t* library, const char* name) {
  const HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  // Through void(*)(), the one function type that converts to any other without a warning.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace quorvanta
