/*
 * Unpacks zip archives built in memory with extractPayload and compares the returned error and the
 * files left on disk with what each case expects. The fixture points LOCALAPPDATA at a temporary
 * folder, and output is looked for in QuorvantaInstaller/setup-v1 below it. The returned Error is
 * an optional text: empty means success, otherwise its wording is part of the contract and is
 * compared. Tables that also check the files left behind take a new folder and platform for each
 * case, because files and the platform's call counters carry over from one extraction to the next.
 */
#include "extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "faulty_platform.h"
#include "zip_writer.h"

namespace quorvanta {
namespace {

using testing::buildZip;
using testing::FaultyPlatform;
using testing::TemporaryFolder;
using testing::TestEntry;

// Largest declared member size that is accepted, in bytes: 5 * 1024 * 1024 = 5242880. A member of
// kLimit + 1 bytes is refused before a file for it appears.
constexpr std::uint64_t kLimit = 5242880;

// setupFolder is an output that receives the Windows form of the folder. bytesOf hands over a
// pointer into archive, so the string has to live until the call returns; a temporary from
// buildZip in the argument list does.
Error extractWith(FaultyPlatform& platform, const std::string& archive, std::string& setupFolder) {
  return extractPayload(platform, testing::bytesOf(archive), setupFolder);
}

// File name -> content of everything in a folder.
std::map<std::string, std::string> filesIn(const std::string& folder) {
  std::map<std::string, std::string> files;
  // Constructing the iterator throws if the folder does not exist, so a setup folder that was
  // never created fails the test instead of passing as an empty map. Subfolders are not descended
  // into.
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    files[item.path().filename().string()] = testing::readFile(item.path().string());
  }
  return files;
}

class ExtractTest : public ::testing::Test {
 protected:
  // Runs before each test body, so a test can still change or erase LOCALAPPDATA. setupFolder
  // keeps '/' because the tests use it to look at the disk, while result gets the backslash form.
  ExtractTest() {
    platform.variables["LOCALAPPDATA"] = temp.path();
    setupFolder = temp.path() + "/QuorvantaInstaller/setup-v1";
  }

  Error extract(const std::string& archive) { return extractWith(platform, archive, result); }
  std::map<std::string, std::string> filesLeft() const { return filesIn(setupFolder); }

  TemporaryFolder temp;
  // Shared by all extract calls of one test, so its open, write and close counters keep running
  // across them.
  FaultyPlatform platform;
  std::string setupFolder;
  std::string result;
};

TEST_F(ExtractTest, WritesEveryMemberAndYieldsTheWindowsFormSetupFolder) {
  // The members differ in how they are packed: the second is stored (method 0) and starts with a
  // UTF-8 byte order mark that has to arrive unchanged, and the third expands to 70000 bytes, more
  // than a 16-bit count can hold.
  const std::string archive = buildZip({
      {"Social_Media_Manager_Standalone.pyw", "print('hi')\n"},
      {"setup_requirements.ps1", "\xEF\xBB\xBFWrite-Host 'ready'\n", 0},
      {"INSTALL_SOCIAL_POSTER.ps1", std::string(70000, 'x'), 8, {}, {}, {}, false, true},
  });

  ASSERT_EQ(extract(archive), std::nullopt);

  // Only the separators differ between the two forms: a temporary folder /tmp/t gives
  // \tmp\t\QuorvantaInstaller\setup-v1.
  EXPECT_EQ(result, testing::toWindowsForm(setupFolder));
  EXPECT_EQ(filesLeft(), (std::map<std::string, std::string>{
                             {"Social_Media_Manager_Standalone.pyw", "print('hi')\n"},
                             {"setup_requirements.ps1", "\xEF\xBB\xBFWrite-Host 'ready'\n"},
                             {"INSTALL_SOCIAL_POSTER.ps1", std::string(70000, 'x')},
                         }));
}

TEST_F(ExtractTest, LocalAppDataWithTrailingAndForwardSeparatorsGivesTheSameFolder) {
  // The suffix adds empty elements and a '.' element. Both have to drop out when the path is
  // cleaned, or the result would differ from setupFolder.
  platform.variables["LOCALAPPDATA"] = temp.path() + "//./";
  ASSERT_EQ(extract(buildZip({})), std::nullopt);
  EXPECT_EQ(result, testing::toWindowsForm(setupFolder));
}

TEST_F(ExtractTest, MissingLocalAppDataCreatesNothing) {
  // FaultyPlatform::environment answers an erased name with an empty string, which the code under
  // test has to treat as unset. The temporary folder itself still exists, so the last check can
  // look for anything created in it.
  platform.variables.erase("LOCALAPPDATA");
  EXPECT_EQ(extract(buildZip({{"a.txt", "a"}})), "Windows LOCALAPPDATA folder not available");
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// Each archive fails at its last member; the members before it stay written.
struct FailureCase {
  const char* label;
  std::vector<TestEntry> entries;
  std::string expectedError;
  // The complete folder contents afterwards, including a partly written last member, so a surplus
  // file fails the comparison as well.
  std::map<std::string, std::string> expectedFiles;
};

TEST_F(ExtractTest, FailuresStopAtTheFirstBadMemberAndKeepWhatWasWritten) {
  const std::string big(kLimit + 1, 'z');
  const std::map<std::string, std::string> first = {{"first.txt", "one"}};
  const TestEntry good{"first.txt", "one"};
  // For faults that show only after the bad member's file was opened. The map is taken by value,
  // so first.txt is merged into a copy: passing bad.txt yields bad.txt and first.txt.
  const auto withFirst = [&](std::map<std::string, std::string> more) {
    more.insert(first.begin(), first.end());
    return more;
  };
  // Bad names, sizes and methods are noticed before a file is created, so only first.txt remains.
  // Checksum, length and deflate faults show while data is read, so the file exists and holds what
  // came out: all of "payload" or "abc", nothing for the broken streams. The limit applies to the
  // declared size, which is why "tiny" is refused. In the damaged stream, 0xFF selects the
  // reserved deflate block type.
  const std::vector<FailureCase> cases = {
      {"slash", {good, {"docs/readme.txt", "x"}}, "unexpected installer file \"docs/readme.txt\"", first},
      {"backslash", {good, {"docs\\readme.txt", "x"}}, "unexpected installer file \"docs\\\\readme.txt\"", first},
      {"dot dot", {good, {"..", "x"}}, "unexpected installer file \"..\"", first},
      {"dot dot inside", {good, {"a..b.txt", "x"}}, "unexpected installer file \"a..b.txt\"", first},
      {"up and over", {good, {"..\\x", "x"}}, "unexpected installer file \"..\\\\x\"", first},
      {"rooted", {good, {"/x", "x"}}, "unexpected installer file \"/x\"", first},
      {"name judged before size", {good, {"../big", big}}, "unexpected installer file \"../big\"", first},
      {"declared one byte over", {good, {"big.bin", big}}, "unexpected file size", first},
      {"declared over through zip64", {good, {"big.bin", "tiny", 8, {}, kLimit + 1, {}, true}},
       "unexpected file size", first},
      {"unsupported method", {good, {"odd.bin", "data", 12}}, "zip: unsupported compression algorithm", first},
      {"checksum", {good, {"bad.txt", "payload", 8, {}, {}, 0x12345678u}}, "zip: checksum error",
       withFirst({{"bad.txt", "payload"}})},
      {"declared longer than the data", {good, {"short.txt", "abc", 0, {}, 10}}, "unexpected EOF",
       withFirst({{"short.txt", "abc"}})},
      {"damaged deflate", {good, {"broken.txt", "x", 8, std::string("\xFF\x00\x00", 3)}},
       "flate: corrupt input before offset 1", withFirst({{"broken.txt", ""}})},
      {"deflate cut short", {good, {"cut.txt", "x", 8, std::string("\x00", 1), 1}}, "unexpected EOF",
       withFirst({{"cut.txt", ""}})},
  };
  for (const FailureCase& c : cases) {
    TemporaryFolder local;
    FaultyPlatform fresh;
    fresh.variables["LOCALAPPDATA"] = local.path();
    std::string ignored;
    // Comparing the optional with a plain string also fails when no error came back at all.
    EXPECT_EQ(extractWith(fresh, buildZip(c.entries), ignored), c.expectedError) << c.label;
    EXPECT_EQ(filesIn(local.path() + "/QuorvantaInstaller/setup-v1"), c.expectedFiles) << c.label;
  }
}

// Names Windows would not open as a plain file of that name in the setup folder.
TEST_F(ExtractTest, NamesWindowsWouldMisreadAreRefusedBeforeAnythingIsWritten) {
  const std::string big(kLimit + 1, 'z');
  // Raw member name and its quoted form in the error. Names holding a NUL need an explicit length,
  // as a literal would otherwise end there: 25 characters, the NUL and x make 27. Device names are
  // matched without regard to case and up to the first dot, so Prn.tar.gz is refused like PRN.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {std::string("INSTALL_SOCIAL_POSTER.ps1\0x", 27), "\"INSTALL_SOCIAL_POSTER.ps1\\x00x\""},
      {std::string("\0", 1), "\"\\x00\""},
      {"tab\there.txt", "\"tab\\there.txt\""},
      {"bell\x07.txt", "\"bell\\a.txt\""},
      {"del\x7f.txt", "\"del\\x7f.txt\""},
      {"a:b", "\"a:b\""},
      {"setup.ps1:Zone.Identifier", "\"setup.ps1:Zone.Identifier\""},
      {"CON", "\"CON\""},
      {"con.txt", "\"con.txt\""},
      {"Prn.tar.gz", "\"Prn.tar.gz\""},
      {"aux", "\"aux\""},
      {"NUL.ps1", "\"NUL.ps1\""},
      {"COM1", "\"COM1\""},
      {"com9.log", "\"com9.log\""},
      {"LPT1.txt", "\"LPT1.txt\""},
      {"lpt9", "\"lpt9\""},
      {"trailing.", "\"trailing.\""},
      {"trailing ", "\"trailing \""},
      {".", "\".\""},
      {"", "\"\""},
  };
  for (const auto& [name, quoted] : refused) {
    TemporaryFolder local;
    FaultyPlatform fresh;
    fresh.variables["LOCALAPPDATA"] = local.path();
    std::string ignored;
    // Oversized too: the name is judged first.
    EXPECT_EQ(extractWith(fresh, buildZip({{"first.txt", "one"}, {name, big}}), ignored),
              "unexpected installer file " + quoted)
        << quoted;
    EXPECT_EQ(filesIn(local.path() + "/QuorvantaInstaller/setup-v1"),
              (std::map<std::string, std::string>{{"first.txt", "one"}}))
        << quoted;
  }

  // Near misses of the rules above: COM0 and COM10 lie outside COM1 to COM9, LPT lacks its digit,
  // console.txt and nul_x merely begin with a device name, and x.CON has it after the dot.
  const std::vector<std::string> allowed = {"console.txt", "a.b.c", "COM0", "COM10.txt", "LPT", "nul_x",
                                            ".hidden", "x.CON"};
  std::map<std::string, std::string> expected;
  std::vector<TestEntry> entries;
  for (const std::string& name : allowed) {
    // Each content carries its own name, so a member written under another member's name would be
    // caught.
    entries.push_back({name, "content of " + name});
    expected[name] = "content of " + name;
  }
  ASSERT_EQ(extract(buildZip(entries)), std::nullopt);
  EXPECT_EQ(filesLeft(), expected);
}

TEST_F(ExtractTest, DeclaredSizeLimitIsInclusive) {
  const std::string exact(kLimit, 'q');
  ASSERT_EQ(extract(buildZip({{"exact.bin", exact}})), std::nullopt);
  EXPECT_EQ(std::filesystem::file_size(setupFolder + "/exact.bin"), kLimit);
}

TEST_F(ExtractTest, BombStopsAtTheDeclaredSize) {
  // The member really inflates to 64 << 20 = 67108864 bytes but declares 1048576, so it passes the
  // kLimit check and the excess can show only during inflation.
  const std::uint64_t declared = 1 << 20;
  ASSERT_EQ(extract(buildZip({{"bomb.bin", std::string(64 << 20, '\0'), 8, {}, declared}})),
            "zip: not a valid zip file");
  EXPECT_LE(std::filesystem::file_size(setupFolder + "/bomb.bin"), declared);
}

TEST_F(ExtractTest, DamagedArchiveLeavesOnlyTheEmptyFolder) {
  std::string archive = buildZip({{"a.txt", "a"}});
  // The zip end record is 22 bytes long without a comment, so cutting 10 bytes leaves it
  // incomplete.
  archive.resize(archive.size() - 10);
  EXPECT_EQ(extract(archive), "zip: not a valid zip file");
  // The folder is there because it is created before the archive is opened.
  EXPECT_TRUE(std::filesystem::is_empty(setupFolder));
}

TEST_F(ExtractTest, EmptyArchiveCreatesTheFolderOnly) {
  ASSERT_EQ(extract(buildZip({})), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_empty(setupFolder));
}

TEST_F(ExtractTest, RerunReplacesChangedFilesAndKeepsStrangers) {
  const std::string archive = buildZip({{"a.txt", "original"}, {"b.txt", "second"}});
  ASSERT_EQ(extract(archive), std::nullopt);
  // Longer than the 8 bytes of "original", so a rewrite that did not truncate the file would leave
  // a tail behind.
  testing::writeFile(setupFolder + "/a.txt", "changed by hand, and longer than before");
  testing::writeFile(setupFolder + "/notes.txt", "mine");

  ASSERT_EQ(extract(archive), std::nullopt);

  EXPECT_EQ(filesLeft(), (std::map<std::string, std::string>{
                             {"a.txt", "original"}, {"b.txt", "second"}, {"notes.txt", "mine"}}));
}

TEST_F(ExtractTest, PlatformFailuresArePassedThroughUnchanged) {
  // a.txt is big enough to need at least three writes, so write number 3 still belongs to it,
  // while open number 2 belongs to b.txt.
  const std::string archive = buildZip({{"a.txt", std::string(100000, 'a')}, {"b.txt", "b"}});
  const std::string folder = testing::toWindowsForm(setupFolder);
  struct Case {
    const char* label;
    void (*inject)(FaultyPlatform&);
    std::string expected;
  };
  const Case cases[] = {
      {"mkdir", [](FaultyPlatform& p) { p.failMkdir = true; }, "mkdir " + folder + ": system message 5"},
      {"open", [](FaultyPlatform& p) { p.failOpenNumber = 2; }, "open " + folder + "\\b.txt: system message 32"},
      {"write", [](FaultyPlatform& p) { p.failWriteNumber = 3; }, "write " + folder + "\\a.txt: system message 112"},
      {"close", [](FaultyPlatform& p) { p.failCloseNumber = 1; }, "close " + folder + "\\a.txt: system message 5"},
  };
  for (const Case& c : cases) {
    // A new platform resets the counters and failure switches. The folder can be shared, since
    // only the error text is compared here.
    FaultyPlatform faulty;
    faulty.variables["LOCALAPPDATA"] = temp.path();
    c.inject(faulty);
    std::string ignored;
    EXPECT_EQ(extractWith(faulty, archive, ignored), c.expected) << c.label;
  }
}

TEST_F(ExtractTest, OutputThatCannotBeOpenedGivesTheOpenError) {
  // Makes the real open fail without any injected failure.
  std::filesystem::create_directories(setupFolder + "/a.txt");  // a folder where the file belongs
  const Error error = extract(buildZip({{"a.txt", "a"}}));
  ASSERT_TRUE(error.has_value());
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // text after the colon open.
  EXPECT_EQ(error->rfind("open " + testing::toWindowsForm(setupFolder) + "\\a.txt: ", 0), 0u) << *error;
}

}  // namespace
}  // namespace quorvanta
