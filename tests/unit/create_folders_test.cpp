/*
 * Runs createFoldersWith against a set of folder names held in memory, so no real folder is
 * touched. Disk supplies its two callbacks, one that tells whether a folder exists and one that
 * makes it, and logs each attempt to make one. The tests then compare the returned error and that
 * log with what they expect.
 */
#include "create_folders.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace quorvanta {
namespace {

// A pretend disk: which folders exist, which one refuses to be made, and the order of mkdirs.
struct Disk {
  std::set<std::string> folders;
  std::string refuses;
  bool appearsAnyway = false;  // another process makes the refused folder meanwhile
  std::vector<std::string> made;

  Error create(const std::string& path) {
    return createFoldersWith(
        path, [this](const std::string& folder) { return folders.count(folder) > 0; },
        [this](const std::string& folder) -> Error {
          // Logged before the refusal is decided, so the list holds attempts, the refused one
          // included.
          made.push_back(folder);
          if (folder == refuses) {
            // The error below is returned even when the folder has just appeared, so only a second
            // look at the disk can turn it into success.
            if (appearsAnyway) folders.insert(folder);
            return "mkdir " + folder + ": refused";
          }
          folders.insert(folder);
          return {};
        });
  }
};

TEST(CreateFoldersTest, MakesEachMissingLevelFromTheTopDown) {
  Disk disk{{"C:\\"}};
  EXPECT_EQ(disk.create("C:\\Users\\Ann Lee\\AppData"), std::nullopt);
  EXPECT_EQ(disk.made, (std::vector<std::string>{"C:\\Users", "C:\\Users\\Ann Lee",
                                                 "C:\\Users\\Ann Lee\\AppData"}));
}

TEST(CreateFoldersTest, AnExistingFolderNeedsNothing) {
  Disk disk{{"C:\\", "C:\\Users"}};
  EXPECT_EQ(disk.create("C:\\Users"), std::nullopt);
  EXPECT_TRUE(disk.made.empty());
}

TEST(CreateFoldersTest, TheFirstRefusalEndsTheWalkWithItsOwnPath) {
  Disk disk{{"C:\\"}, "C:\\Users\\Ann Lee"};
  EXPECT_EQ(disk.create("C:\\Users\\Ann Lee\\AppData"), "mkdir C:\\Users\\Ann Lee: refused");
  // AppData is absent: nothing below the refused level is tried.
  EXPECT_EQ(disk.made, (std::vector<std::string>{"C:\\Users", "C:\\Users\\Ann Lee"}));
}

TEST(CreateFoldersTest, AFolderMadeMeanwhileByAnotherIsSuccess) {
  Disk disk{{"C:\\"}, "C:\\Users", true};
  EXPECT_EQ(disk.create("C:\\Users\\x"), std::nullopt);
  EXPECT_EQ(disk.made, (std::vector<std::string>{"C:\\Users", "C:\\Users\\x"}));
}

}  // namespace
}  // namespace quorvanta
