/*
 * pluginDidLoad registers an observer that narrows the process-wide change notification to this
 * plug-in's store. It passes what remains to didChangeExternally, which pulls out the changed keys
 * and calls the subclass hook. Writes made by subclasses call scheduleSync, which keeps at most
 * one live work item; when that item fires, it runs synchronizeWithRetry on the main queue.
 */
#include "plugins/storage/kv_plugin.h"

#include <any>

namespace tv::plugins {

using platform::UbiquitousKeyValueStore;

KVPlugin::KVPlugin(std::string identifier, std::string jsName)
    : BridgePlugin(std::move(identifier), std::move(jsName)),
      kvStore_(UbiquitousKeyValueStore::defaultStore()) {}

KVPlugin::~KVPlugin() {
  // The centre must not call into a plug-in that is gone.
  if (center_)
    center_->removeObserver(this);
}

void KVPlugin::pluginDidLoad() {
  center_ = &platform::NotificationCenter::defaultCenter();
  // The plug-in must already be held by a shared pointer. Otherwise weak_from_this gives an empty
  // pointer and every notification would be dropped.
  std::weak_ptr<BridgePlugin> weak = weak_from_this();
  center_->addObserver(this, platform::kUbiquitousKeyValueStoreDidChangeExternallyNotification,
                       [this, weak](const platform::Notification& notification) {
                         // Only this plug-in's store; and not while it is being destroyed.
                         auto* store =
                             std::any_cast<UbiquitousKeyValueStore*>(&notification.object);
                         // The object must be this very kvStore_, compared by address. Another
                         // store's notification, or one whose object is not a store pointer, is
                         // ignored.
                         if (!store || *store != &kvStore_)
                           return;
                         if (auto self = weak.lock())
                           didChangeExternally(notification);
                       });
}

void KVPlugin::didChangeExternally(const platform::Notification& notification) {
  if (!notification.userInfo)
    return;
  const auto& info = *notification.userInfo;
  auto keysEntry = info.find(platform::kUbiquitousKeyValueStoreChangedKeysKey);
  auto reasonEntry = info.find(platform::kUbiquitousKeyValueStoreChangeReasonKey);
  if (keysEntry == info.end() || reasonEntry == info.end())
    return;
  const platform::Array* keys = keysEntry->second.asArray();
  const std::int64_t* reason = reasonEntry->second.asInteger();
  if (!keys || !reason)
    return;
  std::vector<std::string> changedKeys;
  changedKeys.reserve(keys->size());
  // A single key that is not text drops the whole notification, not just that key.
  for (const auto& key : *keys) {
    if (!key.asString())
      return;
    changedKeys.push_back(*key.asString());
  }
  using Reason = platform::ChangeReason;
  if (*reason == static_cast<std::int64_t>(Reason::kServerChange) ||
      *reason == static_cast<std::int64_t>(Reason::kAccountChange))
    keyValueStoreDidChange(changedKeys);
}

// Empty default; subclasses override it.
void KVPlugin::keyValueStoreDidChange(const std::vector<std::string>&) {}

void KVPlugin::scheduleSync() {
  std::weak_ptr<BridgePlugin> weak = weak_from_this();
  auto item = std::make_shared<platform::DispatchWorkItem>([weak] {
    if (auto self = weak.lock())
      static_cast<KVPlugin&>(*self).synchronizeWithRetry();
  });
  {
    std::lock_guard lock(syncMutex_);
    // Cancelling the pending item is what debounces. Writes at 0.0 s, 0.4 s and 0.9 s leave only
    // the last item uncancelled, and it synchronises at 1.9 s.
    if (syncWorkItem_)
      syncWorkItem_->cancel();
    syncWorkItem_ = item;
  }
  // Queued outside the lock; only the item stored last remains uncancelled.
  platform::DispatchQueue::main().asyncAfter(kSyncDelay, std::move(item));
}

void KVPlugin::synchronizeWithRetry() {
  if (kvStore_.synchronize())
    return;
  // Each failed attempt starts its own retry sequence; a later scheduleSync does not
  // cancel it. The retry keeps the plug-in alive until it has run.
  std::shared_ptr<BridgePlugin> self = shared_from_this();
  platform::DispatchQueue::main().asyncAfter(
      kSyncRetryInterval, [self] { static_cast<KVPlugin&>(*self).synchronizeWithRetry(); });
}

}  // namespace tv::plugins
