#pragma once

#include <string>
#include <vector>

#include "platform.h"

namespace quorvanta {

// Runs the launcher logic away from Windows: real files under POSIX (Windows-form
// paths mapped to '/'), the shell call and the message box recorded instead of made.
class HostPlatform : public Platform {
 public:
  struct ShellCall {
    std::string verb, file, parameters, folder;
    int showCommand = 0;
  };
  struct Box {
    std::string text, caption;
    unsigned style = 0;
  };

  std::string environment(const std::string& name) override;
  Error createFolders(const std::string& path) override;
  Error createFile(const std::string& path, std::unique_ptr<OutputFile>& file) override;
  Error systemFolder(std::string& folder) override;
  ShellResult shellExecute(const std::string& verb, const std::string& file,
                           const std::string& parameters, const std::string& folder,
                           int showCommand) override;
  void messageBox(const std::string& text, const std::string& caption, unsigned style) override;
  std::string systemMessage(std::uint32_t code) override;

  std::vector<ShellCall> shellCalls;
  std::vector<Box> boxes;
  // What shellExecute answers; above 32 means the window opened.
  ShellResult shellAnswer{42, 0};
};

// A Windows-form path as a POSIX one.
std::string toHostPath(const std::string& windowsPath);

}  // namespace quorvanta
