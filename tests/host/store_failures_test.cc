// The window shell on a real data folder whose stores cannot be used as they should: a
// read-only file system, a full disk, files the user may not read or write, something
// other than a file in a store's place, rows damaged inside a sound file. A page calls
// the store plug-ins one after another and prints each answer on the console, which
// the shell writes to stderr.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/key_value_store/ubiquitous_key_value_store.h"
#include "platform/user_defaults/user_defaults.h"
#include "support/private_session_bus.h"
#include "support/store_damage.h"
#include "support/temp_dir.h"
#include "support/tied_process.h"
#include "support/xvfb.h"

namespace tv::host {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kSettings[] = "user-defaults.sqlite";
constexpr char kKeyValues[] = "ubiquitous-key-value-store.sqlite";

// What the page's calls answer when the stores hold what `fillStores` wrote.
const std::string kStoredSettings = R"(resolved {"deviceID":"device-id-stored","theme":"dark"})";
const std::string kStoredUser = R"(resolved {"appUserID":"11111111-2222-3333-4444-555555555555"})";
const std::string kStoredDevice = R"(resolved {"deviceID":"device-id-stored"})";
const std::string kStoredFavorites = R"(resolved {"stations":["a"]})";
const std::string kResolvedEmpty = "resolved undefined";

// The stores of a user who has used the app: a setting, both identifiers, favourites.
void fillStores(
    const fs::path& folder,
    const platform::Value& theme = platform::Value("dark"),
    const platform::Value& userID = platform::Value("11111111-2222-3333-4444-555555555555")) {
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  platform::UserDefaults settings(folder / kSettings);
  ASSERT_TRUE(settings.setObject(theme, "TS.theme"));
  ASSERT_TRUE(settings.setObject(platform::Value("device-id-stored"), "TS.deviceID"));
  platform::LinuxUbiquitousKeyValueStore keyValues(folder / kKeyValues);
  ASSERT_TRUE(keyValues.setObject(userID, "userID"));
  ASSERT_TRUE(keyValues.setObject(
      platform::Value(platform::Dictionary{{"stations", platform::Array{platform::Value("a")}}}),
      "favorites"));
}

struct ShellRun {
  std::vector<std::string> answers;  // "Plugin.method resolved ..." or "... rejected ..."
  std::string err;                   // all the shell wrote
};

// Runs the window shell on the page above with `folder` as its data folder, through
// `wrapper` (a command that ends by running its arguments), until the page has had every
// answer (at most 60 s), then ends it.
ShellRun runShell(const fs::path& folder, std::vector<std::string> wrapper) {
  std::vector<std::string> argv = {
      "sh", "-c", "exec 2>&1; export TESSAVINE_DATA_DIR=\"$0\"; exec timeout 60 \"$@\"",
      folder.string()};
  argv.insert(argv.end(), wrapper.begin(), wrapper.end());
  argv.push_back(TV_SHELL_BINARY);
  argv.push_back(std::string(TV_SOURCE_DIR) + "/tests/host/store_app");
  int out = -1;
  pid_t pid = tv::testing::spawnTied(argv, nullptr, &out);
  ShellRun run;
  if (pid <= 0)
    return run;
  // Line by line until the page's last answer, or until the shell ends.
  std::string pending;
  char buffer[4096];
  bool done = false;
  while (!done) {
    auto end = pending.find('\n');
    if (end == std::string::npos) {
      ssize_t n = read(out, buffer, sizeof buffer);
      if (n <= 0)
        break;
      pending.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    run.err += line + "\n";
    done = line.find(": answers done") != std::string::npos;
    auto at = line.find(": answer ");
    if (line.starts_with("tessavine: page console.log") && at != std::string::npos)
      run.answers.push_back(line.substr(at + 9));
  }
  kill(pid, SIGTERM);
  close(out);
  waitpid(pid, nullptr, 0);
  return run;
}

std::vector<std::string> answers(const std::string& getAll1,
                                 const std::string& getAll2,
                                 const std::string& set,
                                 const std::string& getAppUserID,
                                 const std::string& getDeviceID,
                                 const std::string& getFavorites,
                                 const std::string& setAppUserID) {
  return {"SettingsStorage.getAll " + getAll1,
          "SettingsStorage.getAll " + getAll2,
          "SettingsStorage.set " + set,
          "Identifier.getAppUserID " + getAppUserID,
          "Identifier.getDeviceID " + getDeviceID,
          "Favorites.getFavorites " + getFavorites,
          "Identifier.setAppUserID " + setAppUserID};
}

const std::vector<std::string> kReadOnlyAnswers = answers(kStoredSettings,
                                                          kStoredSettings,
                                                          "rejected Failed to store setting",
                                                          kStoredUser,
                                                          kStoredDevice,
                                                          kStoredFavorites,
                                                          "rejected Failed to store appUserID");

class StoreFailuresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(xvfb.start(), "");
    if (!bus.start())
      GTEST_SKIP() << "no dbus-daemon for a private session bus";
    // Ended by a signal once answered; the toolkit's own allocations are not checked.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    fillStores(folder);
  }
  static bool root() { return geteuid() == 0; }
  // Runs its arguments without the power to override file modes: as root, without the
  // capabilities that pass over them (the others stay: the web engine's sandbox needs
  // them); any other user has none anyway.
  static std::vector<std::string> withoutPrivileges() {
    if (root())
      return {"setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner", "--"};
    return {};
  }
  static fs::perms modeOf(const fs::path& file) {
    return fs::symlink_status(file).permissions() & fs::perms::all;
  }
  static bool anyDamagedIn(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().string().find(".damaged") != std::string::npos)
        return true;
    return false;
  }

  tv::testing::XvfbServer xvfb;
  tv::testing::PrivateSessionBus bus;
  tv::testing::TempDir temp{"tv-store-failures"};
  fs::path folder = temp.path() / "data";
};

TEST_F(StoreFailuresTest, ControlRunAnswersWhatTheStoresHold) {
  ShellRun run = runShell(folder, {});
  EXPECT_THAT(run.answers, ElementsAreArray(answers(kStoredSettings, kStoredSettings,
                                                    kResolvedEmpty, kStoredUser, kStoredDevice,
                                                    kStoredFavorites, kResolvedEmpty)))
      << run.err;
}

// One shell run a case, so that each stays well within the test's time under the
// sanitizers.
class ReadOnlyStoresTest : public StoreFailuresTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(ReadOnlyStoresTest, AnswerReadsAndRejectWrites) {
  const std::string kind = GetParam();
  std::vector<std::string> wrapper;
  if (kind == "read-only files") {
    // Files the user may read but not write, in a folder that is the user's.
    for (const char* name : {kSettings, kKeyValues})
      fs::permissions(folder / name, fs::perms::owner_read);
    wrapper = withoutPrivileges();
  } else {
    if (!root())
      GTEST_SKIP() << "mounting a read-only file system or a small one needs root";
    const fs::path seed = temp.path() / "seed";
    fs::rename(folder, seed);
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    const std::string script =
        kind == "a read-only file system"
            ? "cp -a \"$1\"/. \"$0\"/ && mount --bind \"$0\" \"$0\" && "
              "mount -o remount,bind,ro \"$0\" && shift && exec \"$@\""
            : "mount -t tmpfs -o size=1m,mode=0700 tmpfs \"$0\" && cp -a \"$1\"/. \"$0\"/ && "
              "{ dd if=/dev/zero of=\"$0\"/filler bs=1k >/dev/null 2>&1; true; } && shift && "
              "exec \"$@\"";
    wrapper = {"unshare", "-m", "sh", "-c", script, folder.string(), seed.string()};
  }
  ShellRun run = runShell(folder, wrapper);
  EXPECT_THAT(run.answers, ElementsAreArray(kReadOnlyAnswers)) << run.err;
  EXPECT_THAT(run.err, Not(HasSubstr("memory")));
  EXPECT_THAT(run.err, HasSubstr(kSettings + std::string(" cannot be written (")));
  EXPECT_FALSE(anyDamagedIn(folder));
}

INSTANTIATE_TEST_SUITE_P(Stores,
                         ReadOnlyStoresTest,
                         ::testing::Values("a read-only file system",
                                           "a full disk",
                                           "read-only files"));

TEST_F(StoreFailuresTest, StoresTheUserCannotReadAreLeftInPlaceAndFailEveryCall) {
  fs::permissions(folder / kSettings, fs::perms::none);
  bool otherOwner = root() && chown((folder / kKeyValues).c_str(), 65534, 65534) == 0;
  ShellRun run = runShell(folder, withoutPrivileges());
  const char* unreadable = "rejected Failed to read settings";
  if (otherOwner) {
    EXPECT_THAT(run.answers,
                ElementsAreArray(answers(
                    unreadable, unreadable, "rejected Failed to store setting",
                    "rejected Failed to read appUserID", "rejected Failed to read deviceID",
                    "rejected Failed to read favorites", "rejected Failed to store appUserID")))
        << run.err;
  } else {
    std::cerr << "[ SKIPPED  ] a store of another owner: changing a file's owner needs root\n";
    EXPECT_THAT(run.answers,
                ElementsAreArray(answers(unreadable, unreadable, "rejected Failed to store setting",
                                         kStoredUser, "rejected Failed to read deviceID",
                                         kStoredFavorites, kResolvedEmpty)))
        << run.err;
  }
  EXPECT_THAT(run.err, HasSubstr("cannot open " + (folder / kSettings).string() +
                                 ": Permission denied; it is left as it is"));
  EXPECT_EQ(modeOf(folder / kSettings), fs::perms::none);
  EXPECT_FALSE(anyDamagedIn(folder));

  // Readable again, it holds what it held.
  fs::permissions(folder / kSettings, fs::perms::owner_read | fs::perms::owner_write);
  if (otherOwner) {
    ASSERT_EQ(chown((folder / kKeyValues).c_str(), 0, 0), 0);
  }
  run = runShell(folder, withoutPrivileges());
  EXPECT_THAT(run.answers, ElementsAreArray(answers(kStoredSettings, kStoredSettings,
                                                    kResolvedEmpty, kStoredUser, kStoredDevice,
                                                    kStoredFavorites, kResolvedEmpty)))
      << run.err;
}

TEST_F(StoreFailuresTest, WhatIsNotAFileInAStoresPlaceIsSetAsideAndEveryCallAnswered) {
  fs::remove(folder / kSettings);
  ASSERT_EQ(mkfifo((folder / kSettings).c_str(), 0600), 0);
  ShellRun run = runShell(folder, {});
  ASSERT_EQ(run.answers.size(), 7u) << run.err;
  EXPECT_EQ(run.answers[0], "SettingsStorage.getAll resolved {}");
  EXPECT_EQ(run.answers[2], "SettingsStorage.set " + kResolvedEmpty);
  EXPECT_EQ(run.answers[3], "Identifier.getAppUserID " + kStoredUser);
  EXPECT_THAT(run.answers[4], HasSubstr("Identifier.getDeviceID resolved {\"deviceID\":\""));
  EXPECT_THAT(run.err, HasSubstr("not a regular file but a FIFO"));
  EXPECT_TRUE(fs::is_fifo(folder / (std::string(kSettings) + ".damaged")));
}

class DamagedRowsTest : public StoreFailuresTest,
                        public ::testing::WithParamInterface<tv::testing::RowDamage> {};

TEST_P(DamagedRowsTest, FailOnceForSettingsAndNeverReplaceTheIdentifier) {
  tv::testing::TempDir data("tv-store-rows");
  fillStores(data.path(), tv::testing::RowToDamage(), tv::testing::RowToDamage());
  GetParam().apply(data.path() / kSettings);
  GetParam().apply(data.path() / kKeyValues);
  ShellRun run = runShell(data.path(), {});
  // The identifier that cannot be read is not replaced by a new one; setting one works.
  EXPECT_THAT(run.answers,
              ElementsAreArray(answers("rejected Failed to read settings", kStoredDevice,
                                       kResolvedEmpty, "rejected Failed to read appUserID",
                                       kStoredDevice, kStoredFavorites, kResolvedEmpty)))
      << run.err;
  for (const char* key : {"\"TS.theme\" cannot be read", "\"userID\" cannot be read"}) {
    auto at = run.err.find(key);
    EXPECT_NE(at, std::string::npos) << key << "\n" << run.err;
    EXPECT_EQ(run.err.find(key, at + 1), std::string::npos) << key << " twice\n" << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores,
                         DamagedRowsTest,
                         ::testing::ValuesIn(tv::testing::kRowDamages),
                         [](const auto& info) { return "Kind" + std::to_string(info.index); });

}  // namespace
}  // namespace tv::host
