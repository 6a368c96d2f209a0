/*
 * Answers GTK questions for dialog code: whether a display exists, and which visible non-dialog
 * top-level window a dialog should sit over, preferring the focused one.
 */
#include "platform/ui/window_gtk.h"

#include <gtk/gtk.h>

namespace tv::platform {

bool GtkCanShowWindows() {
  return gdk_display_get_default() != nullptr;
}

GtkWindow* GtkDialogParent() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* focused = nullptr;
  GtkWindow* shown = nullptr;
  for (GList* it = windows; it; it = it->next) {
    auto* window = GTK_WINDOW(it->data);
    if (GTK_IS_DIALOG(window) || !gtk_widget_get_visible(GTK_WIDGET(window)) ||
        gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL)
      continue;
    if (!shown)
      shown = window;
    if (!focused && gtk_window_is_active(window))
      focused = window;
  }
  // Only the list is freed; the windows in it are not unreferenced.
  g_list_free(windows);
  return focused ? focused : shown;
}

}  // namespace tv::platform
