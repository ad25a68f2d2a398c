#include "setup_window.h"

#include "text/windows_path.h"

namespace quorvanta {

namespace {

constexpr int kShowNormal = 1;
constexpr std::uintptr_t kHighestShellError = 32;

std::string failure(std::uintptr_t code, const std::string& message) {
  return "could not open Windows setup window (code " + std::to_string(code) + "): " + message;
}

}  // namespace

Error openSetupWindow(Platform& platform, const std::string& setupFolder) {
  // The full path, never the bare name: the shell would look first in the folder the
  // launcher started from (usually Downloads), where anyone could leave a powershell.exe.
  std::string systemFolder;
  if (Error error = platform.systemFolder(systemFolder)) return failure(0, *error);
  const std::string powershell =
      joinWindowsPath(systemFolder, "WindowsPowerShell\\v1.0\\powershell.exe");

  const std::string script = joinWindowsPath(setupFolder, "INSTALL_SOCIAL_POSTER.ps1");
  const std::string parameters =
      "-NoLogo -NoProfile -ExecutionPolicy Bypass -File \"" + script + "\"";

  const ShellResult result =
      platform.shellExecute("open", powershell, parameters, setupFolder, kShowNormal);
  if (result.code > kHighestShellError) return {};
  return failure(result.code, platform.systemMessage(result.lastError));
}

}  // namespace quorvanta
