#include <iostream>

#include "platform/alert/alert.h"
#include "platform/ui/window_gtk.h"

namespace tv::platform {
namespace {

// Alerts as modal GTK message dialogs over the app's window, with the alert's buttons
// in its order. A cancel-style button answers the dialog's cancel response, and closing
// the dialog (its close button, Escape) is that button; an alert without one cannot be
// closed but through its buttons.
class GtkAlertPresenter final : public AlertPresenter {
 public:
  void show(const std::shared_ptr<AlertController>& alert) override {
    if (!GtkCanShowWindows()) {
      std::cerr << "tessavine: cannot show an alert: no display\n";
      if (auto presenter = alert->presentingViewController())
        presenter->dismiss(false);
      return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(
        GtkDialogParent(),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", alert->title().c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             alert->message().c_str());
    bool cancellable = false;
    const auto& actions = alert->actions();
    for (std::size_t i = 0; i < actions.size(); ++i) {
      bool cancel = actions[i].style == AlertActionStyle::kCancel && !cancellable;
      cancellable = cancellable || cancel;
      GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), actions[i].title.c_str(),
                                                cancel ? GTK_RESPONSE_CANCEL : static_cast<int>(i));
      if (actions[i].style == AlertActionStyle::kDestructive)
        gtk_style_context_add_class(gtk_widget_get_style_context(button), "destructive-action");
    }
    gtk_window_set_deletable(GTK_WINDOW(dialog), cancellable);
    dialogs_.show(alert, dialog, &GtkAlertPresenter::responded);
  }

  void close(const AlertController& alert) override { dialogs_.close(alert); }

 private:
  static void responded(const std::shared_ptr<AlertController>& alert, GtkDialog*, int response) {
    const auto& actions = alert->actions();
    if (response == GTK_RESPONSE_CANCEL || response == GTK_RESPONSE_DELETE_EVENT) {
      for (std::size_t i = 0; i < actions.size(); ++i)
        if (actions[i].style == AlertActionStyle::kCancel)
          return static_cast<void>(alert->tapButton(i));
      return;
    }
    if (response >= 0)
      alert->tapButton(static_cast<std::size_t>(response));
  }

  GtkDialogs<AlertController> dialogs_;
};

}  // namespace

std::unique_ptr<AlertPresenter> AlertPresenter::CreateLinux(Device&) {
  return std::make_unique<GtkAlertPresenter>();
}

}  // namespace tv::platform
