/*
 * Bridges the page's "AdMob" calls to the consent kit and the banner executor. `initialize` must
 * come first, because it gives the executor its weak link to the plug-in, and without that link no
 * banner is shown and no events go out. Consent refresh answers asynchronously through
 * `handleConsentInfoResult`. The banner methods move to the main queue and resolve there, whether
 * or not the plug-in still exists.
 */
#include "plugins/ads/admob_plugin.h"

#include "platform/core/dispatch.h"

namespace tv::plugins {

using runtime::CallPtr;
using runtime::ReturnType;

AdMobPlugin::AdMobPlugin()
    : BridgePlugin("AdMobPlugin", "AdMob"), bannerExecutor_(std::make_shared<BannerExecutor>()) {}

std::vector<runtime::PluginMethod> AdMobPlugin::pluginMethods() const {
  return {
      method("initialize", ReturnType::kPromise, &AdMobPlugin::initialize),
      method("hideBanner", ReturnType::kPromise, &AdMobPlugin::hideBanner),
      method("resumeBanner", ReturnType::kPromise, &AdMobPlugin::resumeBanner),
      method("showBanner", ReturnType::kPromise, &AdMobPlugin::showBanner),
  };
}

std::weak_ptr<AdMobPlugin> AdMobPlugin::weakSelf() {
  // The pointer is made from `shared_from_this()`, so the plug-in must already be owned by a
  // shared pointer when a method runs.
  return std::static_pointer_cast<AdMobPlugin>(shared_from_this());
}

void AdMobPlugin::initialize(CallPtr call) {
  // Comes first and whatever the consent answer: from now on banners can be shown.
  bannerExecutor_->setPlugin(weakSelf());
  updateConsentInformation(std::move(call));
}

void AdMobPlugin::updateConsentInformation(CallPtr call) {
  platform::ConsentRequestParameters parameters;
  // Every consent refresh says the user is not under the age of consent.
  parameters.tagForUnderAgeOfConsent = false;
  auto& consentInformation = platform::ConsentInformation::sharedInstance();
  consentInformation.requestConsentInfoUpdate(
      parameters, [call = std::move(call), &consentInformation](std::optional<platform::Error> e) {
        handleConsentInfoResult(e, call, consentInformation);
      });
}

void AdMobPlugin::handleConsentInfoResult(const std::optional<platform::Error>& error,
                                          const CallPtr& call,
                                          platform::ConsentInformation& consentInformation) {
  if (error) {
    call->reject(error->localizedDescription);
    return;
  }
  // `canRequestAds` is read only after a successful refresh, so it reflects the updated consent.
  call->resolve({{"canRequestAds", consentInformation.canRequestAds()}});
}

AdOptions AdMobPlugin::makeAdOptions(const runtime::PluginCall& call) {
  // Only an exact "fullBanner" selects the full banner. A missing size or any other text, such as
  // "FullBanner", gives the adaptive banner.
  return AdOptions{
      .isTesting = call.getBool("isTesting").value_or(false),
      .adSize = call.getString("adSize") == rawValue(BannerAdSize::FULL_BANNER)
                    ? BannerAdSize::FULL_BANNER
                    : BannerAdSize::ADAPTIVE_BANNER,
  };
}

void AdMobPlugin::showBanner(CallPtr call) {
  AdOptions options = makeAdOptions(*call);
  auto extras = std::make_shared<platform::NetworkExtras>();
  // Every request carries this parameter, whatever the options.
  extras->additionalParameters = {{"npa", "1"}};
  auto request = std::make_shared<platform::AdRequest>();
  request->registerAdNetworkExtras(std::move(extras));
  // The options are copied into the task. If the plug-in is gone by the time the task runs, no
  // banner work happens but the call still resolves.
  platform::DispatchQueue::main().async(
      [weak = weakSelf(), call = std::move(call), request = std::move(request), options] {
        if (auto self = weak.lock())
          self->bannerExecutor_->showBanner(request, options);
        call->resolve();
      });
}

void AdMobPlugin::hideBanner(CallPtr call) {
  runOnMainQueue(std::move(call), &BannerExecutor::hideBanner);
}

void AdMobPlugin::resumeBanner(CallPtr call) {
  runOnMainQueue(std::move(call), &BannerExecutor::resumeBanner);
}

// Hide and resume share this path. The pointer-to-member picks which executor method runs on the
// main queue.
void AdMobPlugin::runOnMainQueue(CallPtr call, void (BannerExecutor::*operation)()) {
  platform::DispatchQueue::main().async([weak = weakSelf(), call = std::move(call), operation] {
    if (auto self = weak.lock())
      ((*self->bannerExecutor_).*operation)();
    call->resolve();
  });
}

}  // namespace tv::plugins
