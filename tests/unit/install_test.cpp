/*
 * Runs the whole launcher on the fault-injecting platform and checks what comes out of it: exit
 * status, message boxes and shell calls. A failure at any tested stage has to give status 1 and
 * exactly one box, made of a fixed prefix and the first error. Success gives status 0, no box and
 * one shell call.
 */
#include "install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "faulty_platform.h"
#include "zip_writer.h"

namespace quorvanta {
namespace {

using testing::FaultyPlatform;
using testing::TemporaryFolder;

const char kPrefix[] = "Quorvanta installation could not start: ";

struct FlowCase {
  const char* label;
  std::function<void(FaultyPlatform&)> inject;
  std::string archive;
  std::string expectedError;  // after the prefix
  // 1 only where the shell itself refuses; the earlier stages have to stop the launcher before it
  // is asked.
  std::size_t shellCalls;
};

TEST(InstallFlowTest, FirstErrorOfEachStageReachesTheBoxUnchangedAndStopsTheRest) {
  const std::string good = testing::buildZip({{"INSTALL_SOCIAL_POSTER.ps1", "Write-Host 1\n"}});
  std::string damaged = good;
  // The last byte is the high half of a little-endian 16-bit length, so 0 becomes 0x0100 and
  // announces 256 bytes that are not there.
  damaged.back() ^= 0x01;  // the end record's comment length now runs past the end
  const auto none = [](FaultyPlatform&) {};
  const std::vector<FlowCase> cases = {
      {"no LOCALAPPDATA", [](FaultyPlatform& p) { p.variables.clear(); }, good,
       "Windows LOCALAPPDATA folder not available", 0},
      {"folder", [](FaultyPlatform& p) { p.failMkdir = true; }, good, "mkdir ", 0},
      {"archive", none, damaged, "zip: not a valid zip file", 0},
      {"member", none, testing::buildZip({{"a/b", "x"}}), "unexpected installer file \"a/b\"", 0},
      {"file", [](FaultyPlatform& p) { p.failOpenNumber = 1; }, good, "open ", 0},
      {"shell refuses", [](FaultyPlatform& p) { p.shellAnswer = {2, 3}; }, good,
       "could not open Windows setup window (code 2): system message 3", 1},
  };
  for (const FlowCase& c : cases) {
    TemporaryFolder temp;
    FaultyPlatform platform;
    platform.variables["LOCALAPPDATA"] = temp.path();
    // Has to follow the assignment above, because one case clears the variables again.
    c.inject(platform);

    const int status = runLauncher(platform, testing::bytesOf(c.archive));

    EXPECT_EQ(status, 1) << c.label;
    ASSERT_EQ(platform.boxes.size(), 1u) << c.label;
    // A prefix test, since the mkdir and open messages go on with the path of the temporary
    // folder, which changes from run to run.
    EXPECT_EQ(platform.boxes[0].text.rfind(kPrefix + c.expectedError, 0), 0u)
        << c.label << ": " << platform.boxes[0].text;
    EXPECT_EQ(platform.boxes[0].caption, "Quorvanta Installer") << c.label;
    EXPECT_EQ(platform.boxes[0].style, 16u) << c.label;
    EXPECT_EQ(platform.shellCalls.size(), c.shellCalls) << c.label;
  }
}

TEST(InstallFlowTest, ExactBoxTextForAMissingFolderVariable) {
  // variables starts out empty, so LOCALAPPDATA is missing without further setup. No temporary
  // folder is needed, as the launcher stops before it creates anything.
  FaultyPlatform platform;
  const std::string archive = testing::buildZip({});
  EXPECT_EQ(runLauncher(platform, testing::bytesOf(archive)),
            1);
  ASSERT_EQ(platform.boxes.size(), 1u);
  EXPECT_EQ(platform.boxes[0].text,
            "Quorvanta installation could not start: Windows LOCALAPPDATA folder not available");
}

TEST(InstallFlowTest, SuccessShowsNothingAndOpensTheWindowOnce) {
  TemporaryFolder temp;
  FaultyPlatform platform;
  platform.variables["LOCALAPPDATA"] = temp.path();
  const std::string archive = testing::buildZip({{"INSTALL_SOCIAL_POSTER.ps1", "Write-Host 1\n"}});

  EXPECT_EQ(runLauncher(platform, testing::bytesOf(archive)),
            0);

  EXPECT_TRUE(platform.boxes.empty());
  ASSERT_EQ(platform.shellCalls.size(), 1u);
  EXPECT_EQ(platform.shellCalls[0].folder,
            testing::toWindowsForm(temp.path() + "/QuorvantaInstaller/setup-v1"));
  EXPECT_TRUE(testing::fileExists(temp.path() + "/QuorvantaInstaller/setup-v1/INSTALL_SOCIAL_POSTER.ps1"));
}

}  // namespace
}  // namespace quorvanta
