#include <windows.h>

#include "install.h"
#include "payload_archive.h"
#include "platform_windows.h"

int main() {
  // Before anything can load a DLL: the launcher usually starts from Downloads, and a
  // DLL planted there under a system name would otherwise run with the user's rights.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  quorvanta::WindowsPlatform platform;
  return quorvanta::runLauncher(platform, {quorvanta::kPayloadArchive, quorvanta::kPayloadArchiveSize});
}
