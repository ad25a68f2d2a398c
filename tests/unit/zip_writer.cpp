/*
 * Builds ZIP archives in memory by appending little-endian fields to one string. buildZip turns
 * each TestEntry into a Member, writes its local header, data and optional descriptor, and keeps
 * the Member so that the central directory can be written from it afterwards. Offsets are read
 * from the string's current length, so the order of the appends is part of the format. The end
 * records come last, because they need the final place and size of the directory.
 */
#include "zip_writer.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace quorvanta::testing {
namespace {

constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kDataDescriptorFlag = 0x0008;
// The day is in bits 0-4, the month in bits 5-8 and the years since 1980 above them: 0x21 is month
// 1, day 1. Zero would give month 0 and day 0, which is no date.
constexpr std::uint16_t kDosDate = 0x0021;  // 1980-01-01, the earliest DOS date
constexpr std::uint32_t kMarker32 = 0xFFFFFFFF;
constexpr std::uint16_t kMarker16 = 0xFFFF;

// What the local header, the descriptor and the central record say of a member.
struct Member {
  std::string name;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  // Length of the bytes really written, including raw data; the uncompressed size may instead be a
  // declared value that does not match.
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  // Position in the output string, which is also the file offset because the archive starts at 0.
  std::uint64_t localHeaderOffset = 0;
  bool zip64 = false;
};

// Low byte first, whatever the byte order of the machine; the wider writers build on this one.
void putU16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

// Low half first, so the signature 0x04034b50 comes out as 50 4b 03 04, which reads "PK" followed
// by 3 and 4.
void putU32(std::string& out, std::uint32_t value) {
  putU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  putU16(out, static_cast<std::uint16_t>(value >> 16));
}

void putU64(std::string& out, std::uint64_t value) {
  putU32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFF));
  putU32(out, static_cast<std::uint32_t>(value >> 32));
}

// Computed over the uncompressed content, as ZIP requires; empty data gives 0.
std::uint32_t crcOf(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// Raw Deflate (no zlib header or trailer), as ZIP members carry it.
std::string rawDeflate(const std::string& data) {
  // Zeroed so that zlib finds null allocator hooks and uses its own.
  z_stream stream{};
  // A negative window size is what tells zlib to leave out its header and trailer.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound is an upper limit for this stream's settings, so a single call with Z_FINISH has
  // room to complete.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<const Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // Cuts the buffer from the upper limit down to the bytes produced.
  out.resize(stream.total_out);
  // Released before the result is tested, so the throw below does not leak the stream.
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

// The bytes stored for an entry; methods other than Deflate are written as they are.
std::string memberData(const TestEntry& entry) {
  // Raw data wins over the method, so it is never compressed, even for Deflate.
  if (entry.rawData) return *entry.rawData;
  return entry.method == kDeflate ? rawDeflate(entry.data) : entry.data;
}

// Version 4.5 is the first with zip64, and 2.0 covers Deflate.
std::uint16_t versionNeeded(const Member& member) { return member.zip64 ? 45 : 20; }

// The 32-bit size fields, or the marker that sends readers to the zip64 field.
std::uint32_t sizeField(const Member& member, std::uint64_t value) {
  // Both size fields are marked together, matching putZip64Sizes, which always writes both values.
  return member.zip64 ? kMarker32 : static_cast<std::uint32_t>(value);
}

// The uncompressed size goes first here, the reverse of the order in the headers and the
// descriptor.
void putZip64Sizes(std::string& out, std::uint64_t uncompressedSize, std::uint64_t compressedSize) {
  putU16(out, 0x0001);
  // Two 8-byte values; the id and this length are not counted, so the whole field takes 20 bytes.
  putU16(out, 16);
  putU64(out, uncompressedSize);
  putU64(out, compressedSize);
}

// With a data descriptor the local header leaves CRC and sizes zero.
void putLocalHeader(std::string& out, const Member& member) {
  // The zeros also go into the zip64 field, while the 32-bit size fields still carry the marker
  // when zip64 is set.
  const bool deferred = (member.flags & kDataDescriptorFlag) != 0;
  const std::uint32_t crc = deferred ? 0 : member.crc;
  const std::uint64_t compressedSize = deferred ? 0 : member.compressedSize;
  const std::uint64_t uncompressedSize = deferred ? 0 : member.uncompressedSize;
  std::string extra;
  // Built ahead of the header because its length is written before its bytes.
  if (member.zip64) putZip64Sizes(extra, uncompressedSize, compressedSize);

  putU32(out, 0x04034b50);
  putU16(out, versionNeeded(member));
  putU16(out, member.flags);
  putU16(out, member.method);
  putU16(out, 0);  // time
  putU16(out, kDosDate);
  putU32(out, crc);
  putU32(out, sizeField(member, compressedSize));
  putU32(out, sizeField(member, uncompressedSize));
  putU16(out, static_cast<std::uint16_t>(member.name.size()));
  putU16(out, static_cast<std::uint16_t>(extra.size()));
  out += member.name;
  out += extra;
}

void putDataDescriptor(std::string& out, const Member& member) {
  putU32(out, 0x08074b50);
  putU32(out, member.crc);
  // Sizes take 8 bytes each with zip64 and 4 without, so the descriptor is 24 or 16 bytes long.
  if (member.zip64) {
    putU64(out, member.compressedSize);
    putU64(out, member.uncompressedSize);
  } else {
    putU32(out, static_cast<std::uint32_t>(member.compressedSize));
    putU32(out, static_cast<std::uint32_t>(member.uncompressedSize));
  }
}

// Holds the CRC and sizes from the Member even when the local header had zeros, so readers can
// rely on the directory for them.
void putCentralRecord(std::string& out, const Member& member) {
  std::string extra;
  if (member.zip64) putZip64Sizes(extra, member.uncompressedSize, member.compressedSize);

  putU32(out, 0x02014b50);
  putU16(out, versionNeeded(member));  // version made by
  putU16(out, versionNeeded(member));
  putU16(out, member.flags);
  putU16(out, member.method);
  putU16(out, 0);  // time
  putU16(out, kDosDate);
  putU32(out, member.crc);
  putU32(out, sizeField(member, member.compressedSize));
  putU32(out, sizeField(member, member.uncompressedSize));
  putU16(out, static_cast<std::uint16_t>(member.name.size()));
  putU16(out, static_cast<std::uint16_t>(extra.size()));
  putU16(out, 0);  // comment length
  putU16(out, 0);  // disk number
  putU16(out, 0);  // internal attributes
  putU32(out, 0);  // external attributes
  // Written as a plain 32-bit value even with zip64; the extra field carries only the sizes.
  putU32(out, static_cast<std::uint32_t>(member.localHeaderOffset));
  out += member.name;
  out += extra;
}

void putZip64EndRecords(std::string& out, std::uint64_t count, std::uint64_t directorySize,
                        std::uint64_t directoryOffset) {
  // Taken before anything is appended, because the locator below has to point back to the start of
  // this record.
  const std::uint64_t recordOffset = out.size();
  putU32(out, 0x06064b50);
  // The record has 56 bytes; without the signature (4) and this field (8), 44 remain.
  putU64(out, 44);  // size of the rest of this record
  putU16(out, 45);  // version made by
  putU16(out, 45);  // version needed
  putU32(out, 0);   // this disk
  putU32(out, 0);   // disk of the directory
  putU64(out, count);
  putU64(out, count);
  putU64(out, directorySize);
  putU64(out, directoryOffset);

  // The locator is 20 bytes long and must directly precede the ordinary end record, where readers
  // look for it.
  putU32(out, 0x07064b50);
  putU32(out, 0);  // disk of the zip64 end record
  putU64(out, recordOffset);
  putU32(out, 1);  // number of disks
}

void putEndRecord(std::string& out, std::uint64_t count, std::uint64_t directorySize,
                  std::uint64_t directoryOffset, bool zip64, const std::string& comment) {
  // With zip64, the count, size and offset are all replaced by markers, even if small, so readers
  // must go to the zip64 record.
  const std::uint16_t countField = zip64 ? kMarker16 : static_cast<std::uint16_t>(count);
  putU32(out, 0x06054b50);
  putU16(out, 0);  // this disk
  putU16(out, 0);  // disk of the directory
  putU16(out, countField);
  putU16(out, countField);
  putU32(out, zip64 ? kMarker32 : static_cast<std::uint32_t>(directorySize));
  putU32(out, zip64 ? kMarker32 : static_cast<std::uint32_t>(directoryOffset));
  // The length field has 16 bits, so a comment can be at most 65535 bytes long.
  putU16(out, static_cast<std::uint16_t>(comment.size()));
  out += comment;
}

}  // namespace

std::string buildZip(const std::vector<TestEntry>& entries, const std::string& comment) {
  std::string zip;
  std::vector<Member> members;
  for (const TestEntry& entry : entries) {
    const std::string data = memberData(entry);
    Member member;
    member.name = entry.name;
    member.method = entry.method;
    member.flags = entry.dataDescriptor ? kDataDescriptorFlag : 0;
    // The checksum covers the entry's content and not its raw data, so raw bytes need a matching
    // override if they are to verify.
    member.crc = entry.crc.value_or(crcOf(entry.data));
    member.compressedSize = data.size();
    member.uncompressedSize = entry.declaredSize.value_or(entry.data.size());
    // Must be read before the local header is appended.
    member.localHeaderOffset = zip.size();
    member.zip64 = entry.zip64;

    putLocalHeader(zip, member);
    zip += data;
    if (entry.dataDescriptor) putDataDescriptor(zip, member);
    members.push_back(member);
  }

  const std::uint64_t directoryOffset = zip.size();
  for (const Member& member : members) putCentralRecord(zip, member);
  // Measured before any end record is added, since those are not part of the directory.
  const std::uint64_t directorySize = zip.size() - directoryOffset;
  // One zip64 member is enough to switch the end records of the whole archive; an empty list gives
  // false.
  const bool zip64 = std::any_of(members.begin(), members.end(),
                                 [](const Member& member) { return member.zip64; });
  if (zip64) putZip64EndRecords(zip, members.size(), directorySize, directoryOffset);
  putEndRecord(zip, members.size(), directorySize, directoryOffset, zip64, comment);
  return zip;
}

}  // namespace quorvanta::testing
