#pragma once

#include <string>
#include <utility>

#include "platform_host.h"

namespace quorvanta::bench {

// The host platform with LOCALAPPDATA pointing at a folder of our choosing, so the
// setup folder becomes <folder>/QuorvantaInstaller/setup-v1.
class FolderPlatform : public HostPlatform {
 public:
  explicit FolderPlatform(std::string folder) : folder_(std::move(folder)) {}

  std::string environment(const std::string& name) override {
    return name == "LOCALAPPDATA" ? folder_ : HostPlatform::environment(name);
  }

 private:
  std::string folder_;
};

}  // namespace quorvanta::bench
