#include "platform/ads/advertising_kit.h"
#include "platform/ads/banner_widget.h"

namespace tv::platform {
namespace {

constexpr char kNoNetworkDomain[] = "tessavine.ads";
constexpr std::int64_t kNoNetworkCode = 1;
constexpr char kNoNetworkDescription[] = "No ad network on this platform";

class LinuxBannerView final : public BannerView {
 public:
  LinuxBannerView(AdvertisingKit& kit, AdSize adSize)
      : BannerView(kit, adSize), widget_(MakeBannerWidget()) {}
  void* nativeWidget() const override { return widget_ ? widget_->widget() : nullptr; }

 private:
  std::unique_ptr<BannerWidget> widget_;
};

// No ad network serves the Linux desktop: every load fails and says so; the banner
// itself is still laid out for real in the window.
class LinuxAdvertisingKit final : public AdvertisingKit {
 public:
  explicit LinuxAdvertisingKit(Device& device) : AdvertisingKit(device) {}

  std::shared_ptr<BannerView> makeBannerView(AdSize adSize) override {
    return std::make_shared<LinuxBannerView>(*this, adSize);
  }

 protected:
  void load(BannerView& bannerView, std::shared_ptr<const AdRequest>) override {
    answer(bannerView, Error{kNoNetworkDomain, kNoNetworkCode, kNoNetworkDescription});
  }
};

}  // namespace

std::unique_ptr<AdvertisingKit> AdvertisingKit::CreateLinux(Device& device) {
  return std::make_unique<LinuxAdvertisingKit>(device);
}

}  // namespace tv::platform
