#include "extract.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "text/quote.h"
#include "text/windows_path.h"
#include "zip/zip_archive.h"

namespace quorvanta {

namespace {

constexpr std::uint64_t kMaxEntrySize = 5242880;  // 5 MiB, as declared in the central directory
constexpr std::size_t kCopyBufferSize = 32768;

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9 name devices in any letter case, whatever
// follows the first full stop.
bool isDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  const bool numbered = stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0;
  return numbered && stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9';
}

// A member must land directly in the setup folder (no folder part, no way up) as a plain
// file under exactly its own name. Windows cuts a name at a NUL, reads a colon as a data
// stream, opens a device for a reserved name and drops trailing full stops and blanks.
bool isPlainFileName(const std::string& name) {
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return false;
  if (name.find("..") != std::string::npos) return false;
  for (const char c : name) {
    if (isControl(c)) return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  return !isDeviceName(name);
}

Error copyStream(EntryReader& reader, OutputFile& file, std::vector<unsigned char>& buffer) {
  for (;;) {
    std::size_t count = 0;
    if (Error error = reader.read(buffer.data(), buffer.size(), count)) return error;
    if (count == 0) return {};
    if (Error error = file.write(buffer.data(), count)) return error;
  }
}

Error extractEntry(Platform& platform, const ZipArchive& zip, const ZipEntry& entry,
                   const std::string& setupFolder, std::vector<unsigned char>& buffer) {
  // The name is judged first, so an entry that breaks both rules reports its name.
  if (!isPlainFileName(entry.name)) return "unexpected installer file " + quote(entry.name);
  if (entry.uncompressedSize > kMaxEntrySize) return std::string("unexpected file size");

  std::unique_ptr<EntryReader> reader;
  if (Error error = zip.openEntry(entry, reader)) return error;

  std::unique_ptr<OutputFile> file;
  if (Error error = platform.createFile(joinWindowsPath(setupFolder, entry.name), file)) {
    return error;  // `reader` closes on the way out, before the caller sees the error
  }
  Error copyError = copyStream(*reader, *file, buffer);
  Error closeError = file->close();
  reader.reset();
  return copyError ? copyError : closeError;
}

}  // namespace

Error extractPayload(Platform& platform, ArchiveBytes archive, std::string& setupFolder) {
  const std::string localAppData = platform.environment("LOCALAPPDATA");
  if (localAppData.empty()) return std::string("Windows LOCALAPPDATA folder not available");

  const std::string folder =
      joinWindowsPath(joinWindowsPath(localAppData, "QuorvantaInstaller"), "setup-v1");
  if (Error error = platform.createFolders(folder)) return error;

  ZipArchive zip;
  if (Error error = ZipArchive::open(archive.data, archive.size, zip)) return error;

  std::vector<unsigned char> buffer(kCopyBufferSize);
  for (const ZipEntry& entry : zip.entries()) {
    if (Error error = extractEntry(platform, zip, entry, folder, buffer)) return error;
  }
  setupFolder = folder;
  return {};
}

}  // namespace quorvanta
