/*
 * Declares the Win32 implementation of Platform. It adds no fields, so calls share no state
 * through the object, and an open file's handle is kept by the OutputFile that createFile returns.
 */
#pragma once

#include "platform.h"

namespace quorvanta {

// The launcher's operating-system services on Windows.
class WindowsPlatform : public Platform {
 public:
  std::string environment(const std::string& name) override;
  Error createFolders(const std::string& path) override;
  Error createFile(const std::string& path, std::unique_ptr<OutputFile>& file) override;
  Error systemFolder(std::string& folder) override;
  ShellResult shellExecute(const std::string& verb, const std::string& file,
                           const std::string& parameters, const std::string& folder,
                           int showCommand) override;
  // Defined in msgbox_windows.cpp, which returns without showing anything if MessageBoxW cannot be
  // bound.
  void messageBox(const std::string& text, const std::string& caption, unsigned style) override;
  std::string systemMessage(std::uint32_t code) override;
};

}  // namespace quorvanta
