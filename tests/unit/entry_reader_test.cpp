/*
 * Builds small ZIP archives in memory, opens them through ZipArchive and checks which bytes each
 * EntryReader delivers and which error, if any, ends it. The helpers shape a TestEntry, buildZip
 * turns it into archive bytes, openAll makes the readers and drain reads one to its end. The
 * readers point into the archive bytes, so each test keeps those in a local declared before the
 * readers. One table of cases runs with three chunk sizes; separate tests cover an entry far
 * larger than declared, a zero-length read and two readers used in turn.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zip/zip_archive.h"
#include "zip_writer.h"

namespace quorvanta {
namespace {

using namespace std::string_literals;
using testing::buildZip;
using testing::TestEntry;

// Spelled out here rather than taken from kNotValidZip, so a changed message fails these tests.
constexpr const char kNotValid[] = "zip: not a valid zip file";
constexpr const char kChecksum[] = "zip: checksum error";
constexpr const char kEof[] = "unexpected EOF";

// Long and repetitive enough for real Huffman blocks with back references.
const std::string kText = [] {
  std::string text;
  for (int line = 0; line < 200; ++line) {
    text += "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog\n";
  }
  return text;
}();

// Hand-made raw Deflate: a stored block is 1 header byte (BFINAL, BTYPE 00), then
// LEN and its complement NLEN, then LEN bytes.
const std::string kStoredBlockAbc = "\x00\x03\x00\xfc\xff"s + "abc";      // not final
// The s suffix keeps the zero bytes, which would otherwise end the string. "abc" is a literal of
// its own because a, b and c are hex digits and would be read as part of \xff.
const std::string kFinalBlockCutShort = "\x01\x05\x00\xfa\xff"s + "abc";  // LEN 5, 3 bytes

TestEntry member(std::uint16_t method, std::string data) {
  TestEntry entry;
  entry.name = "member.txt";
  entry.data = std::move(data);
  entry.method = method;
  return entry;
}
// ZIP method 0 is stored, 8 is Deflate.
TestEntry stored(std::string data) { return member(0, std::move(data)); }
TestEntry deflated(std::string data) { return member(8, std::move(data)); }

// Leaves entry.data alone, so the size the archive declares can disagree with what it holds.
TestEntry declaring(TestEntry entry, std::uint64_t size) {
  entry.declaredSize = size;
  return entry;
}
TestEntry withCrc(TestEntry entry, std::uint32_t crc) {
  entry.crc = crc;
  return entry;
}
// `entry.data` still sets the declared size and the CRC.
TestEntry withRawData(TestEntry entry, std::string raw) {
  entry.rawData = std::move(raw);
  return entry;
}
TestEntry withDescriptor(TestEntry entry) {
  entry.dataDescriptor = true;
  return entry;
}
TestEntry asZip64(TestEntry entry) {
  entry.zip64 = true;
  return entry;
}

// Everything the consumer sees when it reads until the end or the first error.
struct Drained {
  std::string bytes;
  Error error;
  // Set when the failing read also handed out bytes. The table expects false: good bytes come
  // first, and the error comes from a later read with count 0.
  bool bytesCameWithError = false;
  Error errorAfterwards;  // from one more read
  std::size_t countAfterwards = 0;
};

// chunk must be above 0: a zero-length read gives count 0 and no error, which the loop would take
// for the end of the entry.
Drained drain(EntryReader& reader, std::size_t chunk) {
  Drained out;
  std::vector<unsigned char> buffer(chunk);
  for (;;) {
    std::size_t count = 0;
    out.error = reader.read(buffer.data(), chunk, count);
    out.bytes.append(reinterpret_cast<const char*>(buffer.data()), count);
    if (out.error) out.bytesCameWithError = count > 0;
    if (out.error || count == 0) break;
  }
  // The verdict must last: after an error the same error comes back, after a clean end another
  // empty read.
  out.errorAfterwards = reader.read(buffer.data(), chunk, out.countAfterwards);
  return out;
}

// An exact-size copy, so that AddressSanitizer reports any read past the end.
std::vector<unsigned char> bytesOf(const std::string& zip) { return {zip.begin(), zip.end()}; }

// The readers point into `zip`, which must outlive them.
std::vector<std::unique_ptr<EntryReader>> openAll(const std::vector<unsigned char>& zip) {
  // The archive is a local and gone on return, so the readers have to work from the bytes in zip
  // alone.
  std::vector<std::unique_ptr<EntryReader>> readers;
  ZipArchive archive;
  // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value. A
  // failure here shows up as missing readers, so callers assert the count before indexing.
  EXPECT_EQ(ZipArchive::open(zip.data(), zip.size(), archive), std::nullopt);
  for (const ZipEntry& entry : archive.entries()) {
    std::unique_ptr<EntryReader> reader;
    EXPECT_EQ(archive.openEntry(entry, reader), std::nullopt);
    if (reader) readers.push_back(std::move(reader));
  }
  return readers;
}

TEST(EntryReader, DeliversDeclaredBytesThenTheVerdict) {
  struct Case {
    const char* label;
    TestEntry entry;
    std::string delivered;
    Error error;
  };
  const std::string shortText = kText.substr(0, kText.size() - 1);
  const Case cases[] = {
      {"stored", stored(kText), kText, std::nullopt},
      {"deflate", deflated(kText), kText, std::nullopt},
      {"empty stored", stored(""), "", std::nullopt},
      {"empty deflate", deflated(""), "", std::nullopt},
      {"stored with data descriptor", withDescriptor(stored(kText)), kText, std::nullopt},
      {"deflate with data descriptor", withDescriptor(deflated(kText)), kText, std::nullopt},
      {"deflate with zip64 sizes", asZip64(deflated(kText)), kText, std::nullopt},
      {"recorded CRC of zero is never compared", withCrc(deflated(kText), 0), kText, std::nullopt},
      {"stored checksum mismatch", withCrc(stored(kText), 0x12345678), kText, kChecksum},
      {"deflate checksum mismatch", withCrc(deflated(kText), 0x12345678), kText, kChecksum},
      {"stored declared one byte long", declaring(stored(kText), kText.size() + 1), kText, kEof},
      {"deflate declared one byte long", declaring(deflated(kText), kText.size() + 1), kText, kEof},
      {"stored declared one byte short", declaring(stored(kText), kText.size() - 1), shortText,
       kNotValid},
      {"deflate declared one byte short", declaring(deflated(kText), kText.size() - 1), shortText,
       kNotValid},
      {"declared empty but holding data", declaring(deflated(kText), 0), "", kNotValid},
      {"deflate cut inside its final block", withRawData(deflated("abcde"), kFinalBlockCutShort),
       "abc", kEof},
      {"deflate without a final block", withRawData(deflated("abc"), kStoredBlockAbc), "abc", kEof},
      // The offset counts the bytes inflate took up to the damage, not the input given.
      // Here the first byte is final with block type 3, which does not exist.
      {"corrupt block type", withRawData(deflated("abc"), "\xff\xff\xff\xff"), "",
       "flate: corrupt input before offset 1"},
      // A stored block whose NLEN is not the complement of LEN.
      {"corrupt stored block lengths", withRawData(deflated("abc"), "\x01\x01\x00\x00\x00zzzz"s),
       "", "flate: corrupt input before offset 5"},
      // The good block's output comes out before the error on byte 9.
      {"corrupt block after good output", withRawData(deflated("abcdef"), kStoredBlockAbc + "\xff"),
       "abc", "flate: corrupt input before offset 9"},
  };
  for (const Case& c : cases) {
    // kText is 10690 bytes: 32768 has room for it in a single read, while 1 and 7 spread it, and
    // the error cases, over many calls.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{32768}}) {
      SCOPED_TRACE(std::string(c.label) + ", chunks of " + std::to_string(chunk));
      const auto zip = bytesOf(buildZip({c.entry}));
      auto readers = openAll(zip);
      ASSERT_EQ(readers.size(), 1u);
      const Drained out = drain(*readers[0], chunk);
      EXPECT_EQ(out.bytes, c.delivered);
      EXPECT_EQ(out.error, c.error);
      EXPECT_FALSE(out.bytesCameWithError);
      EXPECT_EQ(out.errorAfterwards, c.error);
      EXPECT_EQ(out.countAfterwards, 0u);
    }
  }
}

TEST(EntryReader, StopsABombAtItsDeclaredSize) {
  const std::size_t declared = std::size_t{1} << 20;
  // 64 MiB of zeros declared as 1 MiB: exactly 1048576 bytes may come out, then the error, however
  // much more the stream would inflate to.
  const auto zip = bytesOf(buildZip({declaring(deflated(std::string(64u << 20, '\0')), declared)}));
  auto readers = openAll(zip);
  ASSERT_EQ(readers.size(), 1u);
  const Drained out = drain(*readers[0], 32768);
  EXPECT_EQ(out.bytes, std::string(declared, '\0'));
  EXPECT_EQ(out.error, kNotValid);
}

TEST(EntryReader, ReadsNothingIntoAnEmptyBuffer) {
  const auto zip = bytesOf(buildZip({deflated("abc")}));
  auto readers = openAll(zip);
  ASSERT_EQ(readers.size(), 1u);
  unsigned char byte = 0;
  // Starts at 1 so that the check below proves read sets it to 0.
  std::size_t count = 1;
  EXPECT_EQ(readers[0]->read(&byte, 0, count), std::nullopt);
  EXPECT_EQ(count, 0u);
  // The empty read must neither consume data nor end the entry, so all three bytes are still to
  // come.
  EXPECT_EQ(drain(*readers[0], 16).bytes, "abc");
}

TEST(EntryReader, KeepsEachReadersStateApart) {
  std::string other = kText;
  // Same length as kText but different bytes, so output that strays from one reader to the other
  // shows in the comparison.
  std::reverse(other.begin(), other.end());
  TestEntry second = deflated(other);
  second.name = "second.txt";
  const auto zip = bytesOf(buildZip({deflated(kText), second}));
  auto readers = openAll(zip);
  ASSERT_EQ(readers.size(), 2u);

  std::string first, last;
  // Both readers fill this buffer in turn, so neither can rely on finding its earlier output
  // there.
  unsigned char buffer[100];
  // Ends after a round in which neither reader delivers anything. A reader that finishes first is
  // read again and must go on returning count 0 without an error.
  for (bool more = true; more;) {
    more = false;
    for (auto [reader, out] :
         {std::pair{readers[0].get(), &first}, std::pair{readers[1].get(), &last}}) {
      std::size_t count = 0;
      ASSERT_EQ(reader->read(buffer, sizeof buffer, count), std::nullopt);
      out->append(reinterpret_cast<const char*>(buffer), count);
      more = more || count > 0;
    }
  }
  EXPECT_EQ(first, kText);
  EXPECT_EQ(last, other);
}

}  // namespace
}  // namespace quorvanta
