/*
 * Passes file operations on to the host platform but lets a chosen open, write or close fail with
 * a predictable text, and supplies the temporary folder and file helpers for the tests. createFile
 * wraps each real file, and the wrapper counts on the platform it came from, so numbers run over
 * all files together. The platform therefore has to outlive the files it hands out.
 */
#include "faulty_platform.h"

#include <stdlib.h>  // mkdtemp

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvanta::testing {

namespace {

// Passes everything through to the real file, failing the writes and closes chosen
// by the owning platform.
class FaultyFile : public OutputFile {
 public:
  FaultyFile(FaultyPlatform& platform, std::unique_ptr<OutputFile> file, std::string path)
      : platform_(platform), file_(std::move(file)), path_(std::move(path)) {}

  Error write(const unsigned char* data, std::size_t size) override {
    // Counting comes before the comparison, so numbers start at 1 and 0 matches no call. A failed
    // write does not reach the real file.
    if (++platform_.writes == platform_.failWriteNumber) {
      return "write " + path_ + ": " + platform_.systemMessage(112);
    }
    return file_->write(data, size);
  }

  Error close() override {
    // The real file is closed even when a failure is due, and the injected error then replaces the
    // real result.
    Error error = file_->close();
    if (++platform_.closes == platform_.failCloseNumber) {
      return "close " + path_ + ": " + platform_.systemMessage(5);
    }
    return error;
  }

 private:
  FaultyPlatform& platform_;
  std::unique_ptr<OutputFile> file_;
  std::string path_;
};

}  // namespace

std::string FaultyPlatform::environment(const std::string& name) {
  const auto found = variables.find(name);
  return found == variables.end() ? std::string() : found->second;
}

Error FaultyPlatform::createFolders(const std::string& path) {
  if (failMkdir) return "mkdir " + path + ": " + systemMessage(5);
  return HostPlatform::createFolders(path);
}

Error FaultyPlatform::createFile(const std::string& path, std::unique_ptr<OutputFile>& file) {
  if (++opens == failOpenNumber) return "open " + path + ": " + systemMessage(32);
  std::unique_ptr<OutputFile> real;
  // file is set only after the real open succeeded; on an error the caller's pointer stays as it
  // was.
  if (Error error = HostPlatform::createFile(path, real)) return error;
  file = std::make_unique<FaultyFile>(*this, std::move(real), path);
  return {};
}

Error FaultyPlatform::systemFolder(std::string& folder) {
  if (failSystemFolder) return systemMessage(8);
  return HostPlatform::systemFolder(folder);
}

// Fixed texts, so expectations do not depend on the C library's wording.
std::string FaultyPlatform::systemMessage(std::uint32_t code) {
  return "system message " + std::to_string(code);
}

TemporaryFolder::TemporaryFolder() {
  // mkdtemp replaces the six X characters in place, so it needs this writable buffer.
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvanta-test-XXXXXX").string();
  path_ = ::mkdtemp(pattern.data());
}

TemporaryFolder::~TemporaryFolder() {
  // With an error_code, a failed removal is not thrown out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

std::string toWindowsForm(const std::string& hostPath) {
  std::string path = hostPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace quorvanta::testing
