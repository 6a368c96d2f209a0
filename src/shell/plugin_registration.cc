/*
 * Lists the app's bridge plug-ins in one vector and hands each to a bridge. Each call of
 * makePlugins creates new instances, so two bridges never share a plug-in object.
 */
#include "shell/plugin_registration.h"

#include "plugins/account/account_web_view_plugin.h"
#include "plugins/account/pkce_generator_plugin.h"
#include "plugins/ads/admob_plugin.h"
#include "plugins/device/alert_plugin.h"
#include "plugins/device/geolocation_plugin.h"
#include "plugins/device/haptics_plugin.h"
#include "plugins/device/heading_plugin.h"
#include "plugins/device/review_alert_plugin.h"
#include "plugins/device/settings_alert_plugin.h"
#include "plugins/device/share_plugin.h"
#include "plugins/push/firebase_messaging_plugin.h"
#include "plugins/storage/default_settings_plugin.h"
#include "plugins/storage/favorites_plugin.h"
#include "plugins/storage/identifier_plugin.h"
#include "plugins/storage/secure_session_storage_plugin.h"
#include "plugins/storage/settings_storage_plugin.h"

namespace tv::shell {

// Adding a plug-in means adding it here, and its position in this list sets when its load step
// runs.
std::vector<std::shared_ptr<runtime::BridgePlugin>> makePlugins() {
  // Registration order; the load steps run in this order.
  return {
      std::make_shared<plugins::AccountWebViewPlugin>(),
      std::make_shared<plugins::AdMobPlugin>(),
      std::make_shared<plugins::AlertPlugin>(),
      std::make_shared<plugins::DefaultSettingsPlugin>(),
      std::make_shared<plugins::FavoritesPlugin>(),
      std::make_shared<plugins::GeolocationPlugin>(),
      std::make_shared<plugins::HapticsPlugin>(),
      std::make_shared<plugins::HeadingPlugin>(),
      std::make_shared<plugins::IdentifierPlugin>(),
      std::make_shared<plugins::FirebaseMessagingPlugin>(),
      std::make_shared<plugins::PKCEGeneratorPlugin>(),
      std::make_shared<plugins::ReviewAlertPlugin>(),
      std::make_shared<plugins::SettingsAlertPlugin>(),
      std::make_shared<plugins::SettingsStoragePlugin>(),
      std::make_shared<plugins::SecureSessionStoragePlugin>(),
      std::make_shared<plugins::SharePlugin>(),
  };
}

void registerPlugins(runtime::Bridge& bridge) {
  // Each shared_ptr is moved out, so the temporary vector holds no reference after the loop. The
  // bridge receives the plug-ins in the vector's order.
  for (auto& plugin : makePlugins())
    bridge.registerPlugin(std::move(plugin));
}

}  // namespace tv::shell
