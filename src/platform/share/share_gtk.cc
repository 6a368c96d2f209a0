/*
 * Shows the share sheet as a modal GTK dialog whose buttons depend on the items and the desktop:
 * Copy always, Open in Browser only for an https URL item, and E-mail only when xdg-email is on
 * the path. show builds the dialog and hands it, with the sheet, to GtkDialogs, with responded as
 * the handler for the chosen response. Each branch of responded ends the sheet through finish,
 * giving its activity name, whether it completed, and any error. close forwards a dismissed sheet
 * to GtkDialogs.
 */
#include <iostream>

#include "platform/share/share.h"
#include "platform/ui/window_gtk.h"
#include "platform/url_opener/url_opener.h"

namespace tv::platform {
namespace {

constexpr char kCopyActivity[] = "tessavine.activity.copyToClipboard";
constexpr char kOpenActivity[] = "tessavine.activity.openInBrowser";
constexpr char kMailActivity[] = "tessavine.activity.mail";
constexpr char kErrorDomain[] = "ShareSheet";

// These start at 1 so they cannot clash with GTK's predefined responses, which are negative.
enum Response { kCopy = 1, kOpen = 2, kMail = 3 };

// Every item's text, one a line: what is copied and mailed.
std::string joinedText(const ActivityViewController& sheet) {
  std::string text;
  for (const auto& item : sheet.items())
    text += (text.empty() ? "" : "\n") + item.value;
  return text;
}

std::optional<std::string> browsableURL(const ActivityViewController& sheet) {
  for (const auto& item : sheet.items())
    if (item.kind == ActivityItem::Kind::kURL &&
        g_ascii_strncasecmp(item.value.c_str(), "https://", 8) == 0)
      return item.value;
  return std::nullopt;
}

// The share sheet as a modal dialog of our own over the app's window: the items, and a
// button for each thing the desktop can do with them. Cancel, or closing the dialog,
// ends the sheet without a share.
class GtkShareSheetPresenter final : public ShareSheetPresenter {
 public:
  void show(const std::shared_ptr<ActivityViewController>& sheet) override {
    // With no display the sheet fails at once rather than staying presented with nothing shown, as
    // the presenter interface requires.
    if (!GtkCanShowWindows()) {
      sheet->finish(std::nullopt, false, Error{kErrorDomain, 1, "No display to share on"});
      return;
    }
    // The subject, when set, becomes the dialog title, otherwise "Share"; the dialog starts
    // without buttons, and they are added below in a fixed order.
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        sheet->subject().value_or("Share").c_str(), GtkDialogParent(),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), nullptr,
        nullptr);
    GtkWidget* label = gtk_label_new(joinedText(*sheet).c_str());
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), label);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Copy", kCopy);
    if (browsableURL(*sheet))
      gtk_dialog_add_button(GTK_DIALOG(dialog), "Open in Browser", kOpen);
    // The path is looked up only to decide whether to offer the button; the found string is freed
    // at once, and mail spawns the program by name.
    if (gchar* mailer = g_find_program_in_path("xdg-email")) {
      gtk_dialog_add_button(GTK_DIALOG(dialog), "E-mail", kMail);
      g_free(mailer);
    }
    dialogs_.show(sheet, dialog, &GtkShareSheetPresenter::responded);
  }

  void close(const ActivityViewController& sheet) override { dialogs_.close(sheet); }

 private:
  static void responded(const std::shared_ptr<ActivityViewController>& sheet,
                        GtkDialog* dialog,
                        int response) {
    switch (response) {
      case kCopy:
        gtk_clipboard_set_text(
            gtk_widget_get_clipboard(GTK_WIDGET(dialog), GDK_SELECTION_CLIPBOARD),
            joinedText(*sheet).c_str(), -1);
        // The copy counts as completed as soon as the clipboard text is set.
        sheet->finish(kCopyActivity, true, std::nullopt);
        return;
      case kOpen:
        // Dereferencing is sound here because the Open button is added only when browsableURL
        // found a URL. The callback keeps the sheet alive until the opener answers.
        URLOpener::current().open(*browsableURL(*sheet), [sheet](bool opened) {
          if (opened)
            sheet->finish(kOpenActivity, true, std::nullopt);
          else
            sheet->finish(kOpenActivity, false,
                          Error{kErrorDomain, 2, "The browser could not open the address"});
        });
        return;
      case kMail:
        return mail(sheet);
      default:
        // Cancel, closing the dialog, or any other response ends the sheet uncompleted, with no
        // activity and no error.
        sheet->finish(std::nullopt, false, std::nullopt);
    }
  }

  // Hands the items to the desktop's mail program; the arguments go straight to it,
  // never through a shell.
  static void mail(const std::shared_ptr<ActivityViewController>& sheet) {
    std::string body = joinedText(*sheet);
    // argv points into body and into the sheet's subject, so both must stay alive until the spawn
    // below.
    std::vector<const char*> argv = {"xdg-email", "--utf8", "--body", body.c_str()};
    if (sheet->subject()) {
      argv.push_back("--subject");
      argv.push_back(sheet->subject()->c_str());
    }
    // g_spawn_async expects a null-terminated argument list.
    argv.push_back(nullptr);
    GError* error = nullptr;
    if (g_spawn_async(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH,
                      nullptr, nullptr, nullptr, &error)) {
      // Success means only that xdg-email started, not that any mail was sent.
      sheet->finish(kMailActivity, true, std::nullopt);
      return;
    }
    // The message is copied before the GError that holds it is freed.
    std::string message = error->message;
    g_error_free(error);
    sheet->finish(kMailActivity, false, Error{kErrorDomain, 3, message});
  }

  GtkDialogs<ActivityViewController> dialogs_;
};

}  // namespace

std::unique_ptr<ShareSheetPresenter> ShareSheetPresenter::CreateLinux(Device&) {
  return std::make_unique<GtkShareSheetPresenter>();
}

}  // namespace tv::platform
