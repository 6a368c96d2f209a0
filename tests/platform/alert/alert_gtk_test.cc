// The alert's GTK face: a real dialog over the app's window, driven through its buttons.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/alert/alert.h"
#include "platform/linux_device/linux_device.h"
#include "support/gtk_dialogs.h"
#include "support/main_loop.h"

namespace tv::platform {
namespace {

using testing::buttonLabels;
using testing::shownDialog;

// Each test gets a fresh LinuxDevice, a shown toplevel titled "app" (the dialog must be transient
// for it), and a root controller to present from.
class GtkAlertTest : public ::testing::Test {
 protected:
  GtkAlertTest() {
    gtk_window_set_title(GTK_WINDOW(appWindow), "app");
    gtk_widget_show(appWindow);
  }
  ~GtkAlertTest() override { gtk_widget_destroy(appWindow); }

  // Action i is titled "B" + i with styles[i], and tapping it appends i to `tapped`; for example
  // {kCancel, kDestructive, kDefault} gives B0, B1, B2.
  std::shared_ptr<AlertController> alertWith(std::vector<AlertActionStyle> styles) {
    auto alert = std::make_shared<AlertController>("Title", "Message");
    for (std::size_t i = 0; i < styles.size(); ++i)
      alert->addAction({"B" + std::to_string(i), styles[i], [this, i] { tapped.push_back(i); }});
    return alert;
  }
  // Spins the GTK main loop until some action handler has run; the tests assert that this returns
  // true.
  bool waitForTap() {
    return testing::spinMainLoopUntil([&] { return !tapped.empty(); });
  }

  LinuxDevice device;
  // Built in the member initialiser, before the constructor body titles and shows it; the
  // destructor destroys it.
  GtkWidget* appWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
  std::vector<std::size_t> tapped;
};

TEST_F(GtkAlertTest, ShowsTheButtonsInOrderOverTheWindowAndATapDismisses) {
  auto alert = alertWith(
      {AlertActionStyle::kCancel, AlertActionStyle::kDestructive, AlertActionStyle::kDefault});
  root->present(alert, true);
  GtkDialog* dialog = shownDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(appWindow));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  EXPECT_EQ(buttonLabels(dialog, GTK_RESPONSE_CANCEL),
            (std::vector<std::string>{"B0", "B1", "B2"}));
  // Non-cancel actions answer with their index, so the destructive B1 is response 1; the cancel
  // action answers GTK_RESPONSE_CANCEL.
  GtkWidget* destructive = gtk_dialog_get_widget_for_response(dialog, 1);
  EXPECT_TRUE(
      gtk_style_context_has_class(gtk_widget_get_style_context(destructive), "destructive-action"));
  testing::clickResponse(dialog, 1);
  ASSERT_TRUE(waitForTap());
  EXPECT_EQ(tapped, (std::vector<std::size_t>{1}));
  EXPECT_FALSE(root->presentedViewController());
  EXPECT_FALSE(shownDialog());
}

TEST_F(GtkAlertTest, ClosingTheDialogIsTheCancelButton) {
  root->present(alertWith({AlertActionStyle::kDefault, AlertActionStyle::kCancel}), true);
  GtkDialog* dialog = shownDialog();
  ASSERT_TRUE(dialog);
  EXPECT_STREQ(gtk_button_get_label(
                   GTK_BUTTON(gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_CANCEL))),
               "B1");
  EXPECT_EQ(buttonLabels(dialog, 0), (std::vector<std::string>{"B0", "B1"}));
  // Closing the window counts as the cancel action, so B1's handler, index 1, runs.
  gtk_window_close(GTK_WINDOW(dialog));
  ASSERT_TRUE(waitForTap());
  EXPECT_EQ(tapped, (std::vector<std::size_t>{1}));
  EXPECT_FALSE(shownDialog());
}

TEST_F(GtkAlertTest, AnAlertWithoutCancelStaysUntilAButtonIsTapped) {
  root->present(alertWith({AlertActionStyle::kDefault}), true);
  GtkDialog* dialog = shownDialog();
  ASSERT_TRUE(dialog);
  // With no cancel action the dialog is not deletable, and the close request below is ignored.
  EXPECT_FALSE(gtk_window_get_deletable(GTK_WINDOW(dialog)));
  gtk_window_close(GTK_WINDOW(dialog));
  // Lets the close request be handled before checking that the same dialog stays and that no
  // handler ran.
  testing::drainPendingEvents();
  EXPECT_EQ(shownDialog(), dialog);
  EXPECT_TRUE(tapped.empty());
  testing::clickResponse(dialog, 0);
  ASSERT_TRUE(waitForTap());
  EXPECT_EQ(tapped, (std::vector<std::size_t>{0}));
}

}  // namespace
}  // namespace tv::platform
