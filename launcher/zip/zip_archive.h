#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "error.h"

namespace quorvanta {

// One member as the central directory describes it; sizes are the 64-bit values
// (zip64 extra field applied where the 32-bit field holds 0xFFFFFFFF).
struct ZipEntry {
  std::string name;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint64_t localHeaderOffset = 0;
};

// A decompressing stream over one entry. It never yields more bytes than the entry
// declares, and at its end it checks the length and the CRC-32.
class EntryReader {
 public:
  virtual ~EntryReader() = default;
  // Fills up to `capacity` bytes and sets `count`; no error with count 0 means the
  // data has ended and passed the length and CRC-32 checks. An error always comes
  // with count 0: every byte produced before a failure was found has gone out with
  // earlier calls, so the final chunk arrives without an error and the verdict on
  // length and checksum comes from the call after it. Every call after an error
  // returns that error again. A capacity of 0 reads nothing.
  virtual Error read(unsigned char* buffer, std::size_t capacity, std::size_t& count) = 0;
};

// A ZIP archive read in place from memory; the bytes must outlive the archive and
// every reader opened from it.
class ZipArchive {
 public:
  // Parses the end record(s) and the central directory.
  static Error open(const unsigned char* data, std::size_t size, ZipArchive& archive);

  const std::vector<ZipEntry>& entries() const { return entries_; }

  // Checks the local header and the data range, then starts the stream.
  Error openEntry(const ZipEntry& entry, std::unique_ptr<EntryReader>& reader) const;

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::vector<ZipEntry> entries_;
};

}  // namespace quorvanta
