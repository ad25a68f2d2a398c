#pragma once

// The fixed layout of the ZIP container (PKWARE APPNOTE) as the reader needs it.

#include <cstddef>
#include <cstdint>

namespace quorvanta::zip {

// The one verdict on any damaged structure.
constexpr const char kNotValidZip[] = "zip: not a valid zip file";

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndRecordSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;

// Fixed parts, before any name, extra field or comment.
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndRecordSize = 56;

constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kZip64Count = 0xFFFF;      // "see the zip64 end record"
constexpr std::uint32_t kZip64Value = 0xFFFFFFFF;  // "see the zip64 record or field"

inline std::uint16_t readU16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t readU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t readU64(const unsigned char* p) {
  return readU32(p) | (static_cast<std::uint64_t>(readU32(p + 4)) << 32);
}

// Whether [offset, offset + length) lies inside [0, limit); never overflows.
inline bool fitsWithin(std::uint64_t offset, std::uint64_t length, std::uint64_t limit) {
  return offset <= limit && length <= limit - offset;
}

}  // namespace quorvanta::zip
