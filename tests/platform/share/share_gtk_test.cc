// The share sheet's GTK face: a dialog of our own over the app's window, driven through
// its buttons. URLs go to a simulated opener, so no browser starts.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux_device/linux_device.h"
#include "platform/share/share.h"
#include "platform/url_opener/url_opener.h"
#include "support/gtk_dialogs.h"
#include "support/main_loop.h"
#include "support/temp_dir.h"

namespace tv::platform {
namespace {

using testing::buttonLabels;
using testing::shownDialog;

// What the completion handler reported: the activity chosen, if any, whether it completed, and any
// error.
struct Ending {
  std::optional<std::string> activityType;
  bool completed = false;
  std::optional<Error> error;
};

class GtkShareTest : public ::testing::Test {
 protected:
  // Presents a sheet with `items` and returns its dialog.
  GtkDialog* present(std::vector<ActivityItem> items, std::optional<std::string> subject) {
    auto sheet = std::make_shared<ActivityViewController>(std::move(items));
    // The subject is passed under the key subject and becomes the dialog's title; without it the
    // title is Share.
    if (subject)
      sheet->setValue(*subject, "subject");
    sheet->setCompletionWithItemsHandler([this](std::optional<std::string> activityType,
                                                bool completed, std::vector<ActivityItem>,
                                                std::optional<Error> error) {
      // ending stays empty until the handler runs, which is what waitForEnding polls for.
      ending = Ending{std::move(activityType), completed, std::move(error)};
    });
    root->present(sheet, true);
    // The dialog on screen after presenting, or null if none appeared.
    return shownDialog();
  }
  bool waitForEnding() {
    return testing::spinMainLoopUntil([&] { return ending.has_value(); });
  }

  LinuxDevice device;
  // Replaces the device's URL opener with a SimURLOpener, so downcasting the reference that set
  // returns matches the object stored.
  SimURLOpener& opener =
      static_cast<SimURLOpener&>(device.set<URLOpener>(std::make_unique<SimURLOpener>(device)));
  std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
  std::optional<Ending> ending;
};

// Looks up xdg-email on PATH; the sheet offers an E-mail button only when it is found, so the
// expected labels depend on it.
bool hasMailer() {
  gchar* path = g_find_program_in_path("xdg-email");
  g_free(path);
  return path != nullptr;
}

TEST_F(GtkShareTest, CopyPutsEveryItemOnTheClipboardAndReportsTheActivity) {
  GtkDialog* dialog =
      present({{ActivityItem::Kind::kText, "Look"}, {ActivityItem::Kind::kURL, "https://x.test/a"}},
              "Dinner");
  ASSERT_TRUE(dialog);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Dinner");
  std::vector<std::string> expected = {"Cancel", "Copy", "Open in Browser"};
  if (hasMailer())
    expected.push_back("E-mail");
  EXPECT_EQ(buttonLabels(dialog, GTK_RESPONSE_CANCEL), expected);
  // Responses follow button order: 1 is Copy, 2 Open in Browser, 3 E-mail.
  testing::clickResponse(dialog, 1);
  ASSERT_TRUE(waitForEnding());
  EXPECT_EQ(ending->activityType, "tessavine.activity.copyToClipboard");
  EXPECT_TRUE(ending->completed);
  EXPECT_FALSE(ending->error);
  gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  // Copy joins the items' texts with a newline, in item order.
  EXPECT_STREQ(copied, "Look\nhttps://x.test/a");
  g_free(copied);
  // Once the sheet ends it is dismissed: root presents nothing and no dialog is shown.
  EXPECT_FALSE(root->presentedViewController());
  EXPECT_FALSE(shownDialog());
}

TEST_F(GtkShareTest, OpenHandsTheURLToTheOpenerAndAFailureIsAnError) {
  for (bool opens : {true, false}) {
    // The first pass opens, the second fails, and the failure must end incomplete with an error.
    opener.setOpens(opens);
    ending.reset();
    GtkDialog* dialog = present({{ActivityItem::Kind::kURL, "https://x.test/b"}}, std::nullopt);
    ASSERT_TRUE(dialog);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Share");
    testing::clickResponse(dialog, 2);
    ASSERT_TRUE(waitForEnding());
    EXPECT_EQ(ending->activityType, "tessavine.activity.openInBrowser");
    EXPECT_EQ(ending->completed, opens);
    EXPECT_EQ(ending->error.has_value(), !opens);
  }
  // The opener records each attempt, the failed one included.
  EXPECT_EQ(opener.opened(), (std::vector<std::string>{"https://x.test/b", "https://x.test/b"}));
}

TEST_F(GtkShareTest, CancelOrClosingEndsWithoutAShareAndTextOffersNoBrowser) {
  for (bool close : {false, true}) {
    ending.reset();
    GtkDialog* dialog = present({{ActivityItem::Kind::kText, "only text"}}, std::nullopt);
    ASSERT_TRUE(dialog);
    // With text only, response 2, Open in Browser, has no button.
    EXPECT_FALSE(gtk_dialog_get_widget_for_response(dialog, 2));
    if (close)
      gtk_window_close(GTK_WINDOW(dialog));
    else
      testing::clickResponse(dialog, GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(waitForEnding());
    EXPECT_FALSE(ending->activityType);
    EXPECT_FALSE(ending->completed);
    EXPECT_FALSE(ending->error);
    EXPECT_FALSE(shownDialog());
  }
  EXPECT_TRUE(opener.opened().empty());
}

TEST_F(GtkShareTest, EmailHandsTheItemsToXdgEmailAsPlainArguments) {
  // A stand-in mailer first on the path, writing its arguments one a line.
  testing::TempDir dir("tv-share");
  auto record = dir.path() / "args";
  {
    std::ofstream script(dir.path() / "xdg-email");
    // Writes to a .part file and renames it when done, so the polling below never reads a
    // half-written list.
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << record << ".part\n"
           << "mv " << record << ".part " << record << "\n";
  }
  // owner_all makes the script executable for the user running the test.
  std::filesystem::permissions(dir.path() / "xdg-email", std::filesystem::perms::owner_all);
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  // Prepended so this script is found before any other xdg-email.
  setenv("PATH", (dir.path().string() + ":" + path).c_str(), 1);

  // Shell metacharacters in the text and an ampersand in the URL check that the items reach the
  // mailer as arguments, unexpanded by any shell.
  GtkDialog* dialog = present({{ActivityItem::Kind::kText, "it's $(true); `x`"},
                               {ActivityItem::Kind::kURL, "https://x.test/?a=1&b=2"}},
                              "Dinner");
  ASSERT_TRUE(dialog);
  testing::clickResponse(dialog, 3);
  ASSERT_TRUE(waitForEnding());
  // PATH is restored once the sheet has ended, before the checks below.
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(ending->activityType, "tessavine.activity.mail");
  EXPECT_TRUE(ending->completed);
  // The mailer runs on its own; a timer wakes the loop to look for what it wrote.
  guint poll = g_timeout_add(
      10, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool written = testing::spinMainLoopUntil([&] { return std::filesystem::exists(record); });
  g_source_remove(poll);
  ASSERT_TRUE(written);
  std::ifstream in(record);
  std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The body is a single argument with the two items joined by a newline, so it spans two lines of
  // the record.
  EXPECT_EQ(args,
            "--utf8\n--body\nit's $(true); `x`\nhttps://x.test/?a=1&b=2\n--subject\nDinner\n");
}

}  // namespace
}  // namespace tv::platform
