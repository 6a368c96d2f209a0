// The dialog plug-ins as the window runs them: the bridge on the Linux device (calls on
// the call-queue thread, dialogs on the GLib main loop), presenting from the bridge's
// view controller over a shown window, under Xvfb, answered by clicking the dialogs.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux_device/linux_device.h"
#include "platform/ui/ui.h"
#include "plugins/device/alert_plugin.h"
#include "plugins/device/settings_alert_plugin.h"
#include "plugins/device/share_plugin.h"
#include "runtime/bridge.h"
#include "support/gtk_dialogs.h"
#include "support/main_loop.h"

namespace tv::plugins {
namespace {

using nlohmann::json;
using testing::buttonLabels;
using testing::shownDialog;

class DialogsInTheWindowTest : public ::testing::Test {
 protected:
  // Each test shows a real top-level window and registers the three dialog plug-ins on a bridge
  // whose root controller presents over it.
  DialogsInTheWindowTest() {
    gtk_widget_show(appWindow);
    bridge->registerPlugin(std::make_shared<AlertPlugin>());
    bridge->registerPlugin(std::make_shared<SettingsAlertPlugin>());
    bridge->registerPlugin(std::make_shared<SharePlugin>());
  }
  ~DialogsInTheWindowTest() override {
    // The bridge is released before the window it presents over is destroyed.
    bridge.reset();
    gtk_widget_destroy(appWindow);
  }

  void call(const std::string& id, const std::string& plugin, json options) {
    bridge->receive(
        json{{"id", id}, {"plugin", plugin}, {"method", "present"}, {"options", options}}.dump());
  }
  // The answer to `id`, waiting for it on the main loop.
  std::optional<json> answer(const std::string& id) {
    std::optional<json> found;
    // `lines` is filled by the output callback under `mutex`, so reading it locks too. If several
    // lines match, the last one wins.
    testing::spinMainLoopUntil([&] {
      std::lock_guard lock(mutex);
      for (const auto& line : lines)
        if (line.value("id", "") == id)
          found = line;
      return found.has_value();
    });
    return found;
  }
  GtkDialog* waitForDialog() {
    testing::spinMainLoopUntil([] { return shownDialog() != nullptr; });
    return shownDialog();
  }

  platform::LinuxDevice device;
  // `device` is declared first, so it exists before the window and bridge are made.
  GtkWidget* appWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  std::shared_ptr<platform::ViewController> root = std::make_shared<platform::ViewController>();
  std::mutex mutex;
  std::vector<json> lines;
  // The fourth callback discards whatever it is given.
  std::shared_ptr<runtime::Bridge> bridge = runtime::Bridge::Create({
      root,
      {},
      [this](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.push_back(json::parse(line));
      },
      [](std::string_view) {},
  });
};

TEST_F(DialogsInTheWindowTest, AlertShowsOverTheWindowAndAnswersTheButtonClicked) {
  call("1", "Alert",
       {{"title", "Offline"}, {"otherButtonTitle", "Later"}, {"okButtonTitle", "Close"}});
  GtkDialog* dialog = waitForDialog();
  ASSERT_TRUE(dialog);
  // The dialog is made transient for the shown window, so it sits over it.
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(appWindow));
  EXPECT_EQ(buttonLabels(dialog, 0), (std::vector<std::string>{"Later", "Close"}));
  // Response 0 is "Later", which resolves the action "other".
  testing::clickResponse(dialog, 0);
  EXPECT_EQ(answer("1"), (json{{"id", "1"}, {"ok", true}, {"data", {{"action", "other"}}}}));
  EXPECT_FALSE(root->presentedViewController());
}

TEST_F(DialogsInTheWindowTest, ClosingTheSettingsAlertCancelsAndConfirmResolves) {
  call("1", "SettingsAlert",
       {{"cancelButtonTitle", "Not now"}, {"confirmButtonTitle", "Settings"}});
  GtkDialog* dialog = waitForDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(buttonLabels(dialog, 1), (std::vector<std::string>{"Not now", "Settings"}));
  // Closing the dialog window rejects with "Cancel", while confirming resolves with no data.
  gtk_window_close(GTK_WINDOW(dialog));
  EXPECT_EQ(answer("1"), (json{{"id", "1"}, {"ok", false}, {"error", {{"message", "Cancel"}}}}));

  call("2", "SettingsAlert", json::object());
  // The test waits for a new dialog, distinct from the one just closed.
  ASSERT_TRUE(testing::spinMainLoopUntil([&] { return shownDialog() && shownDialog() != dialog; }));
  testing::clickResponse(shownDialog(), 1);
  EXPECT_EQ(answer("2"), (json{{"id", "2"}, {"ok", true}}));
}

TEST_F(DialogsInTheWindowTest, ShareCopiesAndRefusesWhileAnAlertIsUp) {
  call("1", "Share", {{"text", "Look"}});
  GtkDialog* sheet = waitForDialog();
  ASSERT_TRUE(sheet);
  // Response 1 on the share sheet copies to the clipboard.
  testing::clickResponse(sheet, 1);
  EXPECT_EQ(answer("1"),
            (json{{"id", "1"},
                  {"ok", true},
                  {"data", {{"activityType", "tessavine.activity.copyToClipboard"}}}}));

  call("2", "Alert", json::object());
  // The test waits until the alert is presented, so the share call finds the controller already
  // taken.
  ASSERT_TRUE(
      testing::spinMainLoopUntil([&] { return root->presentedViewController() != nullptr; }));
  call("3", "Share", {{"url", "https://example.com/"}});
  EXPECT_EQ(
      answer("3"),
      (json{{"id", "3"}, {"ok", false}, {"error", {{"message", "Share is already presented"}}}}));
  // The refused share leaves the alert up, and it still answers its own call.
  testing::clickResponse(waitForDialog(), 0);
  EXPECT_EQ(answer("2"), (json{{"id", "2"}, {"ok", true}, {"data", {{"action", "ok"}}}}));
}

}  // namespace
}  // namespace tv::plugins
