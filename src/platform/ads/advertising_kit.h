// The advertising kit: ad requests with network extras, ad sizes, and banner views that
// load an ad for an ad unit and tell their delegate whether one came.
//
// Faces: the simulated kit records every load (ad unit, size, extras) and keeps it
// waiting until the test or a control line answers it; the Linux kit has no ad network,
// so every load fails with a description saying so, and its banner views carry an
// empty widget of the window system (GTK, where built) that the window lays out.
//
// Threads: main thread only. Delegate callbacks run on the main queue, after the call
// that caused them has returned. Ownership: whoever makes a banner view owns it; a banner
// refers to its delegate and root view controller weakly.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/ui/ui.h"

namespace tv::platform {

// A banner's size: fixed, or as wide as the view the banner sits in (the full width in
// portrait orientation) at a given height.
struct AdSize {
  Size size;  // for a full-width size, only the height counts
  bool fullWidth = false;
  bool operator==(const AdSize&) const = default;
};
AdSize AdSizeFromSize(Size size);
AdSize AdSizeFullWidthPortraitWithHeight(double height);

// Parameters for the ad network, sent with a request.
struct NetworkExtras {
  Dictionary additionalParameters;
};

class AdRequest {
 public:
  void registerAdNetworkExtras(std::shared_ptr<const NetworkExtras> extras);
  const std::vector<std::shared_ptr<const NetworkExtras>>& networkExtras() const { return extras_; }

 private:
  std::vector<std::shared_ptr<const NetworkExtras>> extras_;
};

class BannerView;

class BannerViewDelegate {
 public:
  virtual ~BannerViewDelegate() = default;
  virtual void bannerViewDidReceiveAd(BannerView& bannerView) = 0;
  virtual void bannerViewDidFailToReceiveAd(BannerView& bannerView, const Error& error) = 0;
};

class AdvertisingKit;

class BannerView : public View {
 public:
  BannerView(AdvertisingKit& kit, AdSize adSize);

  const AdSize& adSize() const { return adSize_; }
  std::string adUnitID;
  std::weak_ptr<ViewController> rootViewController;
  std::weak_ptr<BannerViewDelegate> delegate;

  // Asks for an ad for `adUnitID`; the delegate learns the outcome.
  void loadRequest(std::shared_ptr<const AdRequest> request);

  // The ad size; a full-width banner is as wide as its superview (0 without one).
  std::optional<Size> intrinsicContentSize() const override;

 private:
  AdvertisingKit& kit_;
  AdSize adSize_;
};

class AdvertisingKit : public Service {
 public:
  static AdvertisingKit& current();
  static std::unique_ptr<AdvertisingKit> Create(Device& device);

  virtual std::shared_ptr<BannerView> makeBannerView(AdSize adSize) = 0;

 protected:
  friend class BannerView;
  explicit AdvertisingKit(Device& device) : device_(device) {}
  virtual void load(BannerView& bannerView, std::shared_ptr<const AdRequest> request) = 0;
  // Tells the banner's delegate, on the main queue, that an ad came (no error) or not.
  void answer(BannerView& bannerView, std::optional<Error> error);
  // The Linux kit, with a window-system widget per banner where GTK is built in.
  static std::unique_ptr<AdvertisingKit> CreateLinux(Device& device);

 private:
  Device& device_;
};

// The simulated kit.
class SimAdvertisingKit final : public AdvertisingKit {
 public:
  using Interface = AdvertisingKit;
  explicit SimAdvertisingKit(Device& device) : AdvertisingKit(device) {}

  struct Load {
    std::string adUnitID;
    AdSize adSize;
    std::vector<Dictionary> extras;  // each registered extras' additional parameters
    std::weak_ptr<BannerView> bannerView;
  };

  std::shared_ptr<BannerView> makeBannerView(AdSize adSize) override;

  // Every banner view made so far and every load asked for, oldest first.
  const std::vector<std::weak_ptr<BannerView>>& bannerViews() const { return banners_; }
  const std::vector<Load>& loads() const { return loads_; }
  // Answers the oldest waiting load: an ad received (no error) or the failure; false
  // when none waits. A banner's new load replaces its load still waiting.
  bool finishPendingLoad(std::optional<Error> error = std::nullopt);
  std::size_t pendingLoadCount() const { return pending_.size(); }

 protected:
  void load(BannerView& bannerView, std::shared_ptr<const AdRequest> request) override;

 private:
  std::vector<std::weak_ptr<BannerView>> banners_;
  std::vector<Load> loads_;
  std::deque<std::weak_ptr<BannerView>> pending_;
};

}  // namespace tv::platform
