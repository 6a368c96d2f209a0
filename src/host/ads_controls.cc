// The control lines of banner advertising (the headless shell puts its page on the
// simulated screen, so that the banner is laid out on it):
//   {"control": "consent", "canRequestAds": true}       the consent kit's answer
//   {"control": "consent", "finish": {}}                 the oldest waiting consent update
//   {"control": "consent", "finish": {"error": "..."}}   succeeds, or fails with that text
//   {"control": "adLoad", "result": "received"}          the oldest waiting ad load gets an
//   {"control": "adLoad", "result": "failed", "message": "No fill."}   ad, or fails
//   {"control": "screen", "width": 390, "height": 844, "insets": {"top": 47, "bottom": 34}}
//                                                        the screen's size and safe area
#include <string>

#include "host/device_controls.h"
#include "platform/ads/advertising_kit.h"
#include "platform/consent/consent_information.h"
#include "platform/ui/layout.h"

namespace tv::host {
namespace {

constexpr char kConsentDomain[] = "tessavine.consent";
constexpr char kAdsDomain[] = "tessavine.ads";

}  // namespace

void addAdsControls(HeadlessShell& shell, platform::SimDevice& device) {
  shell.addControl("consent", [&device](const nlohmann::json& m) -> std::string {
    auto answer = m.find("canRequestAds");
    if (answer != m.end() && !answer->is_boolean())
      return "\"canRequestAds\" must be true or false";
    auto finish = m.find("finish");
    std::optional<platform::Error> error;
    if (finish != m.end()) {
      auto text = finish->is_object() ? finish->find("error") : finish->end();
      if (!finish->is_object() || (text != finish->end() && !text->is_string()))
        return "\"finish\" must be an object with text \"error\" if any";
      if (text != finish->end())
        error = platform::Error{kConsentDomain, 1, text->get<std::string>()};
    }
    if (answer == m.end() && finish == m.end())
      return "consent needs \"canRequestAds\" or \"finish\"";
    auto& consent = device.sim<platform::SimConsentInformation>();
    if (finish != m.end() && consent.pendingUpdateCount() == 0)
      return "no consent update is waiting";
    if (answer != m.end())
      consent.setCanRequestAds(answer->get<bool>());
    if (finish != m.end())
      consent.finishPendingUpdate(std::move(error));
    return {};
  });

  shell.addControl("adLoad", [&device](const nlohmann::json& m) -> std::string {
    auto result = m.value("result", nlohmann::json());
    auto message = m.find("message");
    std::optional<platform::Error> error;
    if (result == "failed") {
      if (message == m.end() || !message->is_string())
        return "a failed load needs \"message\", text";
      error = platform::Error{kAdsDomain, 1, message->get<std::string>()};
    } else if (result != "received") {
      return "adLoad needs \"result\": \"received\" or \"failed\"";
    }
    if (!device.sim<platform::SimAdvertisingKit>().finishPendingLoad(std::move(error)))
      return "no ad load is waiting";
    return {};
  });

  shell.addControl("screen", [&device](const nlohmann::json& m) -> std::string {
    auto width = m.find("width");
    auto height = m.find("height");
    if (width == m.end() || !width->is_number() || width->get<double>() <= 0 || height == m.end() ||
        !height->is_number() || height->get<double>() <= 0)
      return "screen needs \"width\" and \"height\", numbers above 0";
    auto insets = m.value("insets", nlohmann::json::object());
    if (!insets.is_object())
      return "\"insets\" must be an object";
    platform::EdgeInsets edges;
    for (auto [key, edge] :
         {std::pair{"top", &edges.top}, std::pair{"left", &edges.left},
          std::pair{"bottom", &edges.bottom}, std::pair{"right", &edges.right}}) {
      auto value = insets.find(key);
      if (value == insets.end())
        continue;
      if (!value->is_number() || value->get<double>() < 0)
        return std::string("inset \"") + key + "\" must be a number not below 0";
      *edge = value->get<double>();
    }
    if (edges.top + edges.bottom > height->get<double>() ||
        edges.left + edges.right > width->get<double>())
      return "the insets are larger than the screen";
    device.get<platform::MainScreen>().setBounds({width->get<double>(), height->get<double>()},
                                                 edges);
    return {};
  });
}

}  // namespace tv::host
