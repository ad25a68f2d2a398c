/* Stands in for powershell.exe: records the command line it was given and the folder
 * it was started in, one per line (UTF-8), in record.txt beside itself. */
#include <windows.h>

#include <stdio.h>

static void writeUtf8Line(FILE* out, const wchar_t* text) {
  char buffer[65536];
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
  if (length > 0) fwrite(buffer, 1, (size_t)(length - 1), out);
  fputc('\n', out);
}

int wmain(void) {
  wchar_t recordPath[MAX_PATH];
  DWORD length = GetModuleFileNameW(NULL, recordPath, MAX_PATH);
  while (length > 0 && recordPath[length - 1] != L'\\') --length;
  wcscpy(recordPath + length, L"record.txt");

  wchar_t folder[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, folder);

  FILE* out = _wfopen(recordPath, L"wb");
  if (!out) return 1;
  writeUtf8Line(out, GetCommandLineW());
  writeUtf8Line(out, folder);
  fclose(out);
  return 0;
}
