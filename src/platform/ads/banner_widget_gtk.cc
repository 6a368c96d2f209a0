/*
 * Builds a banner's GTK widget: an owned drawing area named "tessavine-banner" that paints itself
 * plain light grey. Without a default display, MakeBannerWidget returns null instead.
 */
#include <gtk/gtk.h>

#include "platform/ads/banner_widget.h"

namespace tv::platform {
namespace {

class GtkBannerWidget final : public BannerWidget {
 public:
  GtkBannerWidget() : widget_(gtk_drawing_area_new()) {
    // Sinking the floating reference gives this object its own reference, which the destructor's
    // unref releases.
    g_object_ref_sink(widget_);
    gtk_widget_set_name(widget_, "tessavine-banner");
    // A plain light-grey area marks where the banner sits; it shows no advertisement.
    g_signal_connect(widget_, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer) {
                       cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
                       cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(w),
                                       gtk_widget_get_allocated_height(w));
                       cairo_fill(cr);
                       // FALSE lets other draw handlers run after this one.
                       return FALSE;
                     }),
                     nullptr);
  }
  ~GtkBannerWidget() override {
    // The widget is detached so its container stops showing it before the owned reference is
    // dropped.
    if (GtkWidget* parent = gtk_widget_get_parent(widget_))
      gtk_container_remove(GTK_CONTAINER(parent), widget_);
    g_object_unref(widget_);
  }
  void* widget() const override { return widget_; }

 private:
  GtkWidget* widget_;
};

}  // namespace

std::unique_ptr<BannerWidget> MakeBannerWidget() {
  if (!gdk_display_get_default())
    return nullptr;
  return std::make_unique<GtkBannerWidget>();
}

}  // namespace tv::platform
