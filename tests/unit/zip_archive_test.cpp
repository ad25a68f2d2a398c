/*
 * Tests that open in-memory archives with ZipArchive, either just as buildZip writes them or after
 * chosen fields have been overwritten. A case builds a string, patches it at an offset found from
 * the end record or a record signature, and passes it to OpenedZip, which copies the bytes and
 * keeps the error from ZipArchive::open beside the archive. Good input is checked by comparing the
 * listed entries with expected values. The damage table also checks whether the failure came from
 * opening the archive or from opening an entry. The field positions must match the record layouts
 * that the writer emits.
 */
#include "zip/zip_archive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zip_writer.h"

namespace quorvanta {
namespace {

using namespace std::string_literals;
using testing::buildZip;
using testing::TestEntry;

// The message expected for structural damage, whether it shows up on opening the archive or an
// entry; an unsupported method has its own text.
constexpr const char kNotValid[] = "zip: not a valid zip file";
// In a 32-bit size or offset field this value means that the real one is in the zip64 extra field.
constexpr std::uint32_t kMarker = 0xFFFFFFFF;

// Field positions inside the records, for crafting damage.
constexpr std::size_t kEndRecordSize = 22;
// The end record holds the entry count twice, for this disk at 8 and in total at 10; setEntryCount
// keeps the two equal.
constexpr std::size_t kEndDiskCount = 8;
constexpr std::size_t kEndTotalCount = 10;
constexpr std::size_t kEndDirectorySize = 12;
constexpr std::size_t kEndDirectoryOffset = 16;
constexpr std::size_t kEndCommentLength = 20;
constexpr std::size_t kZip64DirectorySize = 40;
constexpr std::size_t kLocatorRecordOffset = 8;
constexpr std::size_t kCentralCompressedSize = 20;
constexpr std::size_t kCentralUncompressedSize = 24;
constexpr std::size_t kCentralLocalOffset = 42;
// The name follows 46 fixed bytes and the extra area follows the name, so for "a.txt" the extra
// area begins at 46 + 5 = 51.
constexpr std::size_t kCentralName = 46;
constexpr std::size_t kLocalNameLength = 26;

// The archive over an exact-size copy of its bytes, so that AddressSanitizer
// reports any read past the end.
struct OpenedZip {
  // A std::string keeps a terminator after its last character, which would hide a one-byte
  // overrun; the vector has no such byte.
  explicit OpenedZip(const std::string& zip)
      : bytes(zip.begin(), zip.end()),
        error(ZipArchive::open(bytes.data(), bytes.size(), archive)) {}

  // Members are initialised in declaration order, so bytes and archive must stay above error: its
  // initialiser reads the first and fills the second. Destruction runs in reverse, so the bytes
  // outlive the archive.
  const std::vector<unsigned char> bytes;
  ZipArchive archive;
  const Error error;
};

// Reads from the highest byte down, so bytes 01 02 00 00 give 0x0201. The position is not checked;
// the caller must leave four bytes after it.
std::uint32_t getU32(const std::string& zip, std::size_t at) {
  std::uint32_t value = 0;
  // The test i-- > 0 yields 3, 2, 1, 0 without the unsigned index going below zero inside the
  // loop. The cast stops a byte such as 0xFF from being sign-extended over the bits already
  // collected.
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(zip[at + i]);
  return value;
}

// Overwrites bytes in place, so the archive keeps its length and the other offsets stay valid. The
// width must not exceed 4, since a shift by 32 bits is undefined for this type.
void putLittleEndian(std::string& zip, std::size_t at, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    zip[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
void putU16(std::string& zip, std::size_t at, std::uint16_t value) {
  putLittleEndian(zip, at, value, 2);
}
void putU32(std::string& zip, std::size_t at, std::uint32_t value) {
  putLittleEndian(zip, at, value, 4);
}

// For archives without a comment.
std::size_t endRecord(const std::string& zip) { return zip.size() - kEndRecordSize; }
// Takes the first match from the front, so neither a name nor entry data may contain the
// signature. signatureInName breaks that rule, and its case therefore works from the end record
// instead.
std::size_t firstCentralRecord(const std::string& zip) { return zip.find("PK\x01\x02"); }

TestEntry member(std::string name, std::string data, std::uint16_t method = 8) {
  TestEntry entry;
  entry.name = std::move(name);
  entry.data = std::move(data);
  entry.method = method;
  return entry;
}

// Written without a comment, as endRecord requires, and with the local header of "a.txt" at offset
// 0, which several damage cases rely on.
std::string twoEntries() { return buildZip({member("a.txt", "alpha"), member("b.txt", "bravo")}); }

std::vector<std::string> namesOf(const ZipArchive& archive) {
  std::vector<std::string> names;
  for (const ZipEntry& entry : archive.entries()) names.push_back(entry.name);
  return names;
}

// Covers Deflate, stored, data descriptor, zip64 and empty entries in one archive. "zeta.txt"
// stands before "alpha.bin", so a listing sorted by name would fail.
TEST(ZipArchive, ListsEntriesInDirectoryOrderWithCentralDirectoryValues) {
  TestEntry described = member("described.txt", "123456789");
  described.dataDescriptor = true;  // local header holds zeros; the directory has the truth
  TestEntry large = member("large.txt", "123456789");
  large.zip64 = true;
  const std::string zip =
      buildZip({member("zeta.txt", "123456789"), member("alpha.bin", "123456789", 0), described,
                large, member("empty", "", 0)});

  const OpenedZip opened(zip);
  ASSERT_EQ(opened.error, std::nullopt);
  const ZipArchive& archive = opened.archive;
  struct Expected {
    const char* name;
    std::uint16_t method;
    std::uint32_t crc;
    std::uint64_t size;
  };
  // 0xCBF43926 is the published CRC-32 check value of "123456789".
  const Expected expected[] = {{"zeta.txt", 8, 0xCBF43926, 9},
                               {"alpha.bin", 0, 0xCBF43926, 9},
                               {"described.txt", 8, 0xCBF43926, 9},
                               {"large.txt", 8, 0xCBF43926, 9},
                               {"empty", 0, 0x00000000, 0}};
  // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
  ASSERT_EQ(archive.entries().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    const ZipEntry& entry = archive.entries()[i];
    EXPECT_EQ(entry.name, expected[i].name);
    EXPECT_EQ(entry.method, expected[i].method);
    EXPECT_EQ(entry.crc32, expected[i].crc);
    EXPECT_EQ(entry.uncompressedSize, expected[i].size);
    // Opening an entry checks that it can be located and its method is supported; the contents are
    // not read here.
    std::unique_ptr<EntryReader> reader;
    EXPECT_EQ(archive.openEntry(entry, reader), std::nullopt);
    EXPECT_NE(reader, nullptr);
  }
  // The writer puts nothing before the first local header, so its offset is 0. The second entry is
  // stored, so its compressed size equals its 9 content bytes.
  EXPECT_EQ(archive.entries()[0].localHeaderOffset, 0u);
  EXPECT_EQ(archive.entries()[1].compressedSize, 9u);
}

// With no entries the writer emits only the 22-byte end record, with a directory of size 0 at
// offset 0.
TEST(ZipArchive, OpensAnArchiveWithoutEntries) {
  const OpenedZip opened(buildZip({}));
  ASSERT_EQ(opened.error, std::nullopt);
  EXPECT_TRUE(opened.archive.entries().empty());
}

// The end record sits at a fixed distance from the end only when there is no comment, so it has to
// be searched for.
TEST(ZipArchive, FindsTheEndRecordBehindAnyComment) {
  // A record-like pattern at the very end whose comment would run 100 bytes past it.
  const std::string falseRecord = "PK\x05\x06" + std::string(16, '\0') + "d" + std::string(1, '\0');
  // The false record is 4 + 16 + 2 = 22 bytes long and fills the last 22 bytes of the file, where
  // a search from the back meets it first. Its comment length of 100 cannot fit, so the search
  // must go on. The longest comment uses the full 16-bit length, which puts the real record 65535
  // + 22 = 65557 bytes before the end.
  const std::pair<const char*, std::string> comments[] = {
      {"no comment", ""},
      {"short comment", "built for the installer"},
      {"false end record inside the comment", falseRecord},
      {"longest comment", std::string(65535, 'c')},
  };
  for (const auto& [label, comment] : comments) {
    SCOPED_TRACE(label);
    const OpenedZip opened(buildZip({member("a.txt", "alpha"), member("b.txt", "bravo")}, comment));
    ASSERT_EQ(opened.error, std::nullopt);
    EXPECT_EQ(namesOf(opened.archive), (std::vector<std::string>{"a.txt", "b.txt"}));
  }
}

// A zip64 extra field supplies exactly the values whose 32-bit fields hold the
// marker, in the order uncompressed size, compressed size, local header offset.
TEST(ZipArchive, TakesMarkedValuesFromTheZip64Field) {
  struct Sizes {
    std::uint64_t uncompressed, compressed, offset;
  };
  struct Case {
    const char* label;
    bool zip64;  // the writer marks both sizes and puts them, in order, in the field
    // Pairs of a field position within the central record and the value to write there, applied
    // after the archive is built.
    std::vector<std::pair<std::size_t, std::uint32_t>> centralPatches;
    std::optional<Sizes> expected;  // none: the archive is refused
  };
  // The zip64 field here holds 5242881 and then 3, and what they mean depends on which 32-bit
  // fields are marked. With the uncompressed size patched to 10, 5242881 becomes the compressed
  // size; if the offset is marked too, 3 becomes the offset. Marking all three needs 24 bytes
  // where 16 exist, so the archive is refused. Without a zip64 field, a marked uncompressed size
  // is taken literally, while a marked compressed size is refused.
  const Case cases[] = {
      {"both sizes marked", true, {}, Sizes{5242881, 3, 0}},
      {"only the compressed size marked",
       true,
       {{kCentralUncompressedSize, 10}},
       Sizes{10, 5242881, 0}},
      {"compressed size and offset marked",
       true,
       {{kCentralUncompressedSize, 10}, {kCentralLocalOffset, kMarker}},
       Sizes{10, 5242881, 3}},
      {"offset marked but missing from the field",
       true,
       {{kCentralLocalOffset, kMarker}},
       std::nullopt},
      {"uncompressed size marked, no zip64 field",
       false,
       {{kCentralUncompressedSize, kMarker}},
       Sizes{kMarker, 3, 0}},
      {"compressed size marked, no zip64 field",
       false,
       {{kCentralCompressedSize, kMarker}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestEntry entry = member("big.bin", "");
    // Three raw bytes fix the compressed size at 3, while the declared size is free to differ, so
    // the two values cannot be confused. No entry is opened in this test, so the mismatch with the
    // contents does not matter.
    entry.rawData = "abc";
    entry.declaredSize = 5242881;
    entry.zip64 = c.zip64;
    std::string zip = buildZip({entry});
    // Only the central record is patched; the local header keeps what the writer put there.
    for (const auto& [field, value] : c.centralPatches)
      putU32(zip, firstCentralRecord(zip) + field, value);

    const OpenedZip opened(zip);
    if (!c.expected) {
      EXPECT_EQ(opened.error, kNotValid);
      continue;
    }
    ASSERT_EQ(opened.error, std::nullopt);
    ASSERT_EQ(opened.archive.entries().size(), 1u);
    const ZipEntry& listed = opened.archive.entries()[0];
    EXPECT_EQ(listed.uncompressedSize, c.expected->uncompressed);
    EXPECT_EQ(listed.compressedSize, c.expected->compressed);
    EXPECT_EQ(listed.localHeaderOffset, c.expected->offset);
  }
}

// Tells apart damage found when the directory is read from damage found only when an entry's local
// header and data are looked up.
enum class Stage { Open, OpenEntry };

// Opens the archive and then every entry; reports where the first failure arose.
std::pair<Stage, Error> firstFailure(const std::string& zip) {
  // Must stay alive while the loop runs, since the entries belong to its archive.
  const OpenedZip opened(zip);
  if (opened.error) return {Stage::Open, opened.error};
  for (const ZipEntry& entry : opened.archive.entries()) {
    std::unique_ptr<EntryReader> reader;
    if (Error error = opened.archive.openEntry(entry, reader)) return {Stage::OpenEntry, error};
  }
  // Full success is also reported with Stage::OpenEntry, so a case that expects no error must name
  // that stage.
  return {Stage::OpenEntry, std::nullopt};
}

// One zip64 entry makes the writer add the zip64 end record and locator, which the zip64 damage
// cases then search for.
std::string zip64Archive() {
  TestEntry entry = member("a.txt", "alpha");
  entry.zip64 = true;
  return buildZip({entry});
}

// The writer stores the bytes unchanged for this method, so the archive is well formed and only
// the method can be refused.
std::string unknownMethod() { return buildZip({member("a.txt", "alpha", 12)}); }

// The second name ends in a central record signature.
std::string signatureInName() {
  return buildZip({member("a.txt", "alpha"), member("bPK\x01\x02", "bravo")});
}

// A negative delta works through unsigned wraparound: -1 becomes 0xFFFFFFFF, and adding it to 100
// gives 99.
void addToU32(std::string& zip, std::size_t at, std::int32_t delta) {
  putU32(zip, at, getU32(zip, at) + static_cast<std::uint32_t>(delta));
}

// For cases whose build function already yields the input to be tested.
void intact(std::string&) {}

// Changes both counts together, so that the case tests the count against the records in the
// directory and not one count against the other.
void setEntryCount(std::string& zip, std::uint16_t count) {
  putU16(zip, endRecord(zip) + kEndDiskCount, count);
  putU16(zip, endRecord(zip) + kEndTotalCount, count);
}

TEST(ZipArchive, RefusesDamagedStructureAndUnknownMethods) {
  struct Case {
    const char* label;
    std::string (*build)();
    void (*damage)(std::string& zip);
    Stage stage;
    // Compared with the error itself, so a case fails on a wrong message as well as on a wrong
    // stage.
    const char* error;  // null: every entry opens
  };
  // Each case is meant to break one rule. The first input has 4 + 17 = 21 bytes, one short of an
  // end record. The last combines an unsupported method with a bad local header and expects the
  // structural error, so the header must be checked before the method.
  const Case cases[] = {
      {"fewer bytes than an end record", [] { return "PK\x05\x06"s + std::string(17, '\0'); },
       intact, Stage::Open, kNotValid},
      {"end record cut short", twoEntries, [](std::string& zip) { zip.pop_back(); }, Stage::Open,
       kNotValid},
      {"end record cut off", twoEntries, [](std::string& zip) { zip.resize(endRecord(zip)); },
       Stage::Open, kNotValid},
      {"comment length runs past the end", twoEntries,
       [](std::string& zip) { putU16(zip, endRecord(zip) + kEndCommentLength, 1); }, Stage::Open,
       kNotValid},
      {"directory offset past the end record", twoEntries,
       [](std::string& zip) {
         putU32(zip, endRecord(zip) + kEndDirectoryOffset, static_cast<std::uint32_t>(zip.size()));
       },
       Stage::Open, kNotValid},
      {"directory running into the end record", twoEntries,
       [](std::string& zip) { addToU32(zip, endRecord(zip) + kEndDirectorySize, 1); }, Stage::Open,
       kNotValid},
      {"last record running past the directory", twoEntries,
       [](std::string& zip) { addToU32(zip, endRecord(zip) + kEndDirectorySize, -1); }, Stage::Open,
       kNotValid},
      {"entry count too high", twoEntries, [](std::string& zip) { setEntryCount(zip, 3); },
       Stage::Open, kNotValid},
      {"entry count too low", twoEntries, [](std::string& zip) { setEntryCount(zip, 1); },
       Stage::Open, kNotValid},
      // A directory of just those 4 bytes leaves no room for the record they begin.
      {"record signature in the last bytes of the directory", signatureInName,
       [](std::string& zip) {
         // The last central record has no extra area or comment, so its name, and with it the
         // signature, ends right where the end record begins.
         const std::size_t end = endRecord(zip);
         putU32(zip, end + kEndDirectoryOffset, static_cast<std::uint32_t>(end - 4));
         putU32(zip, end + kEndDirectorySize, 4);
       },
       Stage::Open, kNotValid},
      {"central record signature", twoEntries,
       [](std::string& zip) { zip[firstCentralRecord(zip)] = 'Q'; }, Stage::Open, kNotValid},
      {"zip64 end record signature", zip64Archive,
       [](std::string& zip) { zip[zip.find("PK\x06\x06")] = 'Q'; }, Stage::Open, kNotValid},
      {"zip64 locator pointing past itself", zip64Archive,
       [](std::string& zip) {
         putU32(zip, zip.find("PK\x06\x07") + kLocatorRecordOffset,
                static_cast<std::uint32_t>(zip.size()));
       },
       Stage::Open, kNotValid},
      {"zip64 directory size one byte long", zip64Archive,
       [](std::string& zip) { addToU32(zip, zip.find("PK\x06\x06") + kZip64DirectorySize, 1); },
       Stage::Open, kNotValid},
      // The 16-byte zip64 field follows the 5-byte name "a.txt"; 17 runs past the extra area.
      {"zip64 field running past the extra area", zip64Archive,
       [](std::string& zip) { putU16(zip, firstCentralRecord(zip) + kCentralName + 5 + 2, 17); },
       Stage::Open, kNotValid},
      {"local header signature", twoEntries, [](std::string& zip) { zip[0] = 'Q'; },
       Stage::OpenEntry, kNotValid},
      {"local header past the end", twoEntries,
       [](std::string& zip) {
         // Leaves two bytes at that offset, too few even for a signature. Opening the archive
         // still succeeds, as local headers are looked at per entry.
         putU32(zip, firstCentralRecord(zip) + kCentralLocalOffset,
                static_cast<std::uint32_t>(zip.size() - 2));
       },
       Stage::OpenEntry, kNotValid},
      {"local name length running past the end", twoEntries,
       [](std::string& zip) { putU16(zip, kLocalNameLength, 0xFFFF); }, Stage::OpenEntry,
       kNotValid},
      // The data of "a.txt" starts after its 30-byte local header and 5-byte name.
      {"entry data reaching exactly the end", twoEntries,
       [](std::string& zip) {
         // 35 + (size - 35) is exactly the size, the largest length allowed. The data then
         // overlaps the directory, yet the entry must still open.
         putU32(zip, firstCentralRecord(zip) + kCentralCompressedSize,
                static_cast<std::uint32_t>(zip.size() - 35));
       },
       Stage::OpenEntry, nullptr},
      {"entry data one byte past the end", twoEntries,
       [](std::string& zip) {
         putU32(zip, firstCentralRecord(zip) + kCentralCompressedSize,
                static_cast<std::uint32_t>(zip.size() - 34));
       },
       Stage::OpenEntry, kNotValid},
      {"unsupported method", unknownMethod, intact, Stage::OpenEntry,
       "zip: unsupported compression algorithm"},
      {"unsupported method behind a damaged local header", unknownMethod,
       [](std::string& zip) { zip[0] = 'Q'; }, Stage::OpenEntry, kNotValid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string zip = c.build();
    // Patches the string in place, before OpenedZip takes its copy.
    c.damage(zip);
    const auto [stage, error] = firstFailure(zip);
    EXPECT_EQ(stage, c.stage);
    EXPECT_EQ(error, c.error ? Error(c.error) : std::nullopt);
  }
}

}  // namespace
}  // namespace quorvanta
