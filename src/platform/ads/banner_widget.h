// The window-system widget of a Linux banner view: an empty area (no ad network serves
// this platform, so nothing is ever drawn in it but a plain background). Built with GTK
// where GTK is found; elsewhere, and without a display, there is no widget.
// Main thread only.
#pragma once

#include <memory>

namespace tv::platform {

class BannerWidget {
 public:
  virtual ~BannerWidget() = default;
  // The widget (a GtkWidget*), owned by this object.
  virtual void* widget() const = 0;
};

// Absent when this build has no GTK or no display is open.
std::unique_ptr<BannerWidget> MakeBannerWidget();

}  // namespace tv::platform
