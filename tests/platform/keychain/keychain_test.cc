/*
 * Exercises the simulated keychain through the SecItem functions. Each test builds a fresh
 * SimDevice, and every call routes to that device's SimKeychain, so stored items, scripted
 * statuses and operation counts start empty for each test. The `keychain` reference lets a test
 * inspect stored items directly, including what the query API does not return. Items are keyed by
 * service and account, malformed queries answer kErrSecParam, and scripted statuses and steps are
 * consumed one per call.
 */
#include "platform/keychain/keychain.h"

#include <gtest/gtest.h>

#include "platform/core/sim_device.h"

namespace tv::platform {
namespace {

using Op = SimKeychain::Operation;

// Builds the smallest generic-password query; with the defaults every call names the same item,
// "svc"/"acct".
Dictionary itemQuery(const std::string& service = "svc", const std::string& account = "acct") {
  return {{kSecClass, kSecClassGenericPassword},
          {kSecAttrService, service},
          {kSecAttrAccount, account}};
}

// Takes the dictionary by value, so the caller's query is left as it was and calls can nest, as in
// with(with(q, a, x), b, y).
Dictionary with(Dictionary d, const char* key, Value value) {
  d[key] = std::move(value);
  return d;
}

// Any status other than success collapses to nullopt, so a test compares one optional instead of a
// status and a result.
std::optional<Value> copyData(const Dictionary& query) {
  std::optional<Value> result;
  if (SecItemCopyMatching(with(query, kSecReturnData, true), &result) != kErrSecSuccess)
    return std::nullopt;
  return result;
}

class SimKeychainTest : public ::testing::Test {
 protected:
  SimDevice device;
  // Members initialize in declaration order, so `device` exists before its SimKeychain is looked
  // up.
  SimKeychain& keychain = device.sim<SimKeychain>();
};

TEST_F(SimKeychainTest, ItemsAreKeyedByServiceAndAccountAndKeepTheirAccessibility) {
  const Data bytes = {0xff, 0x00, 0xc3};  // any bytes, not only UTF-8
  EXPECT_EQ(SecItemAdd(with(with(itemQuery(), kSecValueData, bytes), kSecAttrAccessible,
                            kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly),
                       nullptr),
            kErrSecSuccess);
  // Same service and account as the first add: a duplicate, even though the data differs.
  EXPECT_EQ(SecItemAdd(with(itemQuery(), kSecValueData, Data{1}), nullptr), kErrSecDuplicateItem);
  EXPECT_EQ(SecItemAdd(with(itemQuery("svc", "other"), kSecValueData, Data{2}), nullptr),
            kErrSecSuccess);
  EXPECT_EQ(copyData(itemQuery()), Value(bytes));

  // Without kSecReturnData a match answers success and no result.
  std::optional<Value> result;
  EXPECT_EQ(SecItemCopyMatching(itemQuery(), &result), kErrSecSuccess);
  EXPECT_FALSE(result);

  // Only the data changes; the accessibility set at the first add is kept, while the item added
  // without one reads back as kSecAttrAccessibleWhenUnlocked.
  EXPECT_EQ(SecItemUpdate(itemQuery(), {{kSecValueData, Data{7}}}), kErrSecSuccess);
  EXPECT_EQ(keychain.item("svc", "acct")->data, Data{7});
  EXPECT_EQ(keychain.item("svc", "acct")->accessible,
            kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly);
  EXPECT_EQ(keychain.item("svc", "other")->accessible, kSecAttrAccessibleWhenUnlocked);

  EXPECT_EQ(SecItemDelete(itemQuery()), kErrSecSuccess);
  EXPECT_EQ(SecItemDelete(itemQuery()), kErrSecItemNotFound);
  EXPECT_EQ(SecItemUpdate(itemQuery(), {{kSecValueData, Data{7}}}), kErrSecItemNotFound);
  EXPECT_EQ(SecItemCopyMatching(itemQuery(), &result), kErrSecItemNotFound);
  EXPECT_EQ(keychain.items().size(), 1u);
}

TEST_F(SimKeychainTest, MalformedQueriesAreParameterErrors) {
  Dictionary noClass = itemQuery();
  noClass.erase(kSecClass);
  std::optional<Value> result;
  EXPECT_EQ(SecItemCopyMatching(noClass, &result), kErrSecParam);
  EXPECT_EQ(SecItemCopyMatching(with(itemQuery(), kSecAttrService, 5), &result), kErrSecParam);
  // None of these four calls may store anything, as the last check confirms.
  EXPECT_EQ(SecItemAdd(itemQuery(), nullptr), kErrSecParam);  // no data
  EXPECT_EQ(SecItemAdd(with(itemQuery(), kSecValueData, "text"), nullptr), kErrSecParam);
  EXPECT_EQ(SecItemUpdate(itemQuery(), {{kSecAttrAccount, "renamed"}}), kErrSecParam);
  EXPECT_TRUE(keychain.items().empty());
}

TEST_F(SimKeychainTest, ScriptedStatusesAnswerOnceAndStepsRunJustBefore) {
  // Scripted statuses queue up and are answered in the order they were scripted, one per call.
  keychain.failNext(Op::kAdd, -34018);
  keychain.failNext(Op::kAdd, kErrSecDuplicateItem);
  const Dictionary add = with(itemQuery(), kSecValueData, Data{1});
  EXPECT_EQ(SecItemAdd(add, nullptr), -34018);
  EXPECT_EQ(SecItemAdd(add, nullptr), kErrSecDuplicateItem);
  EXPECT_TRUE(keychain.items().empty());  // a scripted answer changes nothing

  // The step runs just before the next add, so its own add stores the item and the outer add then
  // finds a duplicate. Counting the adds gives four: two scripted, the nested one and the outer
  // one.
  keychain.beforeNext(Op::kAdd, [&] { EXPECT_EQ(SecItemAdd(add, nullptr), kErrSecSuccess); });
  EXPECT_EQ(SecItemAdd(add, nullptr), kErrSecDuplicateItem);
  EXPECT_EQ(keychain.count(Op::kAdd), 4);
  EXPECT_EQ(keychain.count(Op::kCopy), 0);
}

}  // namespace
}  // namespace tv::platform
