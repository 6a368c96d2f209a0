/*
 * Checks the settings plug-in, which keeps text settings in the standard user defaults under keys
 * prefixed with "TS.". It is driven through its bridge methods set, remove and getAll, and through
 * the SettingsStorage class directly. The tests write entries either way, then compare what the
 * defaults hold, what getAll lists with the prefix stripped, and which calls are rejected with
 * which message, including on a defaults store installed as damaged.
 */
#include "plugins/storage/settings_storage_plugin.h"

#include <gtest/gtest.h>

#include "damaged_defaults.h"
#include "platform/user_defaults/user_defaults.h"
#include "support/fake_web_app.h"
#include "support/temp_dir.h"

namespace tv::plugins {
namespace {

using nlohmann::json;
using platform::UserDefaults;
using platform::Value;

class SettingsStorageTest : public ::testing::Test {
 protected:
  testing::FakeWebApp app;
  std::shared_ptr<SettingsStoragePlugin> plugin =
      app.add(std::make_shared<SettingsStoragePlugin>());
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
};

TEST_F(SettingsStorageTest, SetWritesUnderTheNamespaceAndGetAllListsIt) {
  app.resolved(app.call("SettingsStorage", "set", {{"key", "theme"}, {"value", "dark"}}));
  EXPECT_EQ(defaults.stringForKey("TS.theme"), "dark");
  EXPECT_EQ(app.resolved(app.call("SettingsStorage", "getAll")), (json{{"theme", "dark"}}));
  // Any other instance reads the same entries.
  EXPECT_EQ(SettingsStorage().string("theme"), "dark");
}

TEST_F(SettingsStorageTest, ValueThatIsAbsentOrNotTextIsStoredAsEmptyText) {
  // json() and json(nullptr) are both null, so they leave "value" out; the number, bool and object
  // are sent and are likewise stored as "".
  for (json value : {json(), json(5), json(true), json::object(), json(nullptr)}) {
    json options = {{"key", "k"}};
    if (!value.is_null())
      options["value"] = value;
    app.resolved(app.call("SettingsStorage", "set", options));
    EXPECT_EQ(defaults.objectForKey("TS.k"), Value("")) << value.dump();
  }
  // The empty key is stored under the bare prefix.
  app.resolved(app.call("SettingsStorage", "set", {{"key", ""}, {"value", "root"}}));
  // The stored key is just the prefix, and getAll gives it back under the name "".
  EXPECT_EQ(defaults.stringForKey("TS."), "root");
  EXPECT_EQ(app.resolved(app.call("SettingsStorage", "getAll")), (json{{"", "root"}, {"k", ""}}));
}

TEST_F(SettingsStorageTest, MissingOrMistypedKeyIsRejectedAndChangesNothing) {
  // SettingsStorage::set takes the value first and the key second: this stores "kept" under
  // "TS.5", as the final dictionary check shows.
  SettingsStorage().set("kept", "5");
  for (const char* method : {"set", "remove"}) {
    // A key given as a number, null or bool is treated like a missing one, even when a value is
    // present.
    for (json options : {json::object(), json{{"key", 5}}, json{{"key", nullptr}},
                         json{{"key", true}, {"value", "x"}}}) {
      auto id = app.call("SettingsStorage", method, options);
      EXPECT_EQ(*app.answer(id),
                (json{{"id", id}, {"ok", false}, {"error", {{"message", "Missing key"}}}}))
          << method << options.dump();
    }
  }
  // Only the entry made above remains, so no rejected call wrote anything.
  EXPECT_EQ(defaults.dictionaryRepresentation(), (platform::Dictionary{{"TS.5", "kept"}}));
}

TEST_F(SettingsStorageTest, RemoveResolvesWhetherOrNotAnythingWasStored) {
  SettingsStorage().set("v", "gone");
  app.resolved(app.call("SettingsStorage", "remove", {{"key", "gone"}}));
  // Removing a key that was never stored still resolves.
  app.resolved(app.call("SettingsStorage", "remove", {{"key", "never"}}));
  EXPECT_EQ(app.resolved(app.call("SettingsStorage", "getAll")), json::object());
}

TEST_F(SettingsStorageTest, GetAllKeepsOnlyExactPrefixAndTextValues) {
  // Prefix matching is exact, case-sensitive and only at the start of the key.
  defaults.setObject(Value("no"), "ts.lower");
  defaults.setObject(Value("no"), "Ts.mixed");
  defaults.setObject(Value("no"), "TS");
  defaults.setObject(Value("no"), "xTS.inner");
  // Data and arrays are left out of getAll.
  defaults.setObject(Value(platform::Data{1}), "TS.data");
  defaults.setObject(Value(platform::Array{}), "TS.list");
  defaults.setObject(Value(7), "TS.number");  // the text reader gives numbers as text
  defaults.setObject(Value("yes"), "TS.ok");
  EXPECT_EQ(app.resolved(app.call("SettingsStorage", "getAll")),
            (json{{"ok", "yes"}, {"number", "7"}}));
}

TEST_F(SettingsStorageTest, NamesAreTheWholeRestOfTheKeyWhateverItsCharacters) {
  // "\u0301" (a combining accent) right after the prefix forms one user-perceived
  // character with the "."; the name must still keep it, or two keys would collide.
  const std::string accent = "\xCC\x81";
  SettingsStorage storage;
  storage.set("plain", "abc");
  storage.set("accented", accent + "abc");
  storage.set("emoji", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");  // thumbs up with skin tone
  auto all = storage.getAll();
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(all.at("abc"), "plain");
  EXPECT_EQ(all.at(accent + "abc"), "accented");
  EXPECT_EQ(all.at("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), "emoji");
  // keys() counts the same three entries that getAll lists.
  EXPECT_EQ(storage.keys().size(), 3u);
}

TEST(SettingsStorageDamagedTest, EveryCallOnAStoreThatCannotBeReadOrWrittenIsRejected) {
  testing::TempDir temp("tv-settings-damaged");
  testing::FakeWebApp app;
  // Installs a defaults store backed by a damaged file in the temp directory before the plug-in is
  // added.
  testing::InstallDamagedDefaults(app.device(), temp.path() / "user-defaults.sqlite");
  app.add(std::make_shared<SettingsStoragePlugin>());
  struct Case {
    const char* method;
    json options;
    const char* message;
  } cases[] = {
      {"getAll", json::object(), "Failed to read settings"},
      {"set", {{"key", "theme"}, {"value", "light"}}, "Failed to store setting"},
      {"remove", {{"key", "theme"}}, "Failed to remove setting"},
  };
  ::testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    auto id = app.call("SettingsStorage", c.method, c.options);
    EXPECT_EQ(*app.answer(id),
              (json{{"id", id}, {"ok", false}, {"error", {{"message", c.message}}}}))
        << c.method;
  }
  // Each failure is also reported on standard error, and the report mentions "malformed".
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("malformed"), std::string::npos);
}

}  // namespace
}  // namespace tv::plugins
