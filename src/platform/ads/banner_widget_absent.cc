/*
 * Without GTK, MakeBannerWidget returns null, so Linux banner views carry no widget.
 */
#include "platform/ads/banner_widget.h"

namespace tv::platform {

std::unique_ptr<BannerWidget> MakeBannerWidget() {
  return nullptr;
}

}  // namespace tv::platform
