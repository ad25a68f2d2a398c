#pragma once

#include <memory>
#include <string>

#include "folder_platform.h"

namespace quorvanta::bench {

// The folder platform with every file's bytes dropped: the extraction stage without
// the operating system's cost of writing files.
class DiscardingPlatform : public FolderPlatform {
 public:
  using FolderPlatform::FolderPlatform;

  Error createFile(const std::string&, std::unique_ptr<OutputFile>& file) override {
    file = std::make_unique<DiscardedFile>();
    return {};
  }

 private:
  class DiscardedFile : public OutputFile {
   public:
    Error write(const unsigned char*, std::size_t) override { return {}; }
    Error close() override { return {}; }
  };
};

}  // namespace quorvanta::bench
