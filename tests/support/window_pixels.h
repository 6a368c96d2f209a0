// What the X server shows of a GTK window, read back from the screen, for tests under
// Xvfb that check what a user sees. Main thread only; for tests that link GTK.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <vector>

namespace tv::testing {

struct Rgb {
  int red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
  int brightest() const { return std::max({red, green, blue}); }
  friend std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "RGB " << c.red << "," << c.green << "," << c.blue;
  }
};

// The pixels of the area (x, y, width, height) of `window`, row after row; empty while
// the window is not on screen.
inline std::vector<Rgb> windowPixels(GtkWidget* window, int x, int y, int width, int height) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (!gdk || !gtk_widget_get_mapped(window))
    return {};
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk, x, y, width, height);
  if (!pixbuf)
    return {};
  std::vector<Rgb> pixels;
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  for (int row = 0; row < gdk_pixbuf_get_height(pixbuf); ++row) {
    for (int column = 0; column < gdk_pixbuf_get_width(pixbuf); ++column) {
      const guchar* p = data + row * stride + column * channels;
      pixels.push_back(Rgb{p[0], p[1], p[2]});
    }
  }
  g_object_unref(pixbuf);
  return pixels;
}

// The colour at the centre of `window`; absent while it is not on screen.
inline std::optional<Rgb> centrePixel(GtkWidget* window) {
  auto pixels = windowPixels(window, gtk_widget_get_allocated_width(window) / 2,
                             gtk_widget_get_allocated_height(window) / 2, 1, 1);
  return pixels.empty() ? std::nullopt : std::optional<Rgb>(pixels[0]);
}

}  // namespace tv::testing
