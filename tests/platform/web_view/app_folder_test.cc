/*
 * Tests AppFolder, which maps URL paths onto files under one directory. A fixture builds a
 * temporary tree with plain files, a name with a space, and symlinks that point inside, outside
 * and back up to the parent. It then opens the folder. The tests check that resolve returns the
 * canonical target for paths that stay inside. It refuses escapes, malformed escapes, directories
 * named without a slash and missing files. Open accepts only existing directories, and mimeType
 * picks a type from the extension.
 */
#include "platform/web_view/app_folder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace tv::platform {
namespace {

namespace fs = std::filesystem;

// Every test gets a fresh tree: base_ holds "app" and a "secret.txt" beside it that must never be
// served.
class AppFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = temp_.path();
    fs::create_directories(base_ / "app" / "js");
    fs::create_directories(base_ / "app" / "sub");
    write(base_ / "app" / "index.html");
    write(base_ / "app" / "js" / "main.js");
    write(base_ / "app" / "sub" / "index.html");
    write(base_ / "app" / "a b.txt");
    write(base_ / "secret.txt");
    // A link inside the folder whose target lies outside it. Resolving it must be refused even
    // though the link's own path is inside.
    fs::create_symlink(base_ / "secret.txt", base_ / "app" / "escape.txt");
    // A link whose target stays inside, so it resolves to the canonical path of js/main.js.
    fs::create_symlink(base_ / "app" / "js" / "main.js", base_ / "app" / "inside.js");
    // A directory link back to the parent. Through it "secret.txt" lies outside the folder, while
    // "app/index.html" leads back inside.
    fs::create_directory_symlink(base_, base_ / "app" / "up");
    folder_ = AppFolder::Open(base_ / "app");
    ASSERT_TRUE(folder_);
  }
  // Each file holds one byte; only whether it exists matters.
  static void write(const fs::path& p) { std::ofstream(p) << "x"; }

  testing::TempDir temp_{"tv-app-folder"};
  fs::path base_;
  std::optional<AppFolder> folder_;
};

// Results are compared with fs::canonical, so every link and "." is resolved in the expected path.
// "/js/../index.html" is refused even though it would land inside, because any ".." is refused.
// "%2e%2e" is refused too, which shows that decoded dots count. "/sub/" gets the index file, while
// "/js" without a slash is refused. "%00", "%zz" and a lone "%" are refused.
TEST_F(AppFolderTest, ServesFilesInsideAndRefusesEveryWayOut) {
  struct Case {
    const char* path;
    const char* expected;  // relative to the folder; nullptr: refused
  } cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/js/main.js", "js/main.js"},
      {"/js/./main.js", "js/main.js"},
      {"//js//main.js", "js/main.js"},
      {"/sub/", "sub/index.html"},
      {"/a%20b.txt", "a b.txt"},
      {"/inside.js", "js/main.js"},
      {"/../secret.txt", nullptr},
      {"/js/../../secret.txt", nullptr},
      {"/js/../index.html", nullptr},
      {"/%2e%2e/secret.txt", nullptr},
      {"/%2E%2E%2fsecret.txt", nullptr},
      {"/escape.txt", nullptr},
      {"/up/secret.txt", nullptr},
      {"/up/app/index.html", "index.html"},
      {"/missing.html", nullptr},
      {"/js", nullptr},
      {"/%zz", nullptr},
      {"/index.html%00.png", nullptr},
      {"/%", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto resolved = folder_->resolve(c.path);
    // A nullptr expectation means resolve must return an empty result.
    if (!c.expected) {
      EXPECT_FALSE(resolved);
    } else {
      ASSERT_TRUE(resolved);
      EXPECT_EQ(*resolved, fs::canonical(base_ / "app" / c.expected));
    }
  }
}

// "INDEX.HTML" maps to text/html, so the extension is matched without regard to case. A name with
// no extension gets the generic octet-stream type.
TEST_F(AppFolderTest, OpensOnlyDirectoriesAndTypesFilesByExtension) {
  EXPECT_FALSE(AppFolder::Open(base_ / "secret.txt"));
  EXPECT_FALSE(AppFolder::Open(base_ / "none"));
  EXPECT_EQ(AppFolder::mimeType("a/INDEX.HTML"), "text/html");
  EXPECT_EQ(AppFolder::mimeType("m.mjs"), "text/javascript");
  EXPECT_EQ(AppFolder::mimeType("noext"), "application/octet-stream");
}

}  // namespace
}  // namespace tv::platform
