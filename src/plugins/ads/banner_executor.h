// The banner's work for "AdMob": one banner view of the advertising kit, made on the
// first show that finds the bridge's view controller and pinned to the bottom of its
// view, centred, on the safe area's bottom edge; then kept, reused and never replaced.
// Each show sets the ad unit and loads the plug-in's request; the kit's answer shows or
// hides the banner. The web application learns the banner's size ("sizeChanged"), a
// load ("loaded") and a failure ("failedToLoad") through the plug-in's events, which
// are not kept for later listeners.
//
// Threads: everything runs on the main queue, except `setPlugin`, which the plug-in's
// `initialize` calls on the call queue (the reference is atomic).
// Ownership: owned by the plug-in (shared, so that delayed work can hold it weakly);
// refers to the plug-in weakly; owns the banner view.
#pragma once

#include <atomic>
#include <memory>

#include "platform/ads/advertising_kit.h"
#include "plugins/ads/banner_ad.h"

namespace tv::plugins {

class AdMobPlugin;

class BannerExecutor : public platform::BannerViewDelegate,
                       public std::enable_shared_from_this<BannerExecutor> {
 public:
  // The advertising service's published sample banner unit, which serves test ads.
  static constexpr char testBannerAdUnitID[] = "ca-app-pub-3940256099942544/2934735716";
  // The app's own banner unit, from the build's configuration.
  static const char* const productionBannerAdUnitID;
  // How long after a size report the banner's size is reported once more.
  static constexpr double kRecheckDelay = 0.05;

  BannerExecutor() = default;
  ~BannerExecutor() override = default;

  void setPlugin(std::weak_ptr<AdMobPlugin> plugin);
  std::shared_ptr<AdMobPlugin> plugin() const { return plugin_.load().lock(); }
  const std::shared_ptr<platform::BannerView>& bannerView() const { return bannerView_; }

  void showBanner(std::shared_ptr<const platform::AdRequest> request, const AdOptions& options);
  void hideBanner();
  void resumeBanner();

  // The kit's delegate callbacks.
  void bannerViewDidReceiveAd(platform::BannerView& bannerView) override;
  void bannerViewDidFailToReceiveAd(platform::BannerView& bannerView,
                                    const platform::Error& error) override;

 protected:
  virtual void notifySizeChanged(platform::BannerView& bannerView, bool scheduleRecheck);
  virtual std::shared_ptr<platform::BannerView> obtainBannerView(
      platform::ViewController& viewController,
      BannerAdSize adSize);
  virtual void bannerAdReceived(platform::BannerView& bannerView);
  virtual void bannerAdFailed(platform::BannerView& bannerView, const platform::Error& error);

 private:
  // The view controller of the plug-in's bridge, when the plug-in, its bridge and the
  // view controller all exist.
  std::shared_ptr<platform::ViewController> viewController() const;
  void recheckBannerSize(const std::shared_ptr<platform::BannerView>& bannerView);
  void sendZeroSize() const;

  std::atomic<std::weak_ptr<AdMobPlugin>> plugin_;
  std::shared_ptr<platform::BannerView> bannerView_;
};

}  // namespace tv::plugins
