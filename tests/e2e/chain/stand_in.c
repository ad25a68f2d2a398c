/* One program that stands in for the programs the setup scripts run; its file name says which.
 * Every call appends "<own path> TAB <command line> TAB <current folder>" to C:\chain\calls.txt.
 *   python.exe   runs -c code made of "import sys", "print(sys.executable)",
 *                "print('%d.%d'%sys.version_info[:2])" (3.13) and "import playwright.sync_api" (Playwright is
 *                there when Lib\site-packages\playwright is), and "-m pip install ...", which puts
 *                Playwright there, or fails with exit code pip-exit from the settings.
 *   pythonw.exe  only records.
 *   py.exe       runs the interpreter named by "interpreter" in the settings with the arguments
 *                after -3.
 *   winget.exe   fails with exit code winget-exit from the settings when set; otherwise, called to
 *                install Python 3.13 as the setup does it, copies itself as python.exe and
 *                pythonw.exe to where that package puts them.
 *   msedge.exe   only records.
 * Settings: "key=value" lines in stand-in.cfg beside the program. Output is written as Python on
 * Windows writes it: to a console as text, else in the ANSI code page, or in UTF-8 when -X utf8,
 * PYTHONUTF8=1 or PYTHONIOENCODING=utf-8 asks for it; a letter the code page lacks is an error. */
#include <windows.h>
#include <shlobj.h>

#include <stdio.h>
#include <wchar.h>

#include "../command_line.h"
#include "../start_process.h"

#define CALLS L"C:\\chain\\calls.txt"
#define WINGET_ARGUMENTS                                                                                    \
  L"install --exact --id Python.Python.3.13 --source winget --accept-source-agreements "                   \
  L"--accept-package-agreements --disable-interactivity"

static wchar_t self[MAX_PATH];
static wchar_t folder[MAX_PATH];
static BOOL utf8Asked;

static void writeBytes(HANDLE file, const char* bytes, int length) {
  DWORD written;
  if (length > 0) WriteFile(file, bytes, (DWORD)length, &written, NULL);
}

static void record(void) {
  static wchar_t line[40000];
  static char bytes[120000];
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  _snwprintf(line, sizeof line / sizeof line[0] - 1, L"%ls\t%ls\t%ls\n", self, GetCommandLineW(), current);
  HANDLE calls = CreateFileW(CALLS, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, NULL);
  if (calls == INVALID_HANDLE_VALUE) return;
  writeBytes(calls, bytes, WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, sizeof bytes, NULL, NULL) - 1);
  CloseHandle(calls);
}

/* The value of key in stand-in.cfg, or NULL. */
static const wchar_t* setting(const char* key) {
  static wchar_t value[MAX_PATH];
  wchar_t path[MAX_PATH];
  _snwprintf(path, MAX_PATH, L"%ls\\stand-in.cfg", folder);
  FILE* file = _wfopen(path, L"rb");
  if (!file) return NULL;
  char line[1024];
  size_t keyLength = strlen(key);
  const wchar_t* found = NULL;
  while (!found && fgets(line, sizeof line, file)) {
    line[strcspn(line, "\r\n")] = 0;
    if (strncmp(line, key, keyLength) == 0 && line[keyLength] == '=' &&
        MultiByteToWideChar(CP_UTF8, 0, line + keyLength + 1, -1, value, MAX_PATH) > 0) {
      found = value;
    }
  }
  fclose(file);
  return found;
}

/* Writes one line as Python's print would; FALSE when the encoding cannot hold it. */
static BOOL printLine(DWORD stream, const wchar_t* text) {
  HANDLE out = GetStdHandle(stream);
  DWORD mode;
  if (GetConsoleMode(out, &mode)) {
    WriteConsoleW(out, text, (DWORD)wcslen(text), NULL, NULL);
    WriteConsoleW(out, L"\r\n", 2, NULL, NULL);
    return TRUE;
  }
  static char bytes[4 * MAX_PATH + 1024];
  UINT codePage = utf8Asked ? CP_UTF8 : GetACP();
  BOOL lossy = FALSE;
  int length = WideCharToMultiByte(codePage, codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS, text, -1, bytes,
                                   sizeof bytes, NULL, codePage == CP_UTF8 ? NULL : &lossy);
  if (length == 0 || lossy) return FALSE;
  writeBytes(out, bytes, length - 1);
  writeBytes(out, "\r\n", 2);
  return TRUE;
}

static BOOL variableSays(const wchar_t* name, const wchar_t* value) {
  wchar_t text[32];
  DWORD length = GetEnvironmentVariableW(name, text, 32);
  return length > 0 && length < 32 && _wcsnicmp(text, value, wcslen(value)) == 0;
}

static BOOL playwrightInstalled(void) {
  wchar_t path[MAX_PATH];
  _snwprintf(path, MAX_PATH, L"%ls\\Lib\\site-packages\\playwright", folder);
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

static int runCode(const wchar_t* code) {
  static wchar_t statements[4096];
  wcsncpy(statements, code, 4095);
  wchar_t* rest = NULL;
  for (wchar_t* statement = wcstok_s(statements, L";", &rest); statement; statement = wcstok_s(NULL, L";", &rest)) {
    if (wcscmp(statement, L"import sys") == 0) continue;
    if (wcscmp(statement, L"import playwright.sync_api") == 0) {
      if (playwrightInstalled()) continue;
      printLine(STD_ERROR_HANDLE, L"ModuleNotFoundError: No module named 'playwright'");
      return 1;
    }
    const wchar_t* value = wcscmp(statement, L"print(sys.executable)") == 0                    ? self
                           : wcscmp(statement, L"print('%d.%d'%sys.version_info[:2])") == 0 ? L"3.13"
                                                                                             : NULL;
    if (!value) {
      printLine(STD_ERROR_HANDLE, L"SyntaxError: the stand-in knows no such code");
      return 1;
    }
    if (!printLine(STD_OUTPUT_HANDLE, value)) {
      printLine(STD_ERROR_HANDLE, L"UnicodeEncodeError: 'charmap' codec can't encode characters");
      return 1;
    }
  }
  return 0;
}

static int installPlaywright(void) {
  const wchar_t* failure = setting("pip-exit");
  if (failure) {
    printLine(STD_OUTPUT_HANDLE, L"ERROR: No matching distribution found for playwright<2,>=1.48");
    return _wtoi(failure);
  }
  wchar_t path[MAX_PATH];
  _snwprintf(path, MAX_PATH, L"%ls\\Lib\\site-packages\\playwright", folder);
  SHCreateDirectoryExW(NULL, path, NULL);
  printLine(STD_OUTPUT_HANDLE, L"Successfully installed playwright-1.49.0");
  return 0;
}

static int python(int argc, wchar_t** argv) {
  int next = 1;
  for (; next + 1 < argc && wcscmp(argv[next], L"-X") == 0; next += 2) {
    if (wcscmp(argv[next + 1], L"utf8") == 0) utf8Asked = TRUE;
  }
  if (next + 1 < argc && wcscmp(argv[next], L"-c") == 0) return runCode(argv[next + 1]);
  if (next + 2 < argc && wcscmp(argv[next], L"-m") == 0 && wcscmp(argv[next + 1], L"pip") == 0 &&
      wcscmp(argv[next + 2], L"install") == 0) {
    return installPlaywright();
  }
  printLine(STD_ERROR_HANDLE, L"the stand-in python knows no such call");
  return 2;
}

static int pyLauncher(void) {
  const wchar_t* interpreter = setting("interpreter");
  const wchar_t* arguments = afterFirstArgument(GetCommandLineW());
  if (!interpreter || wcsncmp(arguments, L"-3 ", 3) != 0) return 103;
  static wchar_t commandLine[32768];
  _snwprintf(commandLine, 32767, L"\"%ls\" %ls", interpreter, arguments + 3);
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!startProcess(interpreter, commandLine, TRUE, &startup, &process)) return 103;
  DWORD status = 103;
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &status);
  return (int)status;
}

static int winget(void) {
  const wchar_t* failure = setting("winget-exit");
  if (failure) {
    printLine(STD_OUTPUT_HANDLE, L"Installer failed with exit code: 1602");
    return _wtoi(failure);
  }
  if (wcscmp(afterFirstArgument(GetCommandLineW()), WINGET_ARGUMENTS) != 0) return 1;
  wchar_t target[MAX_PATH], program[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", target, MAX_PATH);
  if (length == 0 || length >= MAX_PATH - 40) return 1;
  wcscat(target, L"\\Programs\\Python\\Python313");
  SHCreateDirectoryExW(NULL, target, NULL);
  for (int i = 0; i < 2; ++i) {
    _snwprintf(program, MAX_PATH, L"%ls\\%ls", target, i == 0 ? L"python.exe" : L"pythonw.exe");
    if (!CopyFileW(self, program, FALSE)) return 1;
  }
  printLine(STD_OUTPUT_HANDLE, L"Successfully installed");
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  GetModuleFileNameW(NULL, self, MAX_PATH);
  wcscpy(folder, self);
  *wcsrchr(folder, L'\\') = 0;
  const wchar_t* name = wcsrchr(self, L'\\') + 1;
  record();
  utf8Asked = variableSays(L"PYTHONUTF8", L"1") || variableSays(L"PYTHONIOENCODING", L"utf-8") ||
              variableSays(L"PYTHONIOENCODING", L"utf8");
  if (_wcsicmp(name, L"python.exe") == 0) return python(argc, argv);
  if (_wcsicmp(name, L"py.exe") == 0) return pyLauncher();
  if (_wcsicmp(name, L"winget.exe") == 0) return winget();
  return 0;
}
