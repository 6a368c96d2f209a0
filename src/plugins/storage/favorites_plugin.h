// "Favorites": the web application's favourites, one object kept whole in the cloud
// key-value store under "favorites", so that they follow the user to every device.
// `getFavorites` resolves it (rejects when the store cannot be read), `setFavorites`
// replaces it (no answer; a change the store cannot keep is dropped, and the store says
// so on stderr), and a change made on another device is sent as the event "change",
// kept until a listener takes it.
// Methods run on the call queue; the event is sent from the store's notification.
#pragma once

#include "plugins/storage/kv_plugin.h"

namespace tv::plugins {

class FavoritesPlugin : public KVPlugin {
 public:
  static constexpr char kFavoritesKey[] = "favorites";

  FavoritesPlugin();
  std::vector<runtime::PluginMethod> pluginMethods() const override;

  void getFavorites(runtime::CallPtr call);
  void setFavorites(runtime::CallPtr call);
  void keyValueStoreDidChange(const std::vector<std::string>& changedKeys) override;

 private:
  // The stored favourites as a result object; absent when no dictionary is stored, and
  // when the store cannot be read: then `failed`, when given, is set.
  std::optional<runtime::JSObject> storedFavorites(bool* failed = nullptr) const;
};

}  // namespace tv::plugins
