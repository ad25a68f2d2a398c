/*
 * Checks how openSetupWindow turns a setup folder into a single shell call and how it reads the
 * answer. The platform's shellCalls list shows what was asked for, and shellAnswer sets the result
 * code and last error that come back.
 */
#include "setup_window.h"

#include <gtest/gtest.h>

#include "faulty_platform.h"

namespace quorvanta {
namespace {

using testing::FaultyPlatform;

TEST(SetupWindowTest, OpensSystemPowerShellOnTheQuotedScriptInTheSetupFolder) {
  FaultyPlatform platform;
  // The space matters: without quotes round the script path, PowerShell would take C:\Users\Ann as
  // the file and the rest as arguments.
  const std::string folder = "C:\\Users\\Ann Lee\\AppData\\Local\\QuorvantaInstaller\\setup-v1";

  ASSERT_EQ(openSetupWindow(platform, folder), std::nullopt);

  ASSERT_EQ(platform.shellCalls.size(), 1u);
  const auto& call = platform.shellCalls[0];
  EXPECT_EQ(call.verb, "open");
  EXPECT_EQ(call.file, "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_EQ(call.parameters,
            "-NoLogo -NoProfile -ExecutionPolicy Bypass -File \"C:\\Users\\Ann Lee\\AppData\\Local"
            "\\QuorvantaInstaller\\setup-v1\\INSTALL_SOCIAL_POSTER.ps1\"");
  EXPECT_EQ(call.folder, folder);
  EXPECT_EQ(call.showCommand, 1);
}

TEST(SetupWindowTest, ResultsUpTo32AreRefusals) {
  struct Case {
    std::uintptr_t code;
    std::uint32_t lastError;
    std::optional<std::string> expected;
  };
  // 33 is the lowest code that counts as success. The pair 42 and 5 shows that the last error is
  // ignored once the code is above 32.
  const Case cases[] = {
      {33, 0, std::nullopt},
      {42, 5, std::nullopt},
      {32, 32, "could not open Windows setup window (code 32): system message 32"},
      {2, 2, "could not open Windows setup window (code 2): system message 2"},
      {0, 0, "could not open Windows setup window (code 0): system message 0"},
  };
  for (const Case& c : cases) {
    FaultyPlatform platform;
    platform.shellAnswer = {c.code, c.lastError};
    EXPECT_EQ(openSetupWindow(platform, "C:\\setup"), c.expected) << "code " << c.code;
  }
}

TEST(SetupWindowTest, WithoutTheSystemFolderNothingIsStarted) {
  FaultyPlatform platform;
  platform.failSystemFolder = true;

  // Message 8 comes from the failed folder lookup; the code is 0 because the shell was not called.
  EXPECT_EQ(openSetupWindow(platform, "C:\\setup"),
            "could not open Windows setup window (code 0): system message 8");
  EXPECT_TRUE(platform.shellCalls.empty());
}

}  // namespace
}  // namespace quorvanta
