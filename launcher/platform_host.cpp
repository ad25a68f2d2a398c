/*
 * Carries out the platform services with POSIX calls, while callers keep using Windows-form paths.
 * Paths are converted at the moment of each system call, and error texts keep the form the caller
 * passed. Files are real, but shell calls and message boxes are only appended to public vectors
 * for the caller to inspect.
 */
#include "platform_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "create_folders.h"

namespace quorvanta {

namespace {

std::string failure(const char* operation, const std::string& path, int code) {
  return std::string(operation) + " " + path + ": " + std::strerror(code);
}

class HostFile : public OutputFile {
 public:
  HostFile(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
  // Closes the file only if close() was never called, as when a write fails and the caller just
  // drops the object.
  ~HostFile() override {
    if (descriptor_ >= 0) ::close(descriptor_);
  }

  Error write(const unsigned char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t written = ::write(descriptor_, data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        return failure("write", path_, errno);
      }
      // write may take fewer bytes than asked: if 20000 of 32768 are taken, the loop goes round
      // again for the other 12768.
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    return {};
  }

  Error close() override {
    const int result = ::close(descriptor_);
    // Cleared even when closing failed, so the destructor cannot close a descriptor number that
    // may by then belong to another file.
    descriptor_ = -1;
    if (result != 0) return failure("close", path_, errno);
    return {};
  }

 private:
  int descriptor_;
  std::string path_;
};

}  // namespace

std::string toHostPath(const std::string& windowsPath) {
  std::string path = windowsPath;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string HostPlatform::environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

Error HostPlatform::createFolders(const std::string& path) {
  const auto isFolder = [](const std::string& folder) {
    struct stat status {};
    return ::stat(toHostPath(folder).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  };
  const auto makeFolder = [](const std::string& folder) -> Error {
    if (::mkdir(toHostPath(folder).c_str(), 0700) != 0) return failure("mkdir", folder, errno);
    return {};
  };
  // Parents are found at backslashes only. For "/tmp/a\b" this makes "/tmp/a" and then "/tmp/a/b",
  // but "/tmp" must already exist.
  return createFoldersWith(path, isFolder, makeFolder);
}

Error HostPlatform::createFile(const std::string& path, std::unique_ptr<OutputFile>& file) {
  const int descriptor = ::open(toHostPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (descriptor < 0) return failure("open", path, errno);
  file = std::make_unique<HostFile>(descriptor, path);
  return {};
}

Error HostPlatform::systemFolder(std::string& folder) {
  folder = "C:\\Windows\\System32";
  return {};
}

ShellResult HostPlatform::shellExecute(const std::string& verb, const std::string& file,
                                       const std::string& parameters, const std::string& folder,
                                       int showCommand) {
  shellCalls.push_back({verb, file, parameters, folder, showCommand});
  // The answer is whatever the caller put in shellAnswer beforehand; the arguments do not affect
  // it.
  return shellAnswer;
}

void HostPlatform::messageBox(const std::string& text, const std::string& caption,
                              unsigned style) {
  boxes.push_back({text, caption, style});
}

std::string HostPlatform::systemMessage(std::uint32_t code) {
  return std::strerror(static_cast<int>(code));
}

}  // namespace quorvanta
