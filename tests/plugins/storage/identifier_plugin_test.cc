/*
 * Tests the Identifier plugin's app user ID, which is kept under "userID" in the ubiquitous
 * key-value store and synchronised, and its device ID, which is kept under "TS.deviceID" in the
 * standard user defaults. The fixture can script the random source so the next generated UUID is
 * known in advance, and it wraps the get calls so they return just the string, or "?" if the field
 * is missing. The last two tests build stores on temporary files, some of them damaged with the
 * support helpers. They check that a value which is present but cannot be read is rejected and not
 * replaced by a newly made identifier, while an explicit regenerate may still replace it.
 */
#include "plugins/storage/identifier_plugin.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "damaged_defaults.h"
#include "platform/core/random_source.h"
#include "platform/device_info/device_info.h"
#include "platform/key_value_store/ubiquitous_key_value_store.h"
#include "platform/user_defaults/user_defaults.h"
#include "plugins/storage/favorites_plugin.h"
#include "plugins/storage/settings_storage_plugin.h"
#include "support/fake_web_app.h"
#include "support/store_damage.h"
#include "support/temp_dir.h"

namespace tv::plugins {
namespace {

using nlohmann::json;
using platform::Value;

// A valid lowercase 36-character identifier used as the value to set.
const std::string kUuid = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
// The identifier the simulated random source makes from bytes 0x00..0x0f.
const std::string kScriptedUuid = "00010203-0405-4607-8809-0a0b0c0d0e0f";

// Matches only the lowercase version-4 form: a 4 leads the third group and 8, 9, a or b leads the
// fourth. Uppercase text fails.
bool isLowerCaseUuid(const std::string& text) {
  static const std::regex form(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(text, form);
}

class IdentifierTest : public ::testing::Test {
 protected:
  // Puts the sixteen bytes 0 through 15 into the simulated random source, so the next UUID made
  // from them is kScriptedUuid.
  void scriptNextUuid() {
    std::vector<std::uint8_t> bytes(16);
    for (std::uint8_t i = 0; i < 16; ++i)
      bytes[i] = i;
    app.device().sim<platform::SimRandomSource>().scriptBytes(bytes);
  }
  std::string appUserID(json options = json::object()) {
    return app.resolved(app.call("Identifier", "getAppUserID", options)).value("appUserID", "?");
  }
  std::string deviceID() {
    return app.resolved(app.call("Identifier", "getDeviceID")).value("deviceID", "?");
  }
  std::vector<double> syncs() const { return store.synchronizeTimes(); }

  testing::FakeWebApp app;
  std::shared_ptr<IdentifierPlugin> plugin = app.add(std::make_shared<IdentifierPlugin>());
  platform::SimUbiquitousKeyValueStore& store =
      app.device().sim<platform::SimUbiquitousKeyValueStore>();
  // The standard defaults, where the plugin keeps the device ID.
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
};

TEST_F(IdentifierTest, FirstGetMakesStoresAndSynchronisesALowerCaseUuidThenKeepsIt) {
  scriptNextUuid();
  EXPECT_EQ(appUserID(), kScriptedUuid);
  EXPECT_EQ(store.stringForKey("userID"), kScriptedUuid);
  app.device().fastForwardUntilNoTasksRemain();
  // One synchronize at 1.0, one second after the write at time 0.
  EXPECT_EQ(syncs(), (std::vector<double>{1.0}));
  // Later calls read without writing; "regenerate" of another type counts as false.
  for (json options : {json::object(), json{{"regenerate", false}}, json{{"regenerate", "true"}},
                       json{{"regenerate", 1}}, json{{"regenerate", nullptr}}})
    EXPECT_EQ(appUserID(options), kScriptedUuid) << options.dump();
  // No pending task shows that the five later reads wrote nothing.
  EXPECT_EQ(app.device().pendingTaskCount(), 0u);
}

TEST_F(IdentifierTest, RegenerateMakesANewIdentifierEachTimeWithoutAnEvent) {
  app.addListener("Identifier", "change");
  std::string first = appUserID({{"regenerate", true}});
  std::string second = appUserID({{"regenerate", true}});
  EXPECT_TRUE(isLowerCaseUuid(first)) << first;
  EXPECT_TRUE(isLowerCaseUuid(second)) << second;
  EXPECT_NE(first, second);
  EXPECT_EQ(store.stringForKey("userID"), second);
  app.device().fastForwardUntilNoTasksRemain();
  // Two writes give one synchronize because the second regenerate came before the first
  // synchronize ran.
  EXPECT_EQ(syncs().size(), 1u);
  EXPECT_TRUE(app.events("Identifier", "change").empty());
}

TEST_F(IdentifierTest, AStoredIdentifierOfAnyLengthIsReturnedUnchangedButNotAnnounced) {
  app.addListener("Identifier", "change");
  // Empty text, five characters and 37 characters are all returned as stored, even though
  // setAppUserID would reject every one of them.
  for (std::string stored : {std::string(), std::string("short"), std::string(37, 'x')}) {
    store.deliverExternalChange({{"userID", stored}}, {"userID"}, 0);
    EXPECT_EQ(appUserID(), stored);
  }
  EXPECT_TRUE(app.events("Identifier", "change").empty());
  // A stored value that is not text is no identifier: a new one is made.
  store.setObject(Value(36), "userID");
  EXPECT_TRUE(isLowerCaseUuid(appUserID()));
}

TEST_F(IdentifierTest, SetAcceptsExactlyThirtySixCharactersAndStoresThemUnchanged) {
  // 38 bytes by its comment, yet it is accepted, so the length rule does not count bytes.
  const std::string accented = std::string(35, 'a') + "e\xCC\x81";  // 38 bytes
  // Case is not normalised: the uppercase form is stored and read back exactly as given.
  for (std::string id : {kUuid, std::string("3F2504E0-4F89-41D3-9A0C-0305E82C3301"),
                         std::string(36, 'z'), accented}) {
    app.resolved(app.call("Identifier", "setAppUserID", {{"appUserID", id}}));
    EXPECT_EQ(store.stringForKey("userID"), id);
    EXPECT_EQ(appUserID(), id);
  }
}

TEST_F(IdentifierTest, SetRejectsAnythingButThirtySixCharactersAndChangesNothing) {
  app.addListener("Identifier", "change");
  store.setString(kUuid, "userID");
  // 36 bytes yet rejected, so having 36 bytes alone does not pass.
  std::string multiByte(24, 'x');  // 36 bytes, 28 characters
  for (int i = 0; i < 4; ++i)
    multiByte += "\xE6\x97\xA5";
  // A missing key, 35 and 37 characters, a number, null, empty text, the multi-byte text, an array
  // and the differently cased key "appUserId" all fail.
  for (json options :
       {json::object(), json{{"appUserID", kUuid.substr(1)}}, json{{"appUserID", kUuid + "0"}},
        json{{"appUserID", 123456789}}, json{{"appUserID", nullptr}}, json{{"appUserID", ""}},
        json{{"appUserID", multiByte}}, json{{"appUserID", json::array({kUuid})}},
        json{{"appUserId", kUuid}}}) {
    auto id = app.call("Identifier", "setAppUserID", options);
    // answer() gives the raw line, so the whole rejection is compared, including ok false and the
    // shared message.
    EXPECT_EQ(*app.answer(id),
              (json{{"id", id}, {"ok", false}, {"error", {{"message", "Invalid appUserID."}}}}))
        << options.dump();
  }
  // The store still holds only the value seeded before the loop, nothing is scheduled and no event
  // was sent.
  EXPECT_EQ(store.dictionaryRepresentation(), (platform::Dictionary{{"userID", kUuid}}));
  EXPECT_EQ(app.device().pendingTaskCount(), 0u);
  EXPECT_TRUE(app.events("Identifier", "change").empty());
}

TEST_F(IdentifierTest, SetSendsChangeWithTheActionOnlyWhenItIsNonEmptyText) {
  app.addListener("Identifier", "change");
  // Null (no action key), empty text, a number and a boolean each give an event carrying only
  // appUserID. Only the "login" call carries its action.
  for (json action : {json(), json(""), json(7), json(true)}) {
    json options = {{"appUserID", kUuid}};
    if (!action.is_null())
      options["action"] = action;
    app.resolved(app.call("Identifier", "setAppUserID", options));
  }
  app.resolved(app.call("Identifier", "setAppUserID", {{"appUserID", kUuid}, {"action", "login"}}));
  json alone = {{"appUserID", kUuid}};
  EXPECT_EQ(
      app.events("Identifier", "change"),
      (std::vector<json>{alone, alone, alone, alone, {{"appUserID", kUuid}, {"action", "login"}}}));
}

TEST_F(IdentifierTest, SetEmitsBeforeResolvingAndSynchronisesEvenAnUnchangedIdentifier) {
  store.setString(kUuid, "userID");
  // No listener yet, so the event from this call is held rather than sent to the page.
  auto id = app.call("Identifier", "setAppUserID", {{"appUserID", kUuid}});
  // The event is kept (no listener yet), so it has not reached the page: take it now and
  // check the order on the wire with a listener present.
  app.addListener("Identifier", "change");
  // Adding the listener delivered the held event. This call's event and answer then both reach
  // received(), whose order the scan below checks.
  auto second = app.call("Identifier", "setAppUserID", {{"appUserID", kUuid}});
  const auto& lines = app.received();
  // -1 means not found. The last matching line wins, so eventAt ends on the later event.
  std::ptrdiff_t eventAt = -1, answerAt = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].value("event", "") == "change")
      eventAt = static_cast<std::ptrdiff_t>(i);
    if (lines[i].value("id", "") == second)
      answerAt = static_cast<std::ptrdiff_t>(i);
  }
  ASSERT_GE(eventAt, 0);
  EXPECT_LT(eventAt, answerAt);
  // Two events: the held one and the one from the second call.
  EXPECT_EQ(app.events("Identifier", "change").size(), 2u);
  // The first answer is awaited only now. The value never changed, yet the sets at time 0 still
  // give one synchronize at 1.0.
  app.resolved(id);
  app.device().fastForwardUntilNoTasksRemain();
  EXPECT_EQ(syncs(), (std::vector<double>{1.0}));
}

TEST_F(IdentifierTest, ChangeFromAnotherDeviceIsAnnouncedOnlyForThirtySixCharacters) {
  struct Case {
    const char* what;
    platform::Dictionary values;
    std::vector<std::string> keys;
    int reason;
    bool sent;
  } cases[] = {
      {"server change", {{"userID", kUuid}}, {"favorites", "userID"}, 0, true},
      {"account change", {{"userID", kUuid}}, {"userID"}, 3, true},
      {"initial sync", {{"userID", kUuid}}, {"userID"}, 1, false},
      {"other key", {{"favorites", platform::Dictionary{}}}, {"favorites"}, 0, false},
      {"35 characters", {{"userID", kUuid.substr(1)}}, {"userID"}, 0, false},
      {"not text", {{"userID", 5}}, {"userID"}, 0, false},
      {"removed", {}, {"userID"}, 0, false},
  };
  // With this table, expected ends at 2, from the server change and the account change, both
  // carrying kUuid.
  std::size_t expected = 0;
  for (const auto& c : cases) {
    store.deliverExternalChange(c.values, c.keys, c.reason);
    if (c.sent)
      ++expected;
  }
  // Every change is delivered before any listener exists, so all the events are held.
  app.run();
  // Kept until a listener comes; the payload never has "action".
  EXPECT_TRUE(app.events("Identifier", "change").empty());
  app.addListener("Identifier", "change");
  EXPECT_EQ(app.events("Identifier", "change"),
            std::vector<json>(expected, json{{"appUserID", kUuid}}));
}

TEST_F(IdentifierTest, DeviceIDIsTheIdentifierForVendorInLowerCaseMadeOnceAndKeptLocally) {
  // An uppercase vendor identifier; the device ID is its lowercase text.
  auto vendor = *platform::Uuid::FromString("ABCDEF01-2345-4678-89AB-CDEF01234567");
  platform::DeviceInfo::current().setIdentifierForVendor(vendor);
  EXPECT_EQ(deviceID(), "abcdef01-2345-4678-89ab-cdef01234567");
  EXPECT_EQ(defaults.objectForKey("TS.deviceID"), Value("abcdef01-2345-4678-89ab-cdef01234567"));
  // Clearing the vendor identifier changes nothing: the first answer was saved in defaults and is
  // read back from there.
  platform::DeviceInfo::current().setIdentifierForVendor(platform::Uuid());
  EXPECT_EQ(deviceID(), "abcdef01-2345-4678-89ab-cdef01234567");
  // Never in the cloud store, never synchronised.
  EXPECT_TRUE(store.dictionaryRepresentation().empty());
  // Nothing is pending, which shows that no synchronize was scheduled.
  EXPECT_EQ(app.device().pendingTaskCount(), 0u);
}

TEST_F(IdentifierTest, WithoutIdentifierForVendorTheDeviceIDIsARandomUuid) {
  // Without a vendor identifier, the scripted bytes make the ID.
  platform::DeviceInfo::current().setIdentifierForVendor(std::nullopt);
  scriptNextUuid();
  EXPECT_EQ(deviceID(), kScriptedUuid);
  EXPECT_EQ(defaults.stringForKey("TS.deviceID"), kScriptedUuid);
}

// The device ID lives in the setting that SettingsStorage writes, so any text it stores, even
// empty, comes back unchanged, and a new one is made only after remove.
TEST_F(IdentifierTest, DeviceIDFollowsWhatTheSettingsPluginStoredOrRemoved) {
  app.add(std::make_shared<SettingsStoragePlugin>());
  std::string first = deviceID();
  for (std::string text : {std::string("custom"), std::string("")}) {
    app.resolved(app.call("SettingsStorage", "set", {{"key", "deviceID"}, {"value", text}}));
    EXPECT_EQ(deviceID(), text);
  }
  app.resolved(app.call("SettingsStorage", "remove", {{"key", "deviceID"}}));
  platform::DeviceInfo::current().setIdentifierForVendor(std::nullopt);
  std::string afresh = deviceID();
  EXPECT_TRUE(isLowerCaseUuid(afresh)) << afresh;
  EXPECT_NE(afresh, first);
  // SettingsStorage() reads the same stored setting, which shows that the new ID was saved there.
  EXPECT_EQ(SettingsStorage().string("deviceID"), afresh);
}

// A new identifier would replace the one the store holds but could not give.
TEST(IdentifierDamagedTest, ADeviceIDTheStoreCannotReadIsRejectedNotMadeAgain) {
  // The defaults have lost their entries, so reading TS.deviceID fails and the call rejects
  // instead of making a new ID. Captured stderr holds whatever the failing read prints, and it is
  // discarded afterwards.
  testing::TempDir temp("tv-identifier-damaged");
  testing::FakeWebApp app;
  testing::InstallDamagedDefaults(app.device(), temp.path() / "user-defaults.sqlite");
  app.add(std::make_shared<IdentifierPlugin>());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(app.rejected(app.call("Identifier", "getDeviceID")), "Failed to read deviceID");
  ::testing::internal::GetCapturedStderr();
}

// The key-value store on a file that could not be opened, or whose "userID" cannot be
// decoded: the calls that need it are rejected, and no identifier is made over the one
// the store holds but could not give.
TEST(IdentifierDamagedTest, AKeyValueStoreThatCannotBeReadIsRejectedNeverReplaced) {
  struct Case {
    const char* name;
    bool opened;
  } cases[] = {{"a store that cannot be opened", false}, {"a userID that cannot be read", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir temp("tv-identifier-kv");
    // A regular file named blocker makes blocker/kv.sqlite impossible to open, because its parent
    // is not a directory.
    std::ofstream(temp.path() / "blocker") << "a file where a folder should be";
    auto file = c.opened ? temp.path() / "kv.sqlite" : temp.path() / "blocker" / "kv.sqlite";
    // Writes the row through a real store, destroys that store by leaving the inner scope, and
    // only then damages the row, so the file opens but userID cannot be decoded.
    if (c.opened) {
      {
        platform::LinuxUbiquitousKeyValueStore store(file);
        ASSERT_TRUE(store.setObject(testing::RowToDamage(), "userID"));
      }
      testing::kRowDamages[0].apply(file);
    }
    testing::FakeWebApp app;
    ::testing::internal::CaptureStderr();
    app.device().set<platform::UbiquitousKeyValueStore>(
        std::make_unique<platform::LinuxUbiquitousKeyValueStore>(file));
    app.add(std::make_shared<IdentifierPlugin>());
    app.add(std::make_shared<FavoritesPlugin>());
    // The call is asked twice, so a first failed read must not have stored anything that the
    // second read could then return.
    EXPECT_EQ(app.rejected(app.call("Identifier", "getAppUserID")), "Failed to read appUserID");
    EXPECT_EQ(app.rejected(app.call("Identifier", "getAppUserID")), "Failed to read appUserID");
    if (c.opened) {
      // Only the userID row is damaged: favorites still reads as an empty object.
      EXPECT_EQ(app.resolved(app.call("Favorites", "getFavorites")), json::object());
      // Asked for explicitly, a new one replaces it.
      EXPECT_TRUE(isLowerCaseUuid(
          app.resolved(app.call("Identifier", "getAppUserID", {{"regenerate", true}}))
              .value("appUserID", "?")));
    } else {
      // With no store at all, favorites is rejected too. Both set and regenerate fail as stores,
      // and no event is sent.
      EXPECT_EQ(app.rejected(app.call("Favorites", "getFavorites")), "Failed to read favorites");
      EXPECT_EQ(app.rejected(app.call("Identifier", "setAppUserID", {{"appUserID", kUuid}})),
                "Failed to store appUserID");
      EXPECT_EQ(app.rejected(app.call("Identifier", "getAppUserID", {{"regenerate", true}})),
                "Failed to store appUserID");
      EXPECT_TRUE(app.events("Identifier", "change").empty());
    }
    ::testing::internal::GetCapturedStderr();
  }
}

}  // namespace
}  // namespace tv::plugins
