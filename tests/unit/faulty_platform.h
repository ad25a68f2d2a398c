#pragma once

#include <map>
#include <memory>
#include <string>

#include "archive_bytes.h"
#include "platform_host.h"

namespace quorvanta::testing {

// The host platform over a temporary folder, with failures injected at chosen steps
// ("the second write fails") and the environment given per test.
class FaultyPlatform : public HostPlatform {
 public:
  std::map<std::string, std::string> variables;
  bool failMkdir = false;
  int failOpenNumber = 0;   // 1-based count of createFile calls; 0 never fails
  int failWriteNumber = 0;  // 1-based count of writes over all files
  int failCloseNumber = 0;  // 1-based count of closes over all files
  bool failSystemFolder = false;

  int opens = 0;
  int writes = 0;
  int closes = 0;

  std::string environment(const std::string& name) override;
  Error createFolders(const std::string& path) override;
  Error createFile(const std::string& path, std::unique_ptr<OutputFile>& file) override;
  Error systemFolder(std::string& folder) override;
  std::string systemMessage(std::uint32_t code) override;
};

// A fresh temporary folder, removed with everything in it at the end of the test.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Whole-file helpers for assertions and fixtures.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);

// A test archive as the launcher sees its embedded one.
inline ArchiveBytes bytesOf(const std::string& archive) {
  return {reinterpret_cast<const unsigned char*>(archive.data()), archive.size()};
}

// A host path as the launcher logic writes it ('/' becomes '\').
std::string toWindowsForm(const std::string& hostPath);

}  // namespace quorvanta::testing
