/*
 * Exposes one stored object through "getFavorites" and "setFavorites", and pushes changes of that
 * key from elsewhere as "change". storedFavorites is the single read path for both the call and
 * the event; it turns the store's dictionary into a bridge object.
 */
#include "plugins/storage/favorites_plugin.h"

#include <algorithm>

#include "runtime/bridge.h"

namespace tv::plugins {

using runtime::CallPtr;
using runtime::ReturnType;

FavoritesPlugin::FavoritesPlugin() : KVPlugin("FavoritesPlugin", "Favorites") {}

std::vector<runtime::PluginMethod> FavoritesPlugin::pluginMethods() const {
  return {
      method("getFavorites", ReturnType::kPromise, &FavoritesPlugin::getFavorites),
      method("setFavorites", ReturnType::kNone, &FavoritesPlugin::setFavorites),
  };
}

std::optional<runtime::JSObject> FavoritesPlugin::storedFavorites(bool* failed) const {
  auto stored = kvStore().dictionaryForKey(kFavoritesKey, failed);
  if (!stored)
    return std::nullopt;
  return runtime::Bridge::convertToJSObject(*stored);
}

void FavoritesPlugin::getFavorites(CallPtr call) {
  // Nothing stored yet is an empty set of favourites; favourites the store could not
  // read are not.
  bool failed = false;
  auto favorites = storedFavorites(&failed);
  // Checked before the value: a failed read must reject rather than fall through to the empty
  // default.
  if (failed)
    return call->reject("Failed to read favorites");
  call->resolve(std::move(favorites).value_or(runtime::JSObject::object()));
}

void FavoritesPlugin::setFavorites(CallPtr call) {
  auto favorites = call->getObject(kFavoritesKey);
  // Without an object under "favorites", the call goes unanswered and the store is untouched.
  if (!favorites)
    return;
  // A sync is scheduled only once the store has accepted the write.
  if (kvStore().setObject(platform::Value::FromJson(*favorites), kFavoritesKey))
    scheduleSync();
}

void FavoritesPlugin::keyValueStoreDidChange(const std::vector<std::string>& changedKeys) {
  if (std::find(changedKeys.begin(), changedKeys.end(), kFavoritesKey) == changedKeys.end())
    return;
  // A dictionary that is absent or cannot be read sends no event.
  if (auto favorites = storedFavorites())
    emitEvent("change", std::move(*favorites), runtime::RetainUntilConsumed::kYes);
}

}  // namespace tv::plugins
