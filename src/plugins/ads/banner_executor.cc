/*
 * Runs the banner on the main queue. `showBanner` finds the bridge's view controller, makes or
 * reuses the single banner view and starts a load. The kit's delegate callbacks then show or hide
 * the view. `notifySizeChanged` and `sendZeroSize` report its size to the page through the
 * plug-in. Each size report after a show is followed by one delayed recheck, which only reports
 * again if the same banner is still visible. The plug-in link is atomic, because `setPlugin` is
 * the one call made from another queue.
 */
#include "plugins/ads/banner_executor.h"

#include "platform/core/dispatch.h"
#include "platform/ui/layout.h"
#include "plugins/ads/admob_plugin.h"
#include "runtime/bridge.h"

namespace tv::plugins {

using platform::LayoutAttribute;
using platform::LayoutConstraint;
using platform::LayoutRelation;

// The production unit comes from the build's `TV_PRODUCTION_BANNER_AD_UNIT_ID` macro.
const char* const BannerExecutor::productionBannerAdUnitID = TV_PRODUCTION_BANNER_AD_UNIT_ID;

namespace {

void send(const std::shared_ptr<AdMobPlugin>& plugin, BannerAdEvent event, runtime::JSObject data) {
  plugin->emitEvent(std::string(rawValue(event)), std::move(data),
                    runtime::RetainUntilConsumed::kNo);
}

}  // namespace

void BannerExecutor::setPlugin(std::weak_ptr<AdMobPlugin> plugin) {
  // The link is stored atomically because this runs on the call queue, while `plugin()` reads it
  // on the main queue.
  plugin_.store(std::move(plugin));
}

std::shared_ptr<platform::ViewController> BannerExecutor::viewController() const {
  auto plugin = this->plugin();
  if (!plugin)
    return nullptr;
  auto bridge = plugin->bridge();
  if (!bridge)
    return nullptr;
  return bridge->viewController();
}

void BannerExecutor::showBanner(std::shared_ptr<const platform::AdRequest> request,
                                const AdOptions& options) {
  auto controller = viewController();
  // With no plug-in, bridge or view controller, nothing is loaded and no event is sent, although
  // the plug-in still resolves the call.
  if (!controller)
    return;
  // `adSize` matters only when the view is first made. Later shows reuse the existing banner at
  // its original size.
  auto banner = obtainBannerView(*controller, options.adSize);
  banner->adUnitID = options.isTesting ? testBannerAdUnitID : productionBannerAdUnitID;
  // The kit holds the executor weakly, so callbacks stop once the plug-in releases it.
  banner->delegate = weak_from_this();
  banner->loadRequest(std::move(request));
}

std::shared_ptr<platform::BannerView> BannerExecutor::obtainBannerView(
    platform::ViewController& viewController,
    BannerAdSize adSize) {
  if (bannerView_)
    return bannerView_;
  // A full banner is a fixed 468×60. Otherwise the banner is as wide as the portrait screen and 60
  // high.
  auto size = adSize == BannerAdSize::FULL_BANNER ? platform::AdSizeFromSize({468, 60})
                                                  : platform::AdSizeFullWidthPortraitWithHeight(60);
  auto banner = platform::AdvertisingKit::current().makeBannerView(size);
  auto view = viewController.view();
  view->addSubview(banner);
  view->addConstraints({
      LayoutConstraint::Make(banner, LayoutAttribute::kBottom, LayoutRelation::kEqual,
                             view->safeAreaLayoutGuide(), LayoutAttribute::kBottom, 1, 0),
      LayoutConstraint::Make(banner, LayoutAttribute::kCenterX, LayoutRelation::kEqual, view,
                             LayoutAttribute::kCenterX, 1, 0),
  });
  // Turning this off lets the bottom and centre constraints alone place the banner.
  banner->translatesAutoresizingMaskIntoConstraints = false;
  banner->rootViewController = viewController.weak_from_this();
  bannerView_ = banner;
  return banner;
}

void BannerExecutor::notifySizeChanged(platform::BannerView& bannerView, bool scheduleRecheck) {
  // Layout runs first so that the frame read below includes the constraints' effect.
  if (auto controller = viewController())
    controller->view()->layoutIfNeeded();
  if (auto plugin = this->plugin())
    send(plugin, BannerAdEvent::SIZE_CHANGED,
         {{"width", bannerView.frame.width}, {"height", bannerView.frame.height}});
  if (!scheduleRecheck)
    return;
  std::weak_ptr<BannerExecutor> executor = weak_from_this();
  std::weak_ptr<platform::View> banner = bannerView.weak_from_this();
  // After kRecheckDelay (0.05 s) the size is reported once more. The recheck passes `false`, so it
  // never schedules another.
  platform::DispatchQueue::main().asyncAfter(kRecheckDelay, [executor, banner] {
    auto self = executor.lock();
    auto view = std::static_pointer_cast<platform::BannerView>(banner.lock());
    if (self && view)
      self->recheckBannerSize(view);
  });
}

void BannerExecutor::recheckBannerSize(const std::shared_ptr<platform::BannerView>& bannerView) {
  // A banner that was hidden during the delay, or that is no longer the executor's banner, is not
  // reported.
  if (bannerView == bannerView_ && !bannerView->hidden)
    notifySizeChanged(*bannerView, false);
}

void BannerExecutor::sendZeroSize() const {
  if (auto plugin = this->plugin())
    send(plugin, BannerAdEvent::SIZE_CHANGED, {{"width", 0}, {"height", 0}});
}

void BannerExecutor::bannerViewDidReceiveAd(platform::BannerView& bannerView) {
  bannerAdReceived(bannerView);
}

void BannerExecutor::bannerViewDidFailToReceiveAd(platform::BannerView& bannerView,
                                                  const platform::Error& error) {
  bannerAdFailed(bannerView, error);
}

void BannerExecutor::bannerAdReceived(platform::BannerView& bannerView) {
  // The banner is shown, its size is sent with one recheck scheduled, and only then comes
  // "loaded".
  bannerView.hidden = false;
  notifySizeChanged(bannerView, true);
  if (auto plugin = this->plugin())
    send(plugin, BannerAdEvent::LOADED, runtime::JSObject::object());
}

void BannerExecutor::bannerAdFailed(platform::BannerView& bannerView,
                                    const platform::Error& error) {
  // A failure hides the banner and reports a size of 0×0 before "failedToLoad". The code sent is
  // always 0.
  bannerView.hidden = true;
  sendZeroSize();
  if (auto plugin = this->plugin())
    send(plugin, BannerAdEvent::FAILED_TO_LOAD,
         {{"code", 0}, {"message", error.localizedDescription}});
}

void BannerExecutor::hideBanner() {
  // Before any banner exists, hide and resume do nothing and send no event.
  if (!bannerView_)
    return;
  bannerView_->hidden = true;
  sendZeroSize();
}

void BannerExecutor::resumeBanner() {
  if (!bannerView_)
    return;
  bannerView_->hidden = false;
  notifySizeChanged(*bannerView_, true);
}

}  // namespace tv::plugins
