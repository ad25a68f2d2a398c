/* powershell.exe for the chain tests: runs the real PowerShell 7 for Windows with this program's
 * arguments and returns its exit code. Every PowerShell of the chain gets its nesting level as a
 * number (1 for the window the launcher opens, 2 for the one the install script starts), and:
 *   - reads its standard input from C:\chain\answers-<level>.txt (empty when missing), so that
 *     Read-Host takes the test's answers;
 *   - writes to its console; once PowerShell has ended, the console's text goes to
 *     C:\chain\screen-<level>.txt, a line for each row: the colour number of its first letter,
 *     a tab, its text;
 *   - its command line and current folder go to C:\chain\call-<level>.txt and its exit code to
 *     C:\chain\exit-<level>.txt.
 * Reading the console back is the only way to see what the user saw: Wine gives a console program
 * with redirected output no console, and PowerShell then prints nothing at all. */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include "../command_line.h"
#include "../start_process.h"

#define PWSH L"C:\\Program Files\\PowerShell\\7\\pwsh.exe"
#define CHAIN L"C:\\chain"
#define LEVEL_VARIABLE L"QUORVANTA_CHAIN_LEVEL"

static void appendUtf8(HANDLE file, const wchar_t* text, int length) {
  static char buffer[1 << 16];
  int size = WideCharToMultiByte(CP_UTF8, 0, text, length, buffer, sizeof buffer, NULL, NULL);
  DWORD written;
  if (size > 0) WriteFile(file, buffer, (DWORD)size, &written, NULL);
}

static HANDLE createRecord(const wchar_t* kind, int level) {
  wchar_t path[MAX_PATH];
  _snwprintf(path, MAX_PATH, L"%ls\\%ls-%d.txt", CHAIN, kind, level);
  return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
}

static void writeRecord(const wchar_t* kind, int level, const wchar_t* text) {
  HANDLE file = createRecord(kind, level);
  if (file == INVALID_HANDLE_VALUE) return;
  appendUtf8(file, text, (int)wcslen(text));
  CloseHandle(file);
}

static int enterLevel(void) {
  wchar_t text[16];
  int level = GetEnvironmentVariableW(LEVEL_VARIABLE, text, 16) ? _wtoi(text) + 1 : 1;
  _snwprintf(text, 16, L"%d", level);
  SetEnvironmentVariableW(LEVEL_VARIABLE, text);
  return level;
}

static void saveScreen(HANDLE console, int level) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) return;
  HANDLE file = createRecord(L"screen", level);
  if (file == INVALID_HANDLE_VALUE) return;
  static wchar_t row[1024];
  static WORD colours[1024];
  DWORD width = info.dwSize.X < 1024 ? (DWORD)info.dwSize.X : 1024;
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    COORD start = {0, y};
    DWORD length = 0, coloured = 0;
    ReadConsoleOutputCharacterW(console, row, width, start, &length);
    ReadConsoleOutputAttribute(console, colours, width, start, &coloured);
    while (length > 0 && (row[length - 1] == L' ' || row[length - 1] == 0)) --length;
    DWORD first = 0;
    while (first < length && row[first] == L' ') ++first;
    wchar_t colour[8];
    _snwprintf(colour, 8, L"%d\t", first < coloured ? colours[first] & 0x0F : 0);
    appendUtf8(file, colour, (int)wcslen(colour));
    appendUtf8(file, row, (int)length);
    appendUtf8(file, L"\n", 1);
  }
  CloseHandle(file);
}

/* A console of our own, with a window: the one Wine hands a program started from Unix has no
 * screen buffer to read back. Wine starts a conhost for it, a start that fails now and then on a
 * busy machine as process starts do (start_process.h); it is tried again the same way. Without a
 * readable console the run has no screen record, which the harness takes as Wine's failure. */
static HANDLE openOwnConsole(SECURITY_ATTRIBUTES* inherited) {
  for (int attempt = 1;; ++attempt) {
    FreeConsole();
    AllocConsole();
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 inherited, OPEN_EXISTING, 0, NULL);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (console != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(console, &info)) {
      /* Wide and tall enough that no line wraps and nothing scrolls away. */
      COORD size = {240, 3000};
      SetConsoleScreenBufferSize(console, size);
      return console;
    }
    DWORD error = GetLastError();
    if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
    if (attempt == START_PROCESS_ATTEMPTS) return INVALID_HANDLE_VALUE;
    logWineRetry(L"a console", error, attempt);
    Sleep(500 * attempt);
  }
}

int wmain(void) {
  int level = enterLevel();
  /* CoreCLR's W^X double mapping fails at random under Wine. */
  SetEnvironmentVariableW(L"DOTNET_EnableWriteXorExecute", L"0");

  static wchar_t text[32768 + MAX_PATH + 8];
  wchar_t folder[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, folder);
  _snwprintf(text, sizeof text / sizeof text[0], L"%ls\n%ls\n", GetCommandLineW(), folder);
  writeRecord(L"call", level, text);

  SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
  HANDLE console = openOwnConsole(&inherited);

  wchar_t answersPath[MAX_PATH];
  _snwprintf(answersPath, MAX_PATH, L"%ls\\answers-%d.txt", CHAIN, level);
  HANDLE answers = CreateFileW(answersPath, GENERIC_READ, FILE_SHARE_READ, &inherited, OPEN_EXISTING, 0, NULL);
  if (answers == INVALID_HANDLE_VALUE) {
    answers = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, &inherited, OPEN_EXISTING, 0, NULL);
  }

  _snwprintf(text, sizeof text / sizeof text[0], L"\"%ls\" %ls", PWSH, afterFirstArgument(GetCommandLineW()));
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = answers;
  startup.hStdOutput = console;
  startup.hStdError = console;
  PROCESS_INFORMATION process;
  DWORD status = 1;
  if (startProcess(PWSH, text, TRUE, &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    _snwprintf(text, 64, L"cannot start PowerShell: error %lu\n", GetLastError());
    WriteConsoleW(console, text, (DWORD)wcslen(text), NULL, NULL);
  }

  saveScreen(console, level);
  _snwprintf(text, 16, L"%lu\n", status);
  writeRecord(L"exit", level, text);
  return (int)status;
}
