#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::testing {

// One member for buildZip. By default it is written honestly (Deflate, true CRC and
// sizes); each override crafts one kind of damage or unusual form.
struct TestEntry {
  std::string name;
  std::string data;                            // uncompressed content
  std::uint16_t method = 8;                    // 0 stored, 8 Deflate; any other value is written stored
  std::optional<std::string> rawData;          // bytes written as the entry's data instead of compressing
  std::optional<std::uint64_t> declaredSize;   // uncompressed size put in the headers
  std::optional<std::uint32_t> crc;            // CRC-32 put in the headers
  bool zip64 = false;                          // 0xFFFFFFFF in the 32-bit size fields, real values in a zip64 extra field
  bool dataDescriptor = false;                 // flag bit 3: zeros in the local header, a descriptor after the data
};

// A small, readable ZIP writer for tests: local headers, data, central directory and
// end record (plus zip64 end records when any entry uses zip64).
std::string buildZip(const std::vector<TestEntry>& entries, const std::string& comment = "");

}  // namespace quorvanta::testing
