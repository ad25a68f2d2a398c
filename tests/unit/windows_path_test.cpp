/*
 * Fixes the rules for cleaning and joining Windows paths through tables of inputs and expected
 * texts. Cleaning turns '/' into '\', drops empty and '.' elements and lets '..' remove the
 * element before it, but not the drive or the server and share. Joined paths follow the same
 * rules, which is why the last test gets one setup folder from differently written inputs.
 */
#include "text/windows_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvanta {
namespace {

struct CleanCase {
  std::string path;
  std::string expected;
};

// Each result must also be clean already: cleaning it again changes nothing.
void expectCleans(const std::vector<CleanCase>& cases) {
  for (const CleanCase& c : cases) {
    const std::string cleaned = cleanWindowsPath(c.path);
    EXPECT_EQ(cleaned, c.expected) << "path: " << c.path;
    EXPECT_EQ(cleanWindowsPath(cleaned), cleaned) << "cleaning again: " << cleaned;
  }
}

TEST(CleanWindowsPath, RelativePaths) {
  // A '..' with nothing before it to remove is kept: in a\..\..\b the first one removes a, the
  // second stays, and the result is ..\b. A path with nothing left becomes '.'.
  expectCleans({
      {"", "."},
      {".", "."},
      {"a", "a"},
      {"a/b", R"(a\b)"},
      {R"(a\b\)", R"(a\b)"},
      {R"(a//b\\\c/)", R"(a\b\c)"},
      {R"(.\a\.\b\.)", R"(a\b)"},
      {R"(a\..\b)", "b"},
      {R"(a\b\..)", "a"},
      {R"(a\..)", "."},
      {R"(..\..\a)", R"(..\..\a)"},
      {R"(a\..\..\b)", R"(..\b)"},
      {R"(..\a\..\..)", R"(..\..)"},
      {R"(a\...\..b\b..\.c)", R"(a\...\..b\b..\.c)"},  // dots inside names are names
  });
}

TEST(CleanWindowsPath, RootedAndDrivePaths) {
  // Below a root a surplus '..' is dropped, so C:\a\..\..\b gives C:\b. Without a separator after
  // the drive the path is relative and keeps it: in c:abc\..\..\.\.\..\def the first '..' removes
  // abc and the other two remain.
  expectCleans({
      {"\\", "\\"},
      {"/", "\\"},
      {R"(\..\a)", R"(\a)"},
      {R"(\a\..\..)", "\\"},
      {"C:", "C:."},  // the current folder on drive C
      {R"(C:\)", R"(C:\)"},
      {"C:/", R"(C:\)"},
      {R"(C:\..)", R"(C:\)"},
      {R"(C:\a\..\..\b)", R"(C:\b)"},
      {R"(C:\b:\..\..\d)", R"(C:\d)"},
      {R"(C:a\..)", "C:."},
      {R"(c:abc\..\..\.\.\..\def)", R"(c:..\..\def)"},
      {"C:/Users//Ann Lee/AppData/Local/", R"(C:\Users\Ann Lee\AppData\Local)"},
      {R"(C:\Users\José\..\日本)", R"(C:\Users\日本)"},
  });
}

TEST(CleanWindowsPath, UncPathsKeepServerAndShare) {
  expectCleans({
      {R"(\\srv\share)", R"(\\srv\share)"},
      {"//srv/share", R"(\\srv\share)"},
      {R"(\\srv\share\)", R"(\\srv\share\)"},  // the separator after the share is its root
      {R"(\\srv\share\a\)", R"(\\srv\share\a)"},
      {R"(\\srv\share\a\..\..\b)", R"(\\srv\share\b)"},
      {R"(\\srv)", R"(\\srv)"},
  });
}

TEST(CleanWindowsPath, ColonElementIsNotMovedToTheFront) {
  expectCleans({
      {R"(a\..\c:)", R"(.\c:)"},
      {"a/../c:/x", R"(.\c:\x)"},
      {R"(.\c:x)", R"(.\c:x)"},
      {R"(a\..\..\c:)", R"(..\c:)"},
      {"foo:bar", "foo:bar"},  // written that way, not moved there
      {R"(foo:bar\x\..)", "foo:bar"},
  });
}

struct JoinCase {
  std::string base;
  std::string name;
  std::string expected;
};

void expectJoins(const std::vector<JoinCase>& cases) {
  for (const JoinCase& c : cases) {
    EXPECT_EQ(joinWindowsPath(c.base, c.name), c.expected)
        << "base: " << c.base << ", name: " << c.name;
  }
}

TEST(JoinWindowsPath, JoinsWithOneSeparatorAndCleans) {
  // The name's own '..' can climb into the base, and a leading separator in the name does not
  // restart at the root: C:\a with \b gives C:\a\b.
  expectJoins({
      {R"(C:\Users\Ann Lee\AppData\Local\)", "QuorvantaInstaller",
       R"(C:\Users\Ann Lee\AppData\Local\QuorvantaInstaller)"},
      {"C:/Users//x/./y/../z/", "f", R"(C:\Users\x\z\f)"},
      {R"(\\srv\share)", "a", R"(\\srv\share\a)"},
      {R"(\\srv\share\)", "a", R"(\\srv\share\a)"},
      {"C:", "a", "C:a"},  // stays relative to drive C's current folder
      {"C:", R"(\a)", R"(C:\a)"},
      {R"(\\srv\c:)", "a", R"(\\srv\c:\a)"},  // a share ending in a colon is no drive
      {R"(C:\a)", R"(\b)", R"(C:\a\b)"},
      {"\\", R"(\\srv\share)", R"(\srv\share)"},  // no UNC path made of rooted parts
      {R"(C:\a)", R"(..\..\..\b)", R"(C:\b)"},
      {"a", "..", "."},
      {"..", "a", R"(..\a)"},
      {"a", "/", "a"},
  });
}

TEST(JoinWindowsPath, EmptyPartsAreSkipped) {
  // An empty base adds no separator, so x stays relative. Two empty parts give an empty string,
  // unlike cleaning an empty path, which gives '.'.
  expectJoins({
      {"", "x", "x"},
      {"", R"(x\y\)", R"(x\y)"},
      {R"(C:\a)", "", R"(C:\a)"},
      {R"(C:\a\)", "", R"(C:\a)"},
      {R"(\\srv\share)", "", R"(\\srv\share)"},
      {"", "", ""},
  });
}

TEST(JoinWindowsPath, SetupFolderIsTheSameForEveryFormOfLocalAppData) {
  const std::string expected = R"(C:\Users\Ann Lee\AppData\Local\QuorvantaInstaller\setup-v1)";
  for (const std::string localAppData :
       {R"(C:\Users\Ann Lee\AppData\Local)", R"(C:\Users\Ann Lee\AppData\Local\)",
        "C:/Users/Ann Lee/AppData/Local", "C:/Users/Ann Lee/AppData/Local/",
        R"(C:\Users\\Ann Lee\.\AppData\Local\\)"}) {
    EXPECT_EQ(joinWindowsPath(joinWindowsPath(localAppData, "QuorvantaInstaller"), "setup-v1"),
              expected)
        << "LOCALAPPDATA: " << localAppData;
  }
}

}  // namespace
}  // namespace quorvanta
