#include "zip/zip_archive.h"

#include <optional>
#include <utility>

#include "zip/entry_reader.h"
#include "zip/zip_format.h"

namespace quorvanta {

using namespace zip;

namespace {

// Where the central directory lies and how many records it holds.
struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entryCount = 0;
};

// The end record closes the archive but for its comment (at most 65535 bytes), so
// it is searched backwards. A candidate whose comment would run past the end is
// a chance match inside a comment or member data.
std::optional<std::size_t> findEndRecord(const unsigned char* data, std::size_t size) {
  if (size < kEndRecordSize) return std::nullopt;
  const std::size_t last = size - kEndRecordSize;
  const std::size_t searchLength = last < 0xFFFF ? last : 0xFFFF;
  for (std::size_t back = 0; back <= searchLength; ++back) {
    const std::size_t pos = last - back;
    if (readU32(data + pos) == kEndRecordSignature && readU16(data + pos + 20) <= back) return pos;
  }
  return std::nullopt;
}

Error readZip64EndRecord(const unsigned char* data, std::size_t locator, Directory& directory) {
  const std::uint64_t recordOffset = readU64(data + locator + 8);
  if (!fitsWithin(recordOffset, kZip64EndRecordSize, locator)) return kNotValidZip;
  const unsigned char* record = data + recordOffset;
  if (readU32(record) != kZip64EndRecordSignature) return kNotValidZip;
  directory.entryCount = readU64(record + 32);
  directory.size = readU64(record + 40);
  directory.offset = readU64(record + 48);
  return {};
}

Error readDirectory(const unsigned char* data, std::size_t size, Directory& directory) {
  const std::optional<std::size_t> end = findEndRecord(data, size);
  if (!end) return kNotValidZip;
  const unsigned char* record = data + *end;
  directory.entryCount = readU16(record + 10);
  directory.size = readU32(record + 12);
  directory.offset = readU32(record + 16);
  // Without a locator the marker values are taken as they stand: 65535 entries
  // is a legal count for a plain archive.
  const bool marked = directory.entryCount == kZip64Count || directory.size == kZip64Value ||
                      directory.offset == kZip64Value;
  if (marked && *end >= kZip64LocatorSize) {
    const std::size_t locator = *end - kZip64LocatorSize;
    if (readU32(data + locator) == kZip64LocatorSignature) {
      if (Error failure = readZip64EndRecord(data, locator, directory)) return failure;
    }
  }
  if (!fitsWithin(directory.offset, directory.size, *end)) return kNotValidZip;
  return {};
}

// Takes from a zip64 extra field (id 0x0001) the values whose 32-bit fields are
// marked 0xFFFFFFFF, in their fixed order. An uncompressed size of 0xFFFFFFFF with
// no zip64 field is taken as it stands, as older writers could store it; a marked
// compressed size or offset cannot be, since the data could not be found.
bool applyZip64Extra(const unsigned char* extra, std::size_t length, ZipEntry& entry) {
  bool needUncompressed = entry.uncompressedSize == kZip64Value;
  bool needCompressed = entry.compressedSize == kZip64Value;
  bool needOffset = entry.localHeaderOffset == kZip64Value;
  for (std::size_t pos = 0; pos + 4 <= length;) {
    const std::uint16_t id = readU16(extra + pos);
    const std::size_t fieldLength = readU16(extra + pos + 2);
    pos += 4;
    if (fieldLength > length - pos) break;
    if (id == kZip64ExtraId) {
      const unsigned char* value = extra + pos;
      std::size_t left = fieldLength;
      for (auto [needed, target] : {std::pair{&needUncompressed, &entry.uncompressedSize},
                                    std::pair{&needCompressed, &entry.compressedSize},
                                    std::pair{&needOffset, &entry.localHeaderOffset}}) {
        if (!*needed) continue;
        if (left < 8) return false;
        *target = readU64(value);
        *needed = false;
        value += 8;
        left -= 8;
      }
      break;
    }
    pos += fieldLength;
  }
  return !needCompressed && !needOffset;
}

// Reads the record at `pos`, which must lie wholly before `end`, and moves `pos`
// past it.
Error readCentralRecord(const unsigned char* data, std::uint64_t end, std::uint64_t& pos,
                        ZipEntry& entry) {
  if (!fitsWithin(pos, kCentralHeaderSize, end)) return kNotValidZip;
  const unsigned char* record = data + pos;
  if (readU32(record) != kCentralHeaderSignature) return kNotValidZip;
  const std::size_t nameLength = readU16(record + 28);
  const std::size_t extraLength = readU16(record + 30);
  const std::size_t commentLength = readU16(record + 32);
  const std::uint64_t variableStart = pos + kCentralHeaderSize;
  if (!fitsWithin(variableStart, nameLength + extraLength + commentLength, end))
    return kNotValidZip;

  entry.method = readU16(record + 10);
  entry.crc32 = readU32(record + 16);
  entry.compressedSize = readU32(record + 20);
  entry.uncompressedSize = readU32(record + 24);
  entry.localHeaderOffset = readU32(record + 42);
  const unsigned char* name = record + kCentralHeaderSize;
  entry.name.assign(reinterpret_cast<const char*>(name), nameLength);
  if (!applyZip64Extra(name + nameLength, extraLength, entry)) return kNotValidZip;

  pos = variableStart + nameLength + extraLength + commentLength;
  return {};
}

Error readCentralDirectory(const unsigned char* data, const Directory& directory,
                           std::vector<ZipEntry>& entries) {
  const std::uint64_t end = directory.offset + directory.size;
  for (std::uint64_t pos = directory.offset; pos < end;) {
    ZipEntry entry;
    if (Error failure = readCentralRecord(data, end, pos, entry)) return failure;
    entries.push_back(std::move(entry));
  }
  if (entries.size() != directory.entryCount) return kNotValidZip;
  return {};
}

}  // namespace

Error ZipArchive::open(const unsigned char* data, std::size_t size, ZipArchive& archive) {
  Directory directory;
  if (Error failure = readDirectory(data, size, directory)) return failure;
  std::vector<ZipEntry> entries;
  if (Error failure = readCentralDirectory(data, directory, entries)) return failure;
  archive.data_ = data;
  archive.size_ = size;
  archive.entries_ = std::move(entries);
  return {};
}

// The structure is checked before the method, so a damaged archive reads as
// damaged whatever its members claim to be.
Error ZipArchive::openEntry(const ZipEntry& entry, std::unique_ptr<EntryReader>& reader) const {
  const std::uint64_t header = entry.localHeaderOffset;
  if (!fitsWithin(header, kLocalHeaderSize, size_)) return kNotValidZip;
  const unsigned char* local = data_ + header;
  if (readU32(local) != kLocalHeaderSignature) return kNotValidZip;
  // Sizes in the local header may be zero (data descriptor); only its name and
  // extra lengths place the data.
  const std::uint64_t dataOffset =
      header + kLocalHeaderSize + readU16(local + 26) + readU16(local + 28);
  if (!fitsWithin(dataOffset, entry.compressedSize, size_)) return kNotValidZip;
  return openEntryReader(entry, data_ + dataOffset, reader);
}

}  // namespace quorvanta
