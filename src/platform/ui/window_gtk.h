// What the GTK faces of dialogs share. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>

namespace tv::platform {

// Whether GTK can show windows in this process (it was initialised with a display).
bool GtkCanShowWindows();

// The app's window for a dialog to sit over: the focused top-level window, else the
// first shown one that is not itself a dialog; null when none is shown.
GtkWindow* GtkDialogParent();

// The dialogs shown for controllers of type C, one each. A dialog's responses go to
// `OnResponse` while its controller lives; closing a controller's dialog destroys it,
// and so does the registry's end.
template <class C>
class GtkDialogs {
 public:
  using OnResponse = void (*)(const std::shared_ptr<C>& controller,
                              GtkDialog* dialog,
                              int response);

  GtkDialogs() = default;
  GtkDialogs(const GtkDialogs&) = delete;
  GtkDialogs& operator=(const GtkDialogs&) = delete;
  ~GtkDialogs() {
    for (auto& [controller, dialog] : dialogs_)
      gtk_widget_destroy(dialog);
  }

  // Takes `dialog` (a new GtkDialog), connects its responses and shows it.
  void show(const std::shared_ptr<C>& controller, GtkWidget* dialog, OnResponse onResponse) {
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(&GtkDialogs::responded), new Binding{controller, onResponse},
        +[](gpointer data, GClosure*) { delete static_cast<Binding*>(data); }, GConnectFlags{});
    // Closing the window is a response like any other (GTK_RESPONSE_DELETE_EVENT); the
    // dialog goes only when its controller is dismissed.
    g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
    dialogs_[controller.get()] = dialog;
    gtk_widget_show_all(dialog);
  }

  void close(const C& controller) {
    auto it = dialogs_.find(&controller);
    if (it == dialogs_.end())
      return;
    GtkWidget* dialog = it->second;
    dialogs_.erase(it);
    gtk_widget_destroy(dialog);
  }

 private:
  struct Binding {
    std::weak_ptr<C> controller;
    OnResponse onResponse;
  };

  static void responded(GtkDialog* dialog, int response, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    if (auto controller = binding->controller.lock())
      binding->onResponse(controller, dialog, response);
  }

  std::map<const C*, GtkWidget*> dialogs_;
};

}  // namespace tv::platform
