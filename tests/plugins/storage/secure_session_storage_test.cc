/*
 * Exercises the plug-in that keeps one session token as a generic-password item in the simulated
 * keychain, under a service built from the bundle identifier and the fixed account "token". Calls
 * go through the fake web app. The keychain simulator counts each copy, add, update and delete,
 * can fail a chosen operation with a given status, and can run code just before the next one. Its
 * counts and scripted failures show the store order: an update first, an add only when no item was
 * found, and one more update after a duplicate add. putItem writes items behind the plug-in's back
 * with a different accessibility, so the tests can tell an add from an update.
 */
#include "plugins/storage/secure_session_storage_plugin.h"

#include <gtest/gtest.h>

#include "platform/bundle/bundle.h"
#include "platform/keychain/keychain.h"
#include "support/fake_web_app.h"

namespace tv::plugins {
namespace {

using nlohmann::json;
using platform::Data;
using platform::SimKeychain;
using Op = platform::SimKeychain::Operation;

// Used as the status for scripted failures throughout.
constexpr platform::OSStatus kInteractionNotAllowed = -25308;

class SecureSessionStorageTest : public ::testing::Test {
 protected:
  std::string setToken(const json& options) {
    return app.call("SecureSessionStorage", "setToken", options);
  }
  // Reads the "token" field of a successful getToken answer; when nothing is stored it is JSON
  // null.
  json getToken() { return app.resolved(app.call("SecureSessionStorage", "getToken"))["token"]; }
  // The service is the bundle identifier set below plus ".session".
  std::optional<SimKeychain::Item> item() {
    return keychain.item("com.example.tessavine.session", "token");
  }
  // Adds the item through SecItemAdd directly, bypassing the plug-in. The default accessibility
  // differs from the plug-in's own, so later checks can tell whether an update kept it.
  void putItem(Data data, const char* accessible = platform::kSecAttrAccessibleWhenUnlocked) {
    auto query = SecureSessionStorage().baseQuery();
    query[platform::kSecValueData] = std::move(data);
    query[platform::kSecAttrAccessible] = accessible;
    ASSERT_EQ(platform::SecItemAdd(query, nullptr), platform::kErrSecSuccess);
  }
  // Compares the whole answer, so a rejection that also carried a code or data would fail.
  void expectRejectedAlone(const std::string& id, const std::string& message) {
    EXPECT_EQ(*app.answer(id),
              (json{{"id", id}, {"ok", false}, {"error", {{"message", message}}}}));
  }

  testing::FakeWebApp app;
  // Before the plug-in is made: its storage reads the bundle identifier once.
  bool bundled = [] {
    platform::Bundle::main().setInfoDictionary(
        platform::Dictionary{{"CFBundleIdentifier", "com.example.tessavine"}});
    return true;
  }();
  SimKeychain& keychain = app.device().sim<SimKeychain>();
  // Must stay below bundled: members are built in declaration order, and the identifier has to be
  // set before this constructor runs.
  std::shared_ptr<SecureSessionStoragePlugin> plugin =
      app.add(std::make_shared<SecureSessionStoragePlugin>());
};

TEST_F(SecureSessionStorageTest, FirstSetAddsTheItemAndGetReadsItBack) {
  // With nothing stored, the answer resolves with a null token rather than rejecting.
  EXPECT_EQ(getToken(), json(nullptr));
  const std::string token = "abc.\xC3\xA9t\xC3\xA9.\xF0\x9F\x94\x91";  // "abc.été.🔑"
  app.resolved(setToken({{"token", token}}));
  EXPECT_EQ(getToken(), token);

  ASSERT_TRUE(item());
  EXPECT_EQ(item()->data, Data(token.begin(), token.end()));  // bytes only, no terminator
  // A first store adds the item with the plug-in's own accessibility.
  EXPECT_EQ(item()->accessible, platform::kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly);
  EXPECT_EQ(keychain.items().size(), 1u);
}

TEST_F(SecureSessionStorageTest, LaterSetUpdatesOnlyTheDataWithoutAnAdd) {
  putItem({'o', 'l', 'd'});
  app.resolved(setToken({{"token", "new"}}));
  EXPECT_EQ(getToken(), "new");
  EXPECT_EQ(keychain.count(Op::kAdd), 1);  // only the one made above
  // The update rewrote only the data, so the accessibility set by putItem survives.
  EXPECT_EQ(item()->accessible, platform::kSecAttrAccessibleWhenUnlocked);
}

TEST_F(SecureSessionStorageTest, MissingEmptyOrMistypedTokenIsRejectedBeforeAnyKeychainCall) {
  // Only a non-empty string under the exact key "token" is accepted. Empty text, other JSON types
  // and a differently cased key all give the same message.
  for (json options :
       {json::object(), json{{"token", ""}}, json{{"token", 5}}, json{{"token", true}},
        json{{"token", nullptr}}, json{{"token", json::array({"t"})}},
        json{{"token", {{"t", "t"}}}}, json{{"Token", "t"}}}) {
    expectRejectedAlone(setToken(options), "Missing token");
  }
  // Validation comes first: not even a read of the keychain is made.
  for (Op op : {Op::kCopy, Op::kAdd, Op::kUpdate, Op::kDelete})
    EXPECT_EQ(keychain.count(op), 0);
}

TEST_F(SecureSessionStorageTest, StoreFailuresRejectAndLeaveTheKeychainAsTheFailedCallLeftIt) {
  // Each case scripts failures for one store attempt. tokenAfter is what getToken should then
  // give, absent meaning no item, and adds is how many adds the attempt made.
  struct Case {
    const char* name;
    bool itemBefore;
    std::vector<std::pair<Op, platform::OSStatus>> script;
    std::optional<std::string> tokenAfter;
    int adds;
  } cases[] = {
      {"first update fails", true, {{Op::kUpdate, kInteractionNotAllowed}}, "old", 0},
      {"no add after a failed update", false, {{Op::kUpdate, kInteractionNotAllowed}}, {}, 0},
      {"add fails", false, {{Op::kAdd, -34018}}, {}, 1},
      // A duplicate with no item to update: the second update finds nothing.
      {"second update fails", false, {{Op::kAdd, platform::kErrSecDuplicateItem}}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty keychain; deleting succeeds even when there is nothing to
    // delete.
    ASSERT_TRUE(SecureSessionStorage().deleteToken());
    if (c.itemBefore)
      putItem({'o', 'l', 'd'});
    int addsBefore = keychain.count(Op::kAdd);
    // With an item, the first update fails and no add follows, leaving "old". Without one, a
    // failed update is not a not-found, so no add is tried either. A failed add leaves no item. A
    // scripted duplicate sends the call to a second update, which finds nothing and fails.
    for (auto [op, status] : c.script)
      keychain.failNext(op, status);
    expectRejectedAlone(setToken({{"token", "new"}}), "Failed to store token");
    EXPECT_EQ(keychain.count(Op::kAdd) - addsBefore, c.adds);
    if (c.tokenAfter) {
      EXPECT_EQ(getToken(), *c.tokenAfter);
    } else {
      EXPECT_FALSE(item());
    }
  }
}

TEST_F(SecureSessionStorageTest, ConcurrentFirstStoresBothSucceedAndTheLaterAddWins) {
  // Both calls find no item; the other call's add lands between this call's update and
  // its add, so this add meets a duplicate and falls back to updating.
  bool otherStored = false;
  // The hook fires before this call's add, so the other store runs its own update and add in
  // between. That makes three updates: this call's first, the other call's, and this call's
  // fallback after its add meets the duplicate.
  keychain.beforeNext(Op::kAdd, [&] { otherStored = SecureSessionStorage().storeToken("first"); });
  app.resolved(setToken({{"token", "second"}}));
  EXPECT_TRUE(otherStored);
  EXPECT_EQ(getToken(), "second");
  EXPECT_EQ(keychain.count(Op::kUpdate), 3);
  // The item is the other call's add, so it has the plug-in's accessibility; only the data was
  // replaced.
  EXPECT_EQ(item()->accessible, platform::kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly);

  // The same race when the fallback update fails: rejected, the other call's token stays.
  ASSERT_TRUE(SecureSessionStorage().deleteToken());
  keychain.beforeNext(Op::kAdd, [&] {
    otherStored = SecureSessionStorage().storeToken("first");
    // Armed inside the hook after the other store has finished, so it hits this call's fallback
    // update rather than the other call's.
    keychain.failNext(Op::kUpdate, kInteractionNotAllowed);
  });
  expectRejectedAlone(setToken({{"token", "second"}}), "Failed to store token");
  EXPECT_EQ(getToken(), "first");
}

TEST_F(SecureSessionStorageTest, UnreadableItemsGiveNullAndASetOverwritesThem) {
  const Data notUtf8[] = {
      {0xff, 0xfe},             // never valid
      {'a', 0xc3},              // truncated sequence
      {0xc0, 0xaf},             // overlong "/"
      {0xed, 0xa0, 0x80},       // a UTF-16 surrogate
      {0xf4, 0x90, 0x80, 0x80}  // past U+10FFFF
  };
  for (const Data& bytes : notUtf8) {
    ASSERT_TRUE(SecureSessionStorage().deleteToken());
    putItem(bytes);
    // Bytes that are not valid UTF-8 read as no token rather than as a rejection.
    EXPECT_EQ(getToken(), json(nullptr));
  }
  // The item still exists, so this store goes through an update and replaces the bad bytes.
  app.resolved(setToken({{"token", "fresh"}}));
  EXPECT_EQ(getToken(), "fresh");

  keychain.failNext(Op::kCopy, kInteractionNotAllowed);
  // A failed read also gives null, and only once: the next read sees the token again.
  EXPECT_EQ(getToken(), json(nullptr));
  EXPECT_EQ(getToken(), "fresh");
}

TEST_F(SecureSessionStorageTest, RemoveSucceedsWhetherOrNotTheItemExists) {
  app.resolved(setToken({{"token", "t"}}));
  app.resolved(app.call("SecureSessionStorage", "removeToken"));
  EXPECT_FALSE(item());
  app.resolved(app.call("SecureSessionStorage", "removeToken"));
  // Removal ignores its options, even a mistyped token.
  app.resolved(app.call("SecureSessionStorage", "removeToken", {{"token", 5}}));

  app.resolved(setToken({{"token", "kept"}}));
  keychain.failNext(Op::kDelete, kInteractionNotAllowed);
  // A failed delete is the only rejection here, and the token stays in place.
  expectRejectedAlone(app.call("SecureSessionStorage", "removeToken"), "Failed to remove token");
  EXPECT_EQ(getToken(), "kept");
}

TEST(SecureSessionStorageServiceTest, ServiceIsTheBundleIdentifierOrTsPlusSession) {
  platform::SimDevice device;
  // With no bundle identifier, the service falls back to "TS.session".
  SecureSessionStorage withoutIdentifier;
  EXPECT_EQ(withoutIdentifier.service(), "TS.session");
  platform::Bundle::main().setInfoDictionary(platform::Dictionary{{"CFBundleIdentifier", "a.b"}});
  EXPECT_EQ(SecureSessionStorage().service(), "a.b.session");
  // Fixed when created.
  EXPECT_EQ(withoutIdentifier.service(), "TS.session");
  // The base query names only class, service and account; data and accessibility are added per
  // call.
  EXPECT_EQ(withoutIdentifier.baseQuery(),
            (platform::Dictionary{{platform::kSecClass, platform::kSecClassGenericPassword},
                                  {platform::kSecAttrService, "TS.session"},
                                  {platform::kSecAttrAccount, "token"}}));
}

}  // namespace
}  // namespace tv::plugins
