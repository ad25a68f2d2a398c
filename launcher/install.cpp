/*
 * Extracts the payload, passes the resulting folder to the setup window, and turns an error from
 * either step into one message box and exit status 1.
 */
#include "install.h"

#include "extract.h"
#include "setup_window.h"

namespace quorvanta {

namespace {
constexpr unsigned kErrorIconWithOk = 0x10;
}  // namespace

Error install(Platform& platform, ArchiveBytes archive) {
  std::string setupFolder;
  // extractPayload sets setupFolder only after the last member is written, so the window must not
  // be opened on failure.
  if (Error error = extractPayload(platform, archive, setupFolder)) return error;
  return openSetupWindow(platform, setupFolder);
}

void showError(Platform& platform, const std::string& text) {
  platform.messageBox(text, "Quorvanta Installer", kErrorIconWithOk);
}

int runLauncher(Platform& platform, ArchiveBytes archive) {
  const Error error = install(platform, archive);
  if (!error) return 0;
  showError(platform, "Quorvanta installation could not start: " + *error);
  return 1;
}

}  // namespace quorvanta
