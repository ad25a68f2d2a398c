// Feeds arbitrary bytes to the payload extraction as the embedded archive, and checks
// after every input that nothing but plain files of at most the size limit appeared,
// and only inside the setup folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "extract.h"
#include "platform_host.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kMaxEntrySize = 5242880;

class FuzzPlatform : public quorvanta::HostPlatform {
 public:
  explicit FuzzPlatform(std::string root) : root_(std::move(root)) {}
  std::string environment(const std::string& name) override {
    return name == "LOCALAPPDATA" ? root_ : std::string();
  }

 private:
  std::string root_;
};

const fs::path& root() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "quorvanta-fuzz-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
  }();
  return folder;
}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzPlatform platform(root().string());
  std::string setupFolder;
  (void)quorvanta::extractPayload(platform, {data, size}, setupFolder);

  const fs::path expected = root() / "QuorvantaInstaller" / "setup-v1";
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(root())) {
    const fs::path& path = item.path();
    if (path == expected || path == expected.parent_path()) continue;
    require(path.parent_path() == expected);
    require(item.is_regular_file() && !item.is_symlink());
    require(item.file_size() <= kMaxEntrySize);
  }
  for (const fs::directory_entry& item : fs::directory_iterator(expected)) fs::remove(item.path());
  return 0;
}
