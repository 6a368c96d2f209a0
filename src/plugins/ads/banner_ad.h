// The banner's options and its two enumerations: the size asked for and the names of
// the banner's events. Both enumerations convert to and from their text raw values; a
// text that equals no raw value exactly converts to no case.
#pragma once

#include <optional>
#include <string_view>

namespace tv::plugins {

enum class BannerAdSize { ADAPTIVE_BANNER, FULL_BANNER };
enum class BannerAdEvent { FAILED_TO_LOAD, LOADED, SIZE_CHANGED };

std::string_view rawValue(BannerAdSize size);
std::string_view rawValue(BannerAdEvent event);
std::optional<BannerAdSize> bannerAdSizeFromRawValue(std::string_view raw);
std::optional<BannerAdEvent> bannerAdEventFromRawValue(std::string_view raw);

// The banner options of one `showBanner` call.
struct AdOptions {
  const bool isTesting = false;  // the test ad unit instead of the production one
  const BannerAdSize adSize = BannerAdSize::ADAPTIVE_BANNER;  // for a banner this call creates
};

}  // namespace tv::plugins
