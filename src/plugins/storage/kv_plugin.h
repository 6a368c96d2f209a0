// The base of the plug-ins that keep their data in the cloud key-value store. Never
// registered itself; its subclasses are.
//
// It gives them the process-wide store (`kvStore()`), the changes that reach the store
// from the cloud (server and account changes only) through the hook
// `keyValueStoreDidChange`, and a debounced synchronisation after local writes:
// `scheduleSync()` synchronises 1.0 s after the last request and, while the store
// answers failure, again every 60 s.
//
// Threads: `scheduleSync()` runs on the thread of the call that wrote (the bridge's
// call queue); the synchronisation and its retries run on the main queue; the hook runs
// on the thread that posts the store's notification.
//
// Lifetime: held by shared pointer (the bridge holds it). A pending synchronisation
// holds the plug-in weakly and does nothing once it is gone; a pending retry holds it
// strongly until it has run.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/notification_center.h"
#include "platform/key_value_store/ubiquitous_key_value_store.h"
#include "runtime/bridge_plugin.h"

namespace tv::plugins {

class KVPlugin : public runtime::BridgePlugin {
 public:
  static constexpr double kSyncDelay = 1.0;
  static constexpr double kSyncRetryInterval = 60.0;

  ~KVPlugin() override;

  // Starts observing the store's external changes.
  void pluginDidLoad() override;

  platform::UbiquitousKeyValueStore& kvStore() const { return kvStore_; }

  // The change handler: passes the changed keys of server and account changes, in the
  // notification's order, to the hook. Ignores a notification without user info, without
  // a list of text keys or without an integer reason.
  void didChangeExternally(const platform::Notification& notification);
  // Told the names of the keys that another device (or another account) changed.
  virtual void keyValueStoreDidChange(const std::vector<std::string>& changedKeys);

  // Synchronises the store 1.0 s from now, replacing one still pending. Any thread.
  void scheduleSync();
  // Synchronises now; on failure tries again in 60 s, for as long as it fails. Main queue.
  void synchronizeWithRetry();

 protected:
  KVPlugin(std::string identifier, std::string jsName);

 private:
  platform::UbiquitousKeyValueStore& kvStore_;      // lives as long as the device
  platform::NotificationCenter* center_ = nullptr;  // where pluginDidLoad registered
  // Guards syncWorkItem_. The bridge delivers every plug-in call on one serial queue,
  // so writes never race; the lock keeps scheduleSync sound when called from elsewhere.
  std::mutex syncMutex_;
  std::shared_ptr<platform::DispatchWorkItem> syncWorkItem_;
};

}  // namespace tv::plugins
