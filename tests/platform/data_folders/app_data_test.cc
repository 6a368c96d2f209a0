// The Linux faces of the stores on a Linux device, in each app's own folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/bundle/bundle.h"
#include "platform/core/value_archive.h"
#include "platform/data_folders/data_folders.h"
#include "platform/device_info/device_info.h"
#include "platform/key_value_store/ubiquitous_key_value_store.h"
#include "platform/linux_device/linux_device.h"
#include "platform/user_defaults/user_defaults.h"
#include "support/temp_dir.h"

namespace tv::platform {
namespace {

namespace fs = std::filesystem;

class AppDataTest : public ::testing::Test {
 protected:
  // Steers every data and cache path into the temporary root. It also clears the data-directory
  // override, so the stores resolve their folders from the XDG variables.
  void SetUp() override {
    unsetenv("TESSAVINE_DATA_DIR");
    setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root.path() / "cache").c_str(), 1);
  }
  static void useBundle(const char* id) {
    Bundle::main().setInfoDictionary(Dictionary{{"CFBundleIdentifier", id}});
  }
  // Masks off the file type and special bits, so only the nine permission bits are compared.
  static fs::perms modeOf(const fs::path& p) {
    return fs::status(p).permissions() & fs::perms::all;
  }

  // A fresh temporary directory for each test; SetUp points the XDG variables into it.
  testing::TempDir root{"tv-app-data"};
};

TEST_F(AppDataTest, AppsKeepTheirOwnPrivateDataAndTheFirstTakesOverTheSharedFiles) {
  // What an earlier version left: one open folder every app shared.
  fs::path shared = root.path() / "data" / kSharedFolderName;
  const Dictionary favorites{{"home", 1}};
  // Seeds the shared folder with both stores' archives, so the first app to open a store can be
  // seen importing them.
  ASSERT_TRUE(
      WriteArchive(shared / "user-defaults.json", Value(Dictionary{{"TS.deviceID", "old-id"}})));
  ASSERT_TRUE(WriteArchive(shared / "ubiquitous-key-value-store.json",
                           Value(Dictionary{{"favorites", favorites}})));
  {
    // The device is scoped to this block, so the checks below run after it is gone.
    LinuxDevice device;
    useBundle("org.example.one");
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("TS.deviceID"), "old-id");
    EXPECT_EQ(UbiquitousKeyValueStore::defaultStore().dictionaryForKey("favorites"), favorites);
    UserDefaults::standardUserDefaults().setObject(Value("dark"), "TS.theme");
    // Asking for the identifier for vendor produces the third file counted below.
    EXPECT_TRUE(DeviceInfo::current().identifierForVendor());
  }
  fs::path one = root.path() / "data" / "org.example.one";
  // The app folder is rwx for its owner only, and each file inside is read-write for its owner
  // only.
  EXPECT_EQ(modeOf(one), fs::perms::owner_all);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(one)) {
    ++files;
    EXPECT_EQ(modeOf(entry.path()), fs::perms::owner_read | fs::perms::owner_write) << entry.path();
  }
  EXPECT_EQ(files, 3);  // both databases and the identifier for vendor
  for (const char* name : {"user-defaults.json", "ubiquitous-key-value-store.json"}) {
    EXPECT_FALSE(fs::exists(shared / name)) << name;
    // Imported files are kept under an .imported name rather than deleted, which is why the second
    // app below finds nothing to take.
    EXPECT_TRUE(fs::exists(shared / (std::string(name) + ".imported"))) << name;
  }

  // A second app, opened after the first took over the shared files, starts with empty stores in
  // its own folder.
  LinuxDevice device;
  useBundle("org.example.two");
  EXPECT_TRUE(UserDefaults::standardUserDefaults().dictionaryRepresentation().empty());
  EXPECT_FALSE(UbiquitousKeyValueStore::defaultStore().objectForKey("favorites"));
  // The second app's defaults go into an SQLite-named file, not the JSON archive the shared folder
  // held.
  EXPECT_TRUE(fs::exists(root.path() / "data" / "org.example.two" / "user-defaults.sqlite"));
}

}  // namespace
}  // namespace tv::platform
