/*
 * Registers the shell's device controls (clock, web authentication sessions, cloud key-value
 * store, locale, system version), then the location, push, ads, interface and app groups. Each
 * control is a lambda that checks its JSON line and returns an error text, or empty once it has
 * changed the device. The lambdas hold the device by reference, so the device must outlive the
 * shell's control table. Because addControl stores by name and replaces any earlier entry, a group
 * registered later wins on a repeated name.
 */
#include "host/device_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_info/device_info.h"
#include "platform/key_value_store/ubiquitous_key_value_store.h"
#include "platform/locale/locale.h"
#include "platform/web_authentication_session/web_authentication_session.h"

namespace tv::host {
namespace {

constexpr double kMaxAdvanceSeconds = 86400;

}  // namespace

void addDeviceControls(HeadlessShell& shell, platform::SimDevice& device) {
  // One line moves the clock by at most a day: the work it runs (a retry every minute,
  // say) stays bounded, and a longer wait is a few more lines.
  shell.addControl("advance", [&device](const nlohmann::json& m) -> std::string {
    auto s = m.find("seconds");
    // A missing or non-numeric "seconds" becomes -1, so the range check below refuses it with the
    // same message.
    double seconds = s != m.end() && s->is_number() ? s->get<double>() : -1;
    // Both bounds are inclusive: 86400 is accepted, 86400.5 is refused.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaxAdvanceSeconds)
      return "advance needs \"seconds\", a number from 0 to 86400 (one day; send more lines "
             "to go further)";
    device.advanceBy(seconds);
    return {};
  });
  shell.addControl("authSession", [&device](const nlohmann::json& m) -> std::string {
    auto& sessions = device.sim<platform::SimWebAuthenticationSessions>();
    if (auto fails = m.find("startFails"); fails != m.end()) {
      if (!fails->is_boolean())
        return "\"startFails\" must be true or false";
      sessions.setStartFails(fails->get<bool>());
    }
    auto finish = m.find("finish");
    // Without "finish" the line only applies "startFails" (or nothing) and succeeds, even when no
    // session is running.
    if (finish == m.end())
      return {};
    if (!finish->is_object())
      return "\"finish\" must be an object";
    std::optional<std::string> callbackURL;
    if (auto url = finish->find("callbackURL"); url != finish->end()) {
      if (!url->is_string())
        return "\"callbackURL\" must be text";
      callbackURL = url->get<std::string>();
    }
    std::optional<platform::Error> error;
    // When "error" is not an object, all three lookups point at e->end() and the check below
    // refuses it; a missing "message" becomes empty text.
    if (auto e = finish->find("error"); e != finish->end()) {
      auto domain = e->is_object() ? e->find("domain") : e->end();
      auto code = e->is_object() ? e->find("code") : e->end();
      auto text = e->is_object() ? e->find("message") : e->end();
      if (domain == e->end() || !domain->is_string() || code == e->end() ||
          !code->is_number_integer() || (text != e->end() && !text->is_string()))
        return "\"error\" needs a text \"domain\", an integer \"code\" and text \"message\" if any";
      error = platform::Error{domain->get<std::string>(), code->get<std::int64_t>(),
                              text == e->end() ? "" : text->get<std::string>()};
    }
    // Every argument is checked before the running session is looked up, so a malformed "finish"
    // is reported as such even when no session runs.
    auto session = sessions.running();
    if (!session)
      return "no authentication session is running";
    session->finish(std::move(callbackURL), std::move(error));
    return {};
  });
  // Another device changes the cloud key-value store: "values" are written, changed
  // "keys" without a value are removed, then the change notification is posted.
  shell.addControl("kvChange", [&device](const nlohmann::json& m) -> std::string {
    // "values" may be left out and is then an empty object, so a change that only removes keys
    // needs just "keys" and "reason".
    auto values = m.value("values", nlohmann::json::object());
    auto keys = m.find("keys");
    auto reason = m.find("reason");
    if (!values.is_object())
      return "kvChange needs \"values\" to be an object";
    if (keys == m.end() || !keys->is_array())
      return "kvChange needs \"keys\", an array of text";
    std::vector<std::string> changed;
    for (const auto& key : *keys) {
      if (!key.is_string())
        return "kvChange needs \"keys\", an array of text";
      changed.push_back(key.get<std::string>());
    }
    if (reason == m.end() || !reason->is_number_integer())
      return "kvChange needs \"reason\", an integer";
    device.sim<platform::SimUbiquitousKeyValueStore>().deliverExternalChange(
        *platform::Value::FromJson(values).asDictionary(), std::move(changed),
        reason->get<std::int64_t>());
    return {};
  });
  // The next "times" synchronisations of the cloud key-value store fail.
  shell.addControl("kvFailSync", [&device](const nlohmann::json& m) -> std::string {
    auto times = m.find("times");
    if (times == m.end() || !times->is_number_integer() || times->get<std::int64_t>() < 0)
      return "kvFailSync needs \"times\", an integer not below 0";
    // Counts above INT32_MAX are clamped before the narrowing cast, so 5000000000 becomes
    // 2147483647 instead of wrapping.
    device.sim<platform::SimUbiquitousKeyValueStore>().failNextSynchronizations(static_cast<int>(
        std::min<std::int64_t>(times->get<std::int64_t>(), std::int64_t{INT32_MAX})));
    return {};
  });
  shell.addControl("locale", [&device](const nlohmann::json& m) -> std::string {
    auto id = m.find("identifier");
    // A missing or non-text identifier and one that setIdentifier refuses (returns false for) give
    // the same message.
    if (id == m.end() || !id->is_string() ||
        !device.sim<platform::SimLocaleSettings>().setIdentifier(id->get<std::string>()))
      return "locale needs \"identifier\", a locale identifier such as \"de_DE\"";
    return {};
  });
  shell.addControl("systemVersion", [](const nlohmann::json& m) -> std::string {
    auto version = m.find("version");
    if (version == m.end() || !version->is_string())
      return "systemVersion needs \"version\", text such as \"15.5\"";
    // The version goes to DeviceInfo::current() rather than through the device, which is why this
    // lambda captures nothing.
    platform::DeviceInfo::current().setSystemVersion(version->get<std::string>());
    return {};
  });
  addLocationControls(shell, device);
  addPushControls(shell, device);
  addAdsControls(shell, device);
  addInterfaceControls(shell, device);
  addAppControls(shell, device);
}

}  // namespace tv::host
