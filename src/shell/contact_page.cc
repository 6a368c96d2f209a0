/*
 * Builds the contact address from three values read on each call: the bundle's short version, the
 * key-value store's "userID" and the "deviceID" setting. openContactPage opens it only if it
 * parses and the URL opener can open it, and otherwise returns quietly.
 */
#include "shell/contact_page.h"

#include "platform/bundle/bundle.h"
#include "platform/key_value_store/ubiquitous_key_value_store.h"
#include "platform/url/url_components.h"
#include "platform/url_opener/url_opener.h"
#include "plugins/storage/settings_storage.h"

#ifndef TV_SERVICE_WEB_HOST
#error "TV_SERVICE_WEB_HOST (the serviceWebHost build setting) is not defined"
#endif

namespace tv::shell {

const char kServiceWebHost[] = TV_SERVICE_WEB_HOST;

std::string contactPageAddress() {
  std::string version;
  if (auto v = platform::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString"))
    if (const auto* text = v->asString())
      version = *text;
  auto user = platform::UbiquitousKeyValueStore::defaultStore().stringForKey("userID");
  auto device = plugins::SettingsStorage().string("deviceID");
  return std::string("https://") + kServiceWebHost + "/contact/#via=app/v" + version +
         "&user=" + user.value_or("") + "&device=" + device.value_or("");
}

void openContactPage() {
  auto address = contactPageAddress();
  if (!platform::URLComponents::Parse(address))
    return;
  auto& opener = platform::URLOpener::current();
  if (!opener.canOpenURL(address))
    return;
  opener.open(address);
}

}  // namespace tv::shell
