/*
 * Drives a storage plug-in subclass through a fake web app to pin down how KVPlugin schedules
 * synchronisations of the simulated ubiquitous key-value store and relays its external-change
 * notifications. Writes made through the bridge, or direct calls to scheduleSync, leave timed
 * tasks on the simulated device. The tests advance the device by fixed steps or fast-forward it,
 * then read back the synchronisation times relative to the start. Changes come in through the
 * simulator or through a notification posted on the default centre, and what arrives is read from
 * the hook's recorded key lists.
 */
#include "plugins/storage/kv_plugin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/notification_center.h"
#include "support/fake_web_app.h"

namespace tv::plugins {
namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;
using Keys = std::vector<std::string>;
using Times = std::vector<double>;

// The smallest registered subclass: a "write" that schedules a synchronisation, and a
// hook that records what it is told.
class RecordingKVPlugin : public KVPlugin {
 public:
  RecordingKVPlugin() : KVPlugin("RecordingKVPlugin", "RecordingKV") {}
  std::vector<runtime::PluginMethod> pluginMethods() const override {
    return {method("write", runtime::ReturnType::kNone, &RecordingKVPlugin::write)};
  }
  // Each call writes one entry and asks for a synchronisation, so calling it through the bridge is
  // how the tests build up a debounced schedule.
  void write(runtime::CallPtr) {
    kvStore().setString("v", "k");
    scheduleSync();
  }
  // Appends every delivered key list, so the tests can check how many notifications got through as
  // well as their keys.
  void keyValueStoreDidChange(const Keys& changedKeys) override { hooks.push_back(changedKeys); }
  std::vector<Keys> hooks;
};

class KVPluginTest : public ::testing::Test {
 protected:
  // The times of the synchronisations, relative to the test's start.
  Times syncs() const { return sim.synchronizeTimes(); }
  // Posts with the default store as sender, so only the userInfo varies between cases; nullopt
  // posts no userInfo at all.
  void post(std::optional<Dictionary> userInfo) {
    platform::NotificationCenter::defaultCenter().post(
        platform::kUbiquitousKeyValueStoreDidChangeExternallyNotification,
        &platform::UbiquitousKeyValueStore::defaultStore(), std::move(userInfo));
  }

  testing::FakeWebApp app;
  // Declared after app because members are built in declaration order and add needs the app; this
  // registered plug-in is the one whose hooks the notification tests read.
  std::shared_ptr<RecordingKVPlugin> plugin = app.add(std::make_shared<RecordingKVPlugin>());
  platform::SimUbiquitousKeyValueStore& sim =
      app.device().sim<platform::SimUbiquitousKeyValueStore>();
};

TEST_F(KVPluginTest, WritesInQuickSuccessionLeadToOneSynchronisationAfterTheLast) {
  app.call("RecordingKV", "write");
  app.advance(0.3);
  app.call("RecordingKV", "write");
  app.advance(0.3);
  app.call("RecordingKV", "write");
  app.advance(0.9);
  EXPECT_TRUE(syncs().empty());
  app.advance(0.2);
  ASSERT_EQ(syncs().size(), 1u);
  EXPECT_NEAR(syncs()[0], 1.6, 1e-9);
  // Fast-forwarding finds nothing more to run and no second sync appears, so the replaced
  // schedules left no stray tasks behind.
  EXPECT_EQ(app.device().fastForwardUntilNoTasksRemain(), 0u);
  EXPECT_EQ(syncs().size(), 1u);
}

TEST_F(KVPluginTest, FailedSynchronisationIsRetriedEvery60SecondsUntilItSucceeds) {
  sim.failNextSynchronizations(2);
  app.call("RecordingKV", "write");
  app.device().fastForwardUntilNoTasksRemain();
  // The first attempt comes one second after the write and fails, as does the retry 60 s later;
  // the third attempt, at 121 s, succeeds and ends the sequence.
  EXPECT_EQ(syncs(), (Times{1, 61, 121}));

  // No limit on the number of attempts.
  sim.failNextSynchronizations(500);
  plugin->scheduleSync();
  app.device().fastForwardUntilNoTasksRemain();
  // Three earlier syncs plus 500 failures and the final success. The last one falls at the
  // device's current time, so fast-forwarding stopped right after it, and it sits 500 × 60 s after
  // this run's first attempt.
  ASSERT_EQ(syncs().size(), 3u + 501u);
  EXPECT_DOUBLE_EQ(syncs().back(), app.device().now());
  EXPECT_DOUBLE_EQ(syncs().back() - syncs()[3], 500 * 60.0);
}

TEST_F(KVPluginTest, ARetryIsNeitherCancelledNorReplacedByALaterSchedule) {
  sim.failNextSynchronizations(2);
  app.call("RecordingKV", "write");  // fails at 1, retry due at 61
  app.advance(30);
  app.call("RecordingKV", "write");  // fails at 31: a second retry sequence, due at 91
  app.device().fastForwardUntilNoTasksRemain();
  // Each failure starts its own retry 60 s later. The write at 30 s does not fold into the retry
  // due at 61, so both sequences run, and the two allowed failures are used up by the attempts at
  // 1 and 31.
  EXPECT_EQ(syncs(), (Times{1, 31, 61, 91}));
}

TEST_F(KVPluginTest, APendingSynchronisationDoesNothingOnceThePluginIsGone) {
  auto unregistered = std::make_shared<RecordingKVPlugin>();
  unregistered->scheduleSync();
  unregistered.reset();
  // This plug-in was never added to the app, so once its only owner is reset the scheduled task
  // leads to no synchronisation.
  app.device().fastForwardUntilNoTasksRemain();
  EXPECT_TRUE(syncs().empty());
}

TEST_F(KVPluginTest, APendingRetryKeepsThePluginAliveUntilItHasRun) {
  auto unregistered = std::make_shared<RecordingKVPlugin>();
  std::weak_ptr<RecordingKVPlugin> weak = unregistered;
  sim.failNextSynchronizations(1);
  unregistered->scheduleSync();
  app.advance(1);  // fails; the retry now holds the plug-in
  unregistered.reset();
  // The retry task is now the only owner, so the plug-in outlives the reset until the attempt at
  // 61 s has run.
  EXPECT_FALSE(weak.expired());
  app.advance(60);
  EXPECT_EQ(syncs(), (Times{1, 61}));
  EXPECT_TRUE(weak.expired());
}

TEST_F(KVPluginTest, ServerAndAccountChangesReachTheHookWithTheirKeysInOrder) {
  for (int reason : {0, 1, 2, 3, 4, -1})
    sim.deliverExternalChange({}, {"favorites", "userID"}, reason);
  // Six reasons are delivered but only two reach the hook, each keeping its keys in the given
  // order.
  EXPECT_EQ(plugin->hooks, (std::vector<Keys>{{"favorites", "userID"}, {"favorites", "userID"}}));
}

TEST_F(KVPluginTest, MalformedNotificationsAreIgnored) {
  const std::string keysKey = platform::kUbiquitousKeyValueStoreChangedKeysKey;
  const std::string reasonKey = platform::kUbiquitousKeyValueStoreChangeReasonKey;
  std::optional<Dictionary> cases[] = {
      std::nullopt,
      Dictionary{},
      Dictionary{{keysKey, Array{"favorites"}}},
      Dictionary{{reasonKey, 0}},
      Dictionary{{keysKey, "favorites"}, {reasonKey, 0}},
      Dictionary{{keysKey, Array{"favorites", 1}}, {reasonKey, 0}},
      Dictionary{{keysKey, Array{"favorites"}}, {reasonKey, 0.0}},
      Dictionary{{keysKey, Array{"favorites"}}, {reasonKey, "0"}},
      Dictionary{{keysKey, Array{"favorites"}}, {reasonKey, false}},
  };
  // Each case lacks a field, gives the keys a wrong type, or gives the reason as a double, a
  // string or a bool; none may reach the hook.
  for (auto& info : cases)
    post(info);
  EXPECT_TRUE(plugin->hooks.empty());
  // The same notification, well formed, does arrive; an empty key list is passed on.
  post(Dictionary{{keysKey, Array{}}, {reasonKey, 0}});
  EXPECT_EQ(plugin->hooks, (std::vector<Keys>{{}}));
}

TEST_F(KVPluginTest, NotificationsOfAnotherStoreAreIgnored) {
  // The sender is a string rather than the default store's object, so this otherwise well-formed
  // change is not relayed.
  platform::NotificationCenter::defaultCenter().post(
      platform::kUbiquitousKeyValueStoreDidChangeExternallyNotification, std::string("other"),
      Dictionary{{platform::kUbiquitousKeyValueStoreChangedKeysKey, Array{"k"}},
                 {platform::kUbiquitousKeyValueStoreChangeReasonKey, 0}});
  EXPECT_TRUE(plugin->hooks.empty());
}

TEST_F(KVPluginTest, APluginThatIsGoneStopsObserving) {
  auto& center = platform::NotificationCenter::defaultCenter();
  const std::string name = platform::kUbiquitousKeyValueStoreDidChangeExternallyNotification;
  std::size_t before = center.observerCount(name);
  {
    auto loaded = std::make_shared<RecordingKVPlugin>();
    // Loading adds exactly one observer for the notification; leaving the scope destroys the
    // plug-in and must remove that observer again.
    loaded->pluginDidLoad();
    EXPECT_EQ(center.observerCount(name), before + 1);
  }
  EXPECT_EQ(center.observerCount(name), before);
  sim.deliverExternalChange({}, {"k"}, 0);  // must not reach the destroyed plug-in
  // Only the fixture's plug-in records the change.
  EXPECT_EQ(plugin->hooks.size(), 1u);
}

}  // namespace
}  // namespace tv::plugins
