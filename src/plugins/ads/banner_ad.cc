/*
 * Converts the banner's size and event enumerations to and from their text raw values through two
 * constant lookup tables. The conversions in both directions scan the same table, so a name
 * changed in a table changes it for both.
 */
#include "plugins/ads/banner_ad.h"

#include <array>
#include <utility>

namespace tv::plugins {
namespace {

// Each enumerator is listed once. Each enumerator of both enumerations is listed, so `toRaw`
// always finds a match for them.
constexpr std::array kSizes{
    std::pair{BannerAdSize::ADAPTIVE_BANNER, std::string_view("adaptiveBanner")},
    std::pair{BannerAdSize::FULL_BANNER, std::string_view("fullBanner")},
};
constexpr std::array kEvents{
    std::pair{BannerAdEvent::FAILED_TO_LOAD, std::string_view("failedToLoad")},
    std::pair{BannerAdEvent::LOADED, std::string_view("loaded")},
    std::pair{BannerAdEvent::SIZE_CHANGED, std::string_view("sizeChanged")},
};

template <class E, std::size_t N>
std::string_view toRaw(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
  for (const auto& [e, raw] : table)
    if (e == value)
      return raw;
  // This is reached only for a value missing from the table, and then gives an empty view.
  return {};
}

template <class E, std::size_t N>
std::optional<E> fromRaw(const std::array<std::pair<E, std::string_view>, N>& table,
                         std::string_view raw) {
  // The comparison is exact and case-sensitive, so "Loaded" or " loaded" gives no case.
  for (const auto& [e, r] : table)
    if (r == raw)
      return e;
  return std::nullopt;
}

}  // namespace

std::string_view rawValue(BannerAdSize size) {
  return toRaw(kSizes, size);
}

std::string_view rawValue(BannerAdEvent event) {
  return toRaw(kEvents, event);
}

std::optional<BannerAdSize> bannerAdSizeFromRawValue(std::string_view raw) {
  return fromRaw(kSizes, raw);
}

std::optional<BannerAdEvent> bannerAdEventFromRawValue(std::string_view raw) {
  return fromRaw(kEvents, raw);
}

}  // namespace tv::plugins
