#include "host/window_shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace tv::host {
namespace {

using ::testing::HasSubstr;

TEST(WindowShellTest, RefusesWhatItCannotShowWithAClearMessage) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::string app = std::string(TV_SOURCE_DIR) + "/webapp";
  struct Case {
    std::string target;
    std::string message;
  } cases[] = {
      {app + "/missing", "no such folder"},
      {"ftp://example.com/app/",
       "cannot load ftp://example.com/app/: the window shows http:// "
       "and https:// URLs (or a folder)"},
      {"http://example.com:8080/",
       "cannot load http://example.com:8080/: plain http:// is for a "
       "development server on this machine"},
      {"http:///index.html", "not a usable URL: http:///index.html"},
      {std::string(TV_SOURCE_DIR) + "/src", "has no index.html"},
      {app, "cannot open a display"},
      // Accepted, up to the missing display.
      {"http://127.0.0.1:5173/", "cannot open a display"},
      {"http://[::1]:5173/", "cannot open a display"},
      {"http://LOCALHOST:5173/", "cannot open a display"},
      {app, "xvfb-run"},
      {app, "--headless"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::ostringstream err;
    EXPECT_EQ(runWindowed(c.target, "", err), 1);
    EXPECT_THAT(err.str(), HasSubstr(c.message));
  }
}

// The web view inside `widget` (the window holds it below its menu bar, in an
// overlay); nullptr when there is none.
WebKitWebView* webViewIn(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget))
    return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget))
    return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c && !found; c = c->next)
    found = webViewIn(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

// Closes the window, as its user would, once its page's title is `title`. A window
// that is not closed, or does not end once closed, ends the process with SIGALRM, so
// the test fails rather than waiting for ctest's timeout.
void closeWindowWhenTitled(const char* title) {
  alarm(60);
  g_timeout_add(
      10,
      +[](gpointer title) -> gboolean {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
          WebKitWebView* view = webViewIn(GTK_WIDGET(w->data));
          if (!view)
            continue;
          const char* shown = webkit_web_view_get_title(view);
          if (shown && g_str_equal(shown, title))
            gtk_window_close(GTK_WINDOW(w->data));
        }
        g_list_free(windows);
        return G_SOURCE_CONTINUE;
      },
      const_cast<char*>(title));
}

TEST(WindowShellTest, ClosingTheWindowExitsCleanly) {
  tv::testing::XvfbServer xvfb;
  ASSERT_EQ(xvfb.start(), "");
  tv::testing::TempDir data("tv_window_shell");
  setenv("TESSAVINE_DATA_DIR", data.path().c_str(), 1);
  std::string app = std::string(TV_SOURCE_DIR) + "/webapp";
  EXPECT_EXIT(
      {
        closeWindowWhenTitled("Tessavine");
        std::exit(runWindowed(app, "", std::cerr));
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(WindowShellTest, ClosingTheWindowWhileCallsRunExitsCleanly) {
  tv::testing::XvfbServer xvfb;
  ASSERT_EQ(xvfb.start(), "");
  tv::testing::TempDir data("tv_window_shell");
  setenv("TESSAVINE_DATA_DIR", data.path().c_str(), 1);
  std::string app = std::string(TV_SOURCE_DIR) + "/tests/host/flood_app";
  for (int run = 0; run < 2; ++run) {
    EXPECT_EXIT(
        {
          closeWindowWhenTitled("flooding");
          std::exit(runWindowed(app, "", std::cerr));
        },
        ::testing::ExitedWithCode(0), "")
        << "run " << run;
  }
}

}  // namespace
}  // namespace tv::host
