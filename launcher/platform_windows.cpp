/*
 * Carries out the platform services with Win32 calls, converting text to UTF-16 on the way in and
 * back to UTF-8 on the way out. Failures become one line made of the operation, the path and the
 * system's message, except in systemFolder, which gives the message alone. The last-error value is
 * per thread and easily overwritten, so it is saved before any string work. An open file belongs
 * to the WindowsFile that createFile hands out.
 */
#include "platform_windows.h"

#include <windows.h>

#include "create_folders.h"
#include "system_library_windows.h"
#include "system_message.h"
#include "utf16_windows.h"

namespace quorvanta {

namespace {

// The lambda looks the code up in one language and returns no value when the system has no text
// for it; describeSystemError decides how to use it.
std::string messageFor(DWORD code) {
  return describeSystemError(code, [code](std::uint16_t language) -> std::optional<std::string> {
    wchar_t buffer[300];
    // IGNORE_INSERTS leaves placeholders such as %1 in the text as they are, since no arguments
    // are supplied to fill them. The returned length does not count the terminating null.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, language, buffer, 300, nullptr);
    if (length == 0) return std::nullopt;
    return toUtf8(buffer, static_cast<int>(length));
  });
}

// Callers read GetLastError() into `code` right after the failed call: building strings
// or freeing temporaries may change it.
std::string lastErrorText(const char* operation, const std::string& path, DWORD code) {
  return std::string(operation) + " " + path + ": " + messageFor(code);
}

class WindowsFile : public OutputFile {
 public:
  WindowsFile(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~WindowsFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  Error write(const unsigned char* data, std::size_t size) override {
    while (size > 0) {
      // WriteFile takes a 32-bit count, so large buffers go out in pieces of at most 1 GiB: 2.5
      // GiB is written as 1, 1 and 0.5.
      const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!WriteFile(handle_, data, chunk, &written, nullptr)) {
        const DWORD code = GetLastError();
        return lastErrorText("write", path_, code);
      }
      data += written;
      size -= written;
    }
    return {};
  }

  Error close() override {
    const BOOL closed = CloseHandle(handle_);
    const DWORD code = GetLastError();
    // Marks the handle as released whatever the result, so the destructor does not close it a
    // second time.
    handle_ = INVALID_HANDLE_VALUE;
    if (!closed) return lastErrorText("close", path_, code);
    return {};
  }

 private:
  HANDLE handle_;
  std::string path_;
};

}  // namespace

std::string WindowsPlatform::environment(const std::string& name) {
  const std::wstring wideName = toWide(name);
  // With no buffer the call returns the size needed including the terminating null, while the
  // second call returns the length without it: for "C:\A" that is 5, then 4. Zero here means the
  // variable is not set.
  const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed == 0) return std::string();
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), &value[0], needed);
  // A length of needed or more means the value grew between the two calls and did not fit; it is
  // reported as empty.
  if (length == 0 || length >= needed) return std::string();
  return toUtf8(value.c_str(), static_cast<int>(length));
}

Error WindowsPlatform::createFolders(const std::string& path) {
  const auto isFolder = [](const std::string& folder) {
    const DWORD attributes = GetFileAttributesW(toWide(folder).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  };
  const auto makeFolder = [](const std::string& folder) -> Error {
    const std::wstring wideFolder = toWide(folder);
    const BOOL made = CreateDirectoryW(wideFolder.c_str(), nullptr);
    const DWORD code = GetLastError();
    // A folder that already exists is an error here too; createFoldersWith then asks isFolder
    // again and treats it as success.
    if (!made) return lastErrorText("mkdir", folder, code);
    return {};
  };
  return createFoldersWith(path, isFolder, makeFolder);
}

Error WindowsPlatform::createFile(const std::string& path, std::unique_ptr<OutputFile>& file) {
  const std::wstring widePath = toWide(path);
  // Others may open the file for reading or writing while it is being written, but the share mode
  // does not let them delete or rename it.
  const HANDLE handle = CreateFileW(widePath.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD code = GetLastError();
  if (handle == INVALID_HANDLE_VALUE) return lastErrorText("open", path, code);
  file.reset(new WindowsFile(handle, path));
  return {};
}

Error WindowsPlatform::systemFolder(std::string& folder) {
  wchar_t buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  const DWORD code = GetLastError();
  // On success the length excludes the terminating null and is below MAX_PATH; a larger value is
  // the size that would have been needed, and the buffer holds no usable path.
  if (length == 0 || length >= MAX_PATH) return messageFor(code);
  folder = toUtf8(buffer, static_cast<int>(length));
  return {};
}

ShellResult WindowsPlatform::shellExecute(const std::string& verb, const std::string& file,
                                          const std::string& parameters,
                                          const std::string& folder, int showCommand) {
  using ShellExecuteWFunction =
      HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
  const auto shellExecuteW =
      bindSystemFunction<ShellExecuteWFunction>(L"shell32.dll", "ShellExecuteW");
  // A shell that cannot be bound is a refusal like any other: code 0 and the reason.
  if (shellExecuteW == nullptr) return ShellResult{0, GetLastError()};

  // Named variables keep the converted strings alive until after GetLastError below, so freeing
  // them cannot disturb the value it reads.
  const std::wstring wideVerb = toWide(verb);
  const std::wstring wideFile = toWide(file);
  const std::wstring wideParameters = toWide(parameters);
  const std::wstring wideFolder = toWide(folder);
  const HINSTANCE result = shellExecuteW(nullptr, wideVerb.c_str(), wideFile.c_str(),
                                         wideParameters.c_str(), wideFolder.c_str(), showCommand);
  const DWORD lastError = GetLastError();
  // ShellExecuteW's HINSTANCE is really a number, with values above 32 meaning success, so it is
  // passed on as an integer.
  return ShellResult{reinterpret_cast<std::uintptr_t>(result), lastError};
}

std::string WindowsPlatform::systemMessage(std::uint32_t code) { return messageFor(code); }

}  // namespace quorvanta
