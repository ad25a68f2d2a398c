/* CreateProcessW for the test programs built for Wine, tried again when Wine itself fails.
 * On a busy machine Wine sometimes cannot start a process for reasons of its own (an internal
 * error, no memory or resources for the new process); the same call then works a moment later.
 * Any other error is the caller's to report, at once. Each retry is appended to C:\wine-retries.txt,
 * which the test harness copies into the test's output. */
#ifndef QUORVANTA_E2E_START_PROCESS_H
#define QUORVANTA_E2E_START_PROCESS_H

#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#define START_PROCESS_ATTEMPTS 5
#define WINE_RETRIES_LOG L"C:\\wine-retries.txt"

static BOOL isWineStartFailure(DWORD error) {
  return error == ERROR_INTERNAL_ERROR || error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ||
         error == ERROR_NO_SYSTEM_RESOURCES;
}

static void logWineRetry(const wchar_t* program, DWORD error, int attempt) {
  wchar_t self[MAX_PATH];
  static wchar_t line[2 * MAX_PATH + 128];
  static char bytes[3 * sizeof line / sizeof line[0]];
  GetModuleFileNameW(NULL, self, MAX_PATH);
  _snwprintf(line, sizeof line / sizeof line[0] - 1, L"%ls could not start %ls: error %lu on attempt %d of %d; trying again\n",
             self, program, error, attempt, START_PROCESS_ATTEMPTS);
  HANDLE log = CreateFileW(WINE_RETRIES_LOG, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (log == INVALID_HANDLE_VALUE) return;
  int length = WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, sizeof bytes, NULL, NULL);
  DWORD written;
  if (length > 1) WriteFile(log, bytes, (DWORD)length - 1, &written, NULL);
  CloseHandle(log);
}

/* The retry tests set QUORVANTA_WINE_START_REFUSALS=n: the first n attempts of each start fail
 * here as Wine fails them under load. */
static BOOL refusedForTest(int attempt) {
  wchar_t text[16];
  return GetEnvironmentVariableW(L"QUORVANTA_WINE_START_REFUSALS", text, 16) > 0 && attempt <= _wtoi(text);
}

/* CreateProcessW(program, commandLine, NULL, NULL, inherit, 0, NULL, NULL, startup, process);
 * program may be NULL, then the first word of commandLine names it. */
static BOOL startProcess(const wchar_t* program, wchar_t* commandLine, BOOL inherit, STARTUPINFOW* startup,
                         PROCESS_INFORMATION* process) {
  for (int attempt = 1;; ++attempt) {
    if (refusedForTest(attempt)) {
      SetLastError(ERROR_INTERNAL_ERROR);
    } else if (CreateProcessW(program, commandLine, NULL, NULL, inherit, 0, NULL, NULL, startup, process)) {
      return TRUE;
    }
    DWORD error = GetLastError();
    if (!isWineStartFailure(error) || attempt == START_PROCESS_ATTEMPTS) {
      SetLastError(error);
      return FALSE;
    }
    logWineRetry(program ? program : commandLine, error, attempt);
    Sleep(500 * attempt);
  }
}

#endif
