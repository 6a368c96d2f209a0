// Finding and reading the dialogs a GTK face shows, for tests that drive them. Main
// thread, GTK initialised.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace tv::testing {

// The last shown dialog of the process; null when none is shown.
inline GtkDialog* shownDialog() {
  GtkDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it; it = it->next)
    if (GTK_IS_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
      found = GTK_DIALOG(it->data);
  g_list_free(windows);
  return found;
}

// The labels of the dialog's buttons in the order they are laid out; `anyResponse` is
// the response of one of them.
inline std::vector<std::string> buttonLabels(GtkDialog* dialog, int anyResponse) {
  std::vector<std::string> labels;
  GtkWidget* row = gtk_widget_get_parent(gtk_dialog_get_widget_for_response(dialog, anyResponse));
  GList* children = gtk_container_get_children(GTK_CONTAINER(row));
  for (GList* it = children; it; it = it->next)
    if (GTK_IS_BUTTON(it->data))
      labels.push_back(gtk_button_get_label(GTK_BUTTON(it->data)));
  g_list_free(children);
  return labels;
}

inline void clickResponse(GtkDialog* dialog, int response) {
  gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(dialog, response)));
}

// Handles every event and idle task already waiting, without blocking.
inline void drainPendingEvents() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace tv::testing
