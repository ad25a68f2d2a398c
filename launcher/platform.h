#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "error.h"

namespace quorvanta {

// A file opened for sequential writing. Error texts name the operation and the
// path: "write <path>: <message>", "close <path>: <message>".
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual Error write(const unsigned char* data, std::size_t size) = 0;
  // Releases the file; called exactly once.
  virtual Error close() = 0;
};

// What ShellExecuteW answered: its result and the last-error value read right after.
struct ShellResult {
  std::uintptr_t code = 0;
  std::uint32_t lastError = 0;
};

// The operating-system services the launcher logic needs. Paths are always in
// Windows form (backslashes); an implementation elsewhere maps them at its boundary.
class Platform {
 public:
  virtual ~Platform() = default;

  // The variable's value; unset and empty are alike.
  virtual std::string environment(const std::string& name) = 0;

  // Creates the folder and its missing parents; an existing folder is success.
  // Failure: "mkdir <path of the folder that failed>: <message>".
  virtual Error createFolders(const std::string& path) = 0;

  // Opens for writing only, creating or truncating; failure: "open <path>: <message>".
  virtual Error createFile(const std::string& path, std::unique_ptr<OutputFile>& file) = 0;

  // The Windows system folder (where the system's own programs live); failure: the
  // system's message.
  virtual Error systemFolder(std::string& folder) = 0;

  virtual ShellResult shellExecute(const std::string& verb, const std::string& file,
                                   const std::string& parameters, const std::string& folder,
                                   int showCommand) = 0;

  // Blocks until the user dismisses the box.
  virtual void messageBox(const std::string& text, const std::string& caption,
                          unsigned style) = 0;

  // The system's text for an error code (see system_message.h).
  virtual std::string systemMessage(std::uint32_t code) = 0;
};

}  // namespace quorvanta
