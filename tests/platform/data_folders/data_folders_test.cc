/*
 * Checks how the bundle identifier picks an app's folders. DataFolderName accepts only plain
 * identifiers and otherwise falls back to the shared folder's name. AppDataFolder and
 * AppCacheFolder give owner-only per-app folders under the XDG data and cache homes. The
 * data-directory setting replaces the data root and the shared folder alike. The fixture points
 * every root into a temporary directory and selects the app by rewriting the main bundle's info
 * dictionary.
 */
#include "platform/data_folders/data_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/bundle/bundle.h"
#include "platform/core/sim_device.h"
#include "support/temp_dir.h"

namespace tv::platform {
namespace {

namespace fs = std::filesystem;

// Identifiers that are empty, start with a dot, contain a slash or contain a space all map to the
// shared name. The two accepted cases show letters, digits, dots, hyphens and underscores passing
// through unchanged.
TEST(DataFolderNameTest, OnlyPlainIdentifiersNameAFolder) {
  struct Case {
    const char* id;
    const char* name;
  } cases[] = {
      {"org.example.app", "org.example.app"},
      {"com.Example-App_2", "com.Example-App_2"},
      {"", kSharedFolderName},
      {"..", kSharedFolderName},
      {".hidden", kSharedFolderName},
      {"../../etc", kSharedFolderName},
      {"a/b", kSharedFolderName},
      {"with space", kSharedFolderName},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DataFolderName(c.id), c.name) << c.id;
}

class AppFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TESSAVINE_DATA_DIR");
    setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root.path() / "cache").c_str(), 1);
  }
  void useBundle(const char* id) {
    Bundle::main().setInfoDictionary(Dictionary{{"CFBundleIdentifier", id}});
  }
  static fs::perms modeOf(const fs::path& p) {
    return fs::status(p).permissions() & fs::perms::all;
  }

  SimDevice device;
  testing::TempDir root{"tv-folders"};
};

TEST_F(AppFoldersTest, EachAppHasItsOwnPrivateDataAndCacheFolders) {
  useBundle("org.example.one");
  fs::path one = AppDataFolder();
  EXPECT_EQ(one, root.path() / "data" / "org.example.one");
  EXPECT_EQ(AppCacheFolder(), root.path() / "cache" / "org.example.one");
  // The folder follows the bundle identifier current at each call, so switching the bundle
  // switches the folder.
  useBundle("org.example.two");
  EXPECT_EQ(AppDataFolder(), root.path() / "data" / "org.example.two");
  // Both of the first app's folders are owner-only (rwx------) once their paths have been asked
  // for.
  for (const auto& folder : {one, root.path() / "cache" / "org.example.one"})
    EXPECT_EQ(modeOf(folder), fs::perms::owner_all) << folder;
  EXPECT_EQ(SharedDataFolder(), root.path() / "data" / kSharedFolderName);
}

TEST_F(AppFoldersTest, AnExistingOpenFolderIsNarrowedToTheUser) {
  useBundle("org.example.open");
  fs::path folder = root.path() / "data" / "org.example.open";
  fs::create_directories(folder);
  // Opens the folder to group and others for read and execute before the first call, to see
  // AppDataFolder tighten an existing folder's mode.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                              fs::perms::group_exec | fs::perms::others_exec);
  EXPECT_EQ(AppDataFolder(), folder);
  EXPECT_EQ(modeOf(folder), fs::perms::owner_all);
}

TEST_F(AppFoldersTest, TheDataDirectorySettingNamesTheFolderItself) {
  // With the setting, the folder is used as given with no bundle identifier appended, and the
  // cache goes in its "cache" subfolder.
  setenv("TESSAVINE_DATA_DIR", (root.path() / "explicit").c_str(), 1);
  useBundle("org.example.one");
  EXPECT_EQ(AppDataFolder(), root.path() / "explicit");
  EXPECT_EQ(AppCacheFolder(), root.path() / "explicit" / "cache");
  // Earlier versions kept their files there too: nothing is taken from another folder.
  EXPECT_EQ(SharedDataFolder(), root.path() / "explicit");
}

}  // namespace
}  // namespace tv::platform
