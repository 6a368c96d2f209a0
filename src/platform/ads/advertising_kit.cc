/*
 * Ad sizes, requests, banner views, the kit's shared answering path, and the simulated kit. A
 * banner's loadRequest hands the banner to its kit's load. The simulated kit records that load and
 * queues the banner until finishPendingLoad calls answer, which posts the delegate callback to the
 * main queue.
 */
#include "platform/ads/advertising_kit.h"

#include <algorithm>

namespace tv::platform {

AdSize AdSizeFromSize(Size size) {
  return {size, false};
}

// The width stays 0 because intrinsicContentSize takes it from the superview.
AdSize AdSizeFullWidthPortraitWithHeight(double height) {
  return {{0, height}, true};
}

void AdRequest::registerAdNetworkExtras(std::shared_ptr<const NetworkExtras> extras) {
  // Null extras are dropped, so load can dereference every entry of networkExtras.
  if (extras)
    extras_.push_back(std::move(extras));
}

BannerView::BannerView(AdvertisingKit& kit, AdSize adSize) : kit_(kit), adSize_(adSize) {}

void BannerView::loadRequest(std::shared_ptr<const AdRequest> request) {
  kit_.load(*this, std::move(request));
}

std::optional<Size> BannerView::intrinsicContentSize() const {
  if (!adSize_.fullWidth)
    return adSize_.size;
  auto parent = superview();
  return Size{parent ? parent->bounds().width : 0, adSize_.size.height};
}

AdvertisingKit& AdvertisingKit::current() {
  return Device::current().get<AdvertisingKit>();
}

std::unique_ptr<AdvertisingKit> AdvertisingKit::Create(Device& device) {
  if (device.face() == Device::Face::kSimulated)
    return std::make_unique<SimAdvertisingKit>(device);
  return CreateLinux(device);
}

void AdvertisingKit::answer(BannerView& bannerView, std::optional<Error> error) {
  // Only a weak reference goes into the task: a banner destroyed before the queue runs it gets no
  // callback.
  std::weak_ptr<View> weak = bannerView.weak_from_this();
  device_.mainQueue().postTask([weak, error = std::move(error)] {
    auto banner = std::static_pointer_cast<BannerView>(weak.lock());
    if (!banner)
      return;
    auto delegate = banner->delegate.lock();
    if (!delegate)
      return;
    if (error)
      delegate->bannerViewDidFailToReceiveAd(*banner, *error);
    else
      delegate->bannerViewDidReceiveAd(*banner);
  });
}

std::shared_ptr<BannerView> SimAdvertisingKit::makeBannerView(AdSize adSize) {
  auto banner = std::make_shared<BannerView>(*this, adSize);
  banners_.push_back(banner);
  return banner;
}

void SimAdvertisingKit::load(BannerView& bannerView, std::shared_ptr<const AdRequest> request) {
  Load record{bannerView.adUnitID, bannerView.adSize(), {}, {}};
  if (request)
    for (const auto& extras : request->networkExtras())
      record.extras.push_back(extras->additionalParameters);
  auto banner = std::static_pointer_cast<BannerView>(bannerView.shared_from_this());
  record.bannerView = banner;
  loads_.push_back(std::move(record));
  // Drops this banner's older waiting load and any entries whose banners are gone, so each live
  // banner waits at most once; loading twice leaves one pending entry.
  std::erase_if(pending_, [&](const auto& p) { return p.lock() == banner || p.expired(); });
  pending_.push_back(banner);
}

bool SimAdvertisingKit::finishPendingLoad(std::optional<Error> error) {
  // Expired entries are popped and skipped; the error goes only to the first live banner.
  while (!pending_.empty()) {
    auto banner = pending_.front().lock();
    pending_.pop_front();
    if (banner) {
      answer(*banner, std::move(error));
      return true;
    }
  }
  return false;
}

}  // namespace tv::platform
