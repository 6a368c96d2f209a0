#include "host/window_shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/private_session_bus.h"
#include "support/temp_dir.h"
#include "support/tied_process.h"
#include "support/window_pixels.h"
#include "support/xvfb.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// The pixels of the largest window shown on the X display in DISPLAY, from row `top`
// of it down; empty while there is none.
std::vector<tv::testing::Rgb> shownWindowPixels(Display* display, int top) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  XWindowAttributes largest{};
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
          a.width * a.height > largest.width * largest.height)
        largest = a;
    }
    XFree(children);
  }
  std::vector<tv::testing::Rgb> pixels;
  if (largest.height <= top)
    return pixels;
  XImage* image = XGetImage(display, root, largest.x, largest.y + top, largest.width,
                            largest.height - top, AllPlanes, ZPixmap);
  if (!image)
    return pixels;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      pixels.push_back({static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                        static_cast<int>(p & 0xff)});
    }
  }
  XDestroyImage(image);
  return pixels;
}

// As its user starts it: the executable, on a folder whose page sets no background.
TEST(WindowShellTest, APageWithoutABackgroundOfItsOwnShowsDarkTextOnWhite) {
  tv::testing::XvfbServer xvfb;
  ASSERT_EQ(xvfb.start(), "");
  tv::testing::PrivateSessionBus bus;
  if (!bus.start())
    GTEST_SKIP() << "no dbus-daemon for a private session bus";
  tv::testing::TempDir data("tv_window_shell");
  setenv("TESSAVINE_DATA_DIR", data.path().c_str(), 1);
  tv::testing::TempDir app("tv_plain_app");
  std::ofstream(app.path() / "index.html") << "<h1>Plain</h1><p>text</p>";
  pid_t shell = tv::testing::spawnTied({TV_SHELL_BINARY, app.path().string()}, nullptr, nullptr);
  ASSERT_GT(shell, 0);
  Display* display = XOpenDisplay(nullptr);
  EXPECT_TRUE(display);
  // A window may go between listing it and reading it (the toolkit's own, short-lived
  // ones): that read fails and the next try goes on.
  auto previous = XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  // Below the menu bar: mostly the web's white, with the heading and text in dark.
  std::size_t shown = 0, light = 0, dark = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (display && !(light > shown * 9 / 10 && dark > 100) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto pixels = shownWindowPixels(display, 40);
    shown = pixels.size();
    light = dark = 0;
    for (const auto& p : pixels) {
      light += std::min({p.red, p.green, p.blue}) > 200;
      dark += p.brightest() < 80;
    }
  }
  if (display)
    XCloseDisplay(display);
  XSetErrorHandler(previous);
  kill(shell, SIGTERM);
  waitpid(shell, nullptr, 0);
  EXPECT_GT(shown, 0u);
  EXPECT_GT(light, shown * 9 / 10) << "of " << shown << " pixels";
  EXPECT_GT(dark, 100u) << "of " << shown << " pixels";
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
