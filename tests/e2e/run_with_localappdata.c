/* Starts a program with LOCALAPPDATA set as asked, waits, and exits with its status.
 * Wine fills LOCALAPPDATA from its own profile, so the launcher's environment can only
 * be shaped from inside Wine.
 * Usage: run_with_localappdata.exe <value | --unset | --empty> <program> [arguments...] */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include "command_line.h"
#include "start_process.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 100;
  if (wcscmp(argv[1], L"--unset") == 0) {
    SetEnvironmentVariableW(L"LOCALAPPDATA", NULL);
  } else if (wcscmp(argv[1], L"--empty") == 0) {
    SetEnvironmentVariableW(L"LOCALAPPDATA", L"");
  } else {
    SetEnvironmentVariableW(L"LOCALAPPDATA", argv[1]);
  }

  /* The child's command line: everything after our own second argument, as typed. */
  const wchar_t* rest = afterFirstArgument(afterFirstArgument(GetCommandLineW()));

  wchar_t commandLine[32768];
  if (wcslen(rest) >= sizeof commandLine / sizeof commandLine[0]) return 101;
  wcscpy(commandLine, rest);

  STARTUPINFOW startup;
  PROCESS_INFORMATION process;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  if (!startProcess(NULL, commandLine, FALSE, &startup, &process)) {
    fwprintf(stderr, L"run_with_localappdata: cannot start %ls: error %lu\n", commandLine, GetLastError());
    return 102;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 103;
  GetExitCodeProcess(process.hProcess, &status);
  return (int)status;
}
