// "AdMob": banner advertising. `initialize` lets the banner executor send events from
// now on and refreshes the user's consent information, resolving {"canRequestAds":
// Boolean} or rejecting with the consent kit's message. `showBanner` builds an ad
// request for non-personalised ads and has the executor show the bottom banner;
// `hideBanner` and `resumeBanner` hide it and show it again. These three resolve
// without data once their work has run on the main queue, whether or not there was a
// banner to work on; the banner's outcome reaches the page only through the events.
//
// Threads: methods run on the call queue; the executor's work on the main queue; the
// consent completion settles `initialize` on the thread the kit calls it on.
#pragma once

#include <memory>
#include <optional>

#include "platform/consent/consent_information.h"
#include "plugins/ads/banner_executor.h"
#include "runtime/bridge_plugin.h"

namespace tv::plugins {

class AdMobPlugin : public runtime::BridgePlugin {
 public:
  AdMobPlugin();
  std::vector<runtime::PluginMethod> pluginMethods() const override;

  void initialize(runtime::CallPtr call);
  virtual void showBanner(runtime::CallPtr call);
  virtual void hideBanner(runtime::CallPtr call);
  virtual void resumeBanner(runtime::CallPtr call);

  BannerExecutor& bannerExecutor() const { return *bannerExecutor_; }

 private:
  static AdOptions makeAdOptions(const runtime::PluginCall& call);
  void updateConsentInformation(runtime::CallPtr call);
  static void handleConsentInfoResult(const std::optional<platform::Error>& error,
                                      const runtime::CallPtr& call,
                                      platform::ConsentInformation& consentInformation);
  void runOnMainQueue(runtime::CallPtr call, void (BannerExecutor::*operation)());
  std::weak_ptr<AdMobPlugin> weakSelf();

  const std::shared_ptr<BannerExecutor> bannerExecutor_;
};

}  // namespace tv::plugins
