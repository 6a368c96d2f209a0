#include "host/window_shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gtk/gtk.h>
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

// Closes the window, as its user would, once its page's title is `title`.
void closeWindowWhenTitled(const char* title) {
  g_timeout_add(
      10,
      +[](gpointer title) -> gboolean {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
          GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
          if (!child || !WEBKIT_IS_WEB_VIEW(child))
            continue;
          const char* shown = webkit_web_view_get_title(WEBKIT_WEB_VIEW(child));
          if (shown && g_str_equal(shown, title))
            gtk_window_close(GTK_WINDOW(w->data));
        }
        g_list_free(windows);
        return G_SOURCE_CONTINUE;
      },
      const_cast<char*>(title));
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
