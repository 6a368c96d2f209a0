#include "host/window_app.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/application/application.h"
#include "platform/web_view/app_folder.h"
#include "runtime/bridge_view_controller.h"
#include "shell/scene_delegate.h"
#include "support/private_session_bus.h"
#include "support/tied_process.h"
#include "support/xvfb.h"

#include <webkit2/webkit2.h>

// Last: Xlib's macros would clash with the headers above.
#include <gdk/gdkx.h>

extern "C" void __lsan_disable() __attribute__((weak));

namespace tv::host {
namespace {

// Steps run one after another on the app's main loop, each once the one before says
// it is done; a failed step ends the process with its number.
class Script {
 public:
  using Step = std::function<bool()>;  // true: done, go on; false: try again
  explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {}
  void start() {
    g_timeout_add(
        50,
        +[](gpointer self) -> gboolean {
          auto* s = static_cast<Script*>(self);
          if (s->next_ < s->steps_.size() && s->steps_[s->next_]())
            ++s->next_;
          return G_SOURCE_CONTINUE;
        },
        this);
  }

 private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
};

// Emits the time-date service's announcement of a new zone from a connection of its
// own that owns the service's name on the bus at `address`.
void announceTimeZone(const std::string& address, const char* zone) {
  GDBusConnection* bus = tv::testing::connectToBus(address);
  if (!bus)
    _exit(20);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.timedate1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr);
  if (!reply)
    _exit(21);
  g_variant_unref(reply);
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", "Timezone", g_variant_new_string(zone));
  g_dbus_connection_emit_signal(
      bus, nullptr, "/org/freedesktop/timedate1", "org.freedesktop.DBus.Properties",
      "PropertiesChanged",
      g_variant_new("(sa{sv}as)", "org.freedesktop.timedate1", &changed, nullptr), nullptr);
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  // Kept open: the name stays owned while the signal is delivered.
}

// The desktop's session manager (as GTK's idle inhibition reaches it) and its power
// profiles service (as GLib's power-profile monitor reads it; it starts in power
// saver), served on a thread of their own since the app calls them synchronously.
// Counts the idle inhibitions in force; switches the power profile.
// Whether GLib's power-profile monitor has read the power saver as on (and so follows
// the profile's changes from now on).
bool lowPowerModeSeen() {
  GPowerProfileMonitor* monitor = g_power_profile_monitor_dup_default();
  bool on = monitor && g_power_profile_monitor_get_power_saver_enabled(monitor);
  if (monitor)
    g_object_unref(monitor);
  return on;
}

class DesktopStandIn {
 public:
  explicit DesktopStandIn(std::string address) : address_(std::move(address)) {
    thread_ = g_thread_new("session-manager", &Serve, this);
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return started_; });
  }
  int idleInhibitions() const { return idle_.load(); }
  // The session manager's Inhibit calls ("Inhibit FLAGS -> COOKIE") and Uninhibit calls
  // ("Uninhibit COOKIE"), in the order they came.
  std::vector<std::string> inhibitCalls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool serving() const { return serving_; }

  // Announces a new active profile ("power-saver" is Low Power Mode).
  void setPowerProfile(std::string profile) {
    auto* change = new std::pair<DesktopStandIn*, std::string>(this, std::move(profile));
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          auto* c = static_cast<std::pair<DesktopStandIn*, std::string>*>(data);
          c->first->profile_ = c->second;
          GVariantBuilder changed;
          g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
          g_variant_builder_add(&changed, "{sv}", "ActiveProfile",
                                g_variant_new_string(c->second.c_str()));
          g_dbus_connection_emit_signal(
              c->first->bus_, nullptr, "/net/hadess/PowerProfiles",
              "org.freedesktop.DBus.Properties", "PropertiesChanged",
              g_variant_new("(sa{sv}as)", "net.hadess.PowerProfiles", &changed, nullptr), nullptr);
          return G_SOURCE_REMOVE;
        },
        change,
        +[](gpointer data) { delete static_cast<std::pair<DesktopStandIn*, std::string>*>(data); });
  }

 private:
  static gpointer Serve(gpointer data) {
    auto* self = static_cast<DesktopStandIn*>(data);
    GMainContext* context = self->context_ = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = self->bus_ = tv::testing::connectToBus(self->address_);
    static const char kXml[] =
        "<node><interface name='org.gnome.SessionManager'>"
        "<method name='RegisterClient'><arg type='s' direction='in'/><arg type='s' "
        "direction='in'/><arg type='o' direction='out'/></method>"
        "<method name='Inhibit'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='Uninhibit'><arg type='u' direction='in'/></method>"
        "</interface>"
        "<interface name='net.hadess.PowerProfiles'>"
        "<property name='ActiveProfile' type='s' access='read'/>"
        "</interface></node>";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable kVTable = {
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<DesktopStandIn*>(data);
          const std::string name = method;
          if (name == "RegisterClient") {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(o)", "/org/gnome/SessionManager/Client1"));
          } else if (name == "Inhibit") {
            guint32 flags = 0;
            g_variant_get_child(parameters, 3, "u", &flags);
            const guint32 cookie = ++self->nextCookie_;
            if (flags & 8) {  // idle
              self->idleCookies_.push_back(cookie);
              ++self->idle_;
            }
            self->record("Inhibit " + std::to_string(flags) + " -> " + std::to_string(cookie));
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
          } else {
            guint32 cookie = 0;
            g_variant_get_child(parameters, 0, "u", &cookie);
            self->record("Uninhibit " + std::to_string(cookie));
            auto& idle = self->idleCookies_;
            if (std::erase(idle, cookie))
              --self->idle_;
            g_dbus_method_invocation_return_value(invocation, nullptr);
          }
        },
        nullptr,
        nullptr,
        {}};
    static const GDBusInterfaceVTable kPowerVTable = {
        nullptr,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
            gpointer data) -> GVariant* {
          return g_variant_new_string(static_cast<DesktopStandIn*>(data)->profile_.c_str());
        },
        nullptr,
        {}};
    bool ok =
        bus && node &&
        g_dbus_connection_register_object(bus, "/org/gnome/SessionManager", node->interfaces[0],
                                          &kVTable, self, nullptr, nullptr) > 0 &&
        g_dbus_connection_register_object(bus, "/net/hadess/PowerProfiles", node->interfaces[1],
                                          &kPowerVTable, self, nullptr, nullptr) > 0;
    for (const char* name : {"org.gnome.SessionManager", "net.hadess.PowerProfiles"}) {
      GVariant* reply =
          ok ? g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "RequestName",
                                           g_variant_new("(su)", name, 4u), nullptr,
                                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr)
             : nullptr;
      ok = reply;
      if (reply)
        g_variant_unref(reply);
    }
    {
      std::lock_guard lock(self->mutex_);
      self->serving_ = ok;
      self->started_ = true;
    }
    self->ready_.notify_all();
    while (ok)  // ends with the process
      g_main_context_iteration(context, TRUE);
    return nullptr;
  }

  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  std::string address_;
  GThread* thread_;
  GMainContext* context_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::string profile_ = "power-saver";  // its thread only
  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  bool serving_ = false;
  guint32 nextCookie_ = 0;
  std::vector<guint32> idleCookies_;
  std::atomic<int> idle_ = 0;
  std::vector<std::string> calls_;  // guarded by mutex_
};

// The labels of a window's menu bar: each menu's title, then its items', "|" for the
// separators GTK draws between sections.
std::vector<std::string> menuBarOf(GtkWidget* window) {
  std::vector<std::string> labels;
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
  GList* top = gtk_container_get_children(GTK_CONTAINER(box));
  if (top && GTK_IS_MENU_BAR(top->data)) {
    GList* menus = gtk_container_get_children(GTK_CONTAINER(top->data));
    for (GList* m = menus; m; m = m->next) {
      labels.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(m->data)));
      GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(m->data));
      GList* items = sub ? gtk_container_get_children(GTK_CONTAINER(sub)) : nullptr;
      for (GList* i = items; i; i = i->next)
        labels.push_back(GTK_IS_SEPARATOR_MENU_ITEM(i->data)
                             ? "|"
                             : "  " + std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(i->data))));
      g_list_free(items);
    }
    g_list_free(menus);
  }
  g_list_free(top);
  return labels;
}

// The main menu without File, Edit, Format and View; Help ends with the contact command.
const std::vector<std::string> kMainMenu = {"Tessavine",  "  Quit", "Window",
                                            "  Minimize", "Help",   "  Contact"};

// The desktop app in a child process, driven by `steps`; the child's exit status. When
// the app's loop ends (its last window closed), the child ends with `ended`'s status.
int runApp(const std::string& busAddress,
           const std::function<std::vector<Script::Step>(WindowApp&, DesktopStandIn&)>& steps,
           const std::function<int(DesktopStandIn&)>& ended = {}) {
  pid_t child = tv::testing::forkTied(nullptr, nullptr);
  if (child == 0) {
    // The app ends the process from deep inside the toolkit; what is left then is no leak.
    if (__lsan_disable)
      __lsan_disable();
    alarm(60);  // a hung app ends the test; a loaded machine under the sanitizers is slow
    if (!gtk_init_check(nullptr, nullptr))
      _exit(10);
    DesktopStandIn desktop(busAddress);
    if (!desktop.serving())
      _exit(12);
    platform::WebKitViewProvider::Options options;
    options.folder = platform::AppFolder::Open(std::string(TV_SOURCE_DIR) + "/webapp");
    std::ostringstream err;
    WindowApp app(std::move(options), std::string(TV_SOURCE_DIR) + "/resources/Info.json", err);
    Script script(steps(app, desktop));
    script.start();
    app.run({});
    _exit(ended ? ended(desktop) : 11);  // 11: the loop ended without the app ending the process
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

class WindowAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error = xvfb_.start();
    ASSERT_TRUE(error.empty()) << error;
    // The one private bus serves as the session bus and as the system bus.
    if (!bus_.start(tv::testing::PrivateSessionBus::kSessionAndSystemBus))
      GTEST_SKIP() << "no dbus-daemon for a private session bus";
  }

  tv::testing::XvfbServer xvfb_;
  tv::testing::PrivateSessionBus bus_;
};

// Starts `tessavine ARGS webapp` and calls `done(status)` when it ends.
void startShell(std::vector<std::string> args, std::function<void(int)>* done) {
  std::vector<std::string> argv{TV_SHELL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(std::string(TV_SOURCE_DIR) + "/webapp");
  std::vector<char*> raw;
  for (auto& a : argv)
    raw.push_back(a.data());
  raw.push_back(nullptr);
  gchar** env = g_environ_setenv(g_get_environ(), "ASAN_OPTIONS", "detect_leaks=0", TRUE);
  GPid pid;
  if (!g_spawn_async(nullptr, raw.data(), env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                     nullptr))
    _exit(30);
  g_strfreev(env);
  g_child_watch_add(
      pid,
      +[](GPid, gint status, gpointer done) {
        (*static_cast<std::function<void(int)>*>(done))(status);
      },
      done);
}

// Steps that start the shell a second time, which hands over to this process and ends
// at once, and wait for the second window scene it asks for.
std::vector<Script::Step> openSecondWindow(WindowApp& app) {
  auto* second = new std::optional<int>;
  auto* done = new std::function<void(int)>([second](int s) { *second = s; });
  return {
      [done] {
        startShell({}, done);
        return true;
      },
      [second, &app] {
        if (!*second)
          return false;
        if (**second != 0)
          _exit(40);
        return app.app().scenes().size() == 2;
      },
  };
}

// Joins runs of steps into one script.
std::vector<Script::Step> steps(std::initializer_list<std::vector<Script::Step>> runs) {
  std::vector<Script::Step> all;
  for (const auto& run : runs)
    all.insert(all.end(), run.begin(), run.end());
  return all;
}

TEST_F(WindowAppTest,
       KeepsTheScreenAwakeOutOfLowPowerModeOpensASecondSceneAndEndsAfterATimeZoneChange) {
  const std::string address = bus_.address();
  int status = runApp(address, [address](WindowApp& app, DesktopStandIn& desktop) {
    using State = platform::SceneActivationState;
    return steps(
        {{
             // The first start's window scene, on screen.
             [&app] {
               auto* scene = app.app().scene(0);
               return scene && scene->activationState != State::kUnattached &&
                      scene->activationState != State::kBackground;
             },
             // On screen in Low Power Mode (the desktop starts in power saver) the screen may
             // sleep; once the power saver is off it is kept awake: one idle inhibition.
             [&desktop] { return desktop.idleInhibitions() == 0 && lowPowerModeSeen(); },
             [&desktop] {
               desktop.setPowerProfile("balanced");
               return true;
             },
             [&desktop] { return desktop.idleInhibitions() == 1; },
         },
         openSecondWindow(app),
         {
             [&app, address] {
               if (app.windowOf(*app.app().scene(0)) == app.windowOf(*app.app().scene(1)))
                 _exit(41);
               // Each window has the main menu as its menu bar.
               if (menuBarOf(app.windowOf(*app.app().scene(1))) != kMainMenu)
                 _exit(42);
               if (!g_action_group_has_action(G_ACTION_GROUP(app.gtkApplication()), "openContact"))
                 _exit(43);
               announceTimeZone(address, "Pacific/Chatham");
               return true;
             },
             // The change while on screen ends nothing...
             [&app] {
               auto* scene = app.app().scene(0);
               auto* delegate =
                   static_cast<shell::SceneDelegate*>(app.app().find(*scene)->delegate.get());
               return delegate->timeZoneRestartPolicy().isRestartPending;
             },
             // ...until a window is hidden: its scene enters the background and the app ends.
             [&app] {
               gtk_widget_hide(app.windowOf(*app.app().scene(1)));
               return true;
             },
         }});
  });
  EXPECT_EQ(status, 0);
}

// What a window manager does when the user minimises a window (it unmaps it) or
// restores it (it maps it again); the test's X server runs none.
void setMinimised(GtkWidget* window, bool minimised) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  Display* display = gdk_x11_display_get_xdisplay(gdk_window_get_display(gdk));
  if (minimised) {
    gtk_window_iconify(GTK_WINDOW(window));  // the request a window manager acts on
    XUnmapWindow(display, gdk_x11_window_get_xid(gdk));
  } else {
    XMapWindow(display, gdk_x11_window_get_xid(gdk));
  }
  XFlush(display);
}

// A desktop keeps an idle inhibition until the app withdraws it: the screen is kept
// awake only while the window is on screen, so a minimised or closed window lets go.
TEST_F(WindowAppTest, KeepsTheScreenAwakeOnlyWhileTheWindowIsOnScreen) {
  using State = platform::SceneActivationState;
  auto onScreen = [](WindowApp& app) {
    auto* scene = app.app().scene(0);
    return scene && (scene->activationState == State::kForegroundActive ||
                     scene->activationState == State::kForegroundInactive);
  };
  // The session manager's calls from when the app has seen the power saver (it may
  // have inhibited idleness before), and the cookie its next inhibition gets.
  static std::size_t seen = 0;
  static std::size_t cookie = 0;
  int status = runApp(
      bus_.address(),
      [onScreen](WindowApp& app, DesktopStandIn& desktop) {
        return std::vector<Script::Step>{
            [&app, onScreen] { return onScreen(app); },
            // Out of the desktop's power saver, the window on screen keeps it awake.
            [&desktop] {
              if (!lowPowerModeSeen() || desktop.idleInhibitions() != 0)
                return false;
              const auto calls = desktop.inhibitCalls();
              seen = calls.size();
              cookie = 1 + std::count_if(calls.begin(), calls.end(), [](const std::string& c) {
                         return c.starts_with("Inhibit");
                       });
              desktop.setPowerProfile("balanced");
              return true;
            },
            [&desktop] { return desktop.idleInhibitions() == 1; },
            [&app] {
              setMinimised(app.windowOf(*app.app().scene(0)), true);
              return true;
            },
            [&app, &desktop] {
              return app.app().scene(0)->activationState == State::kBackground &&
                     desktop.idleInhibitions() == 0;
            },
            [&app] {
              setMinimised(app.windowOf(*app.app().scene(0)), false);
              return true;
            },
            [&app, &desktop, onScreen] { return onScreen(app) && desktop.idleInhibitions() == 1; },
            // The user closes the window: the app's last scene goes and its loop ends.
            [&app] {
              gtk_window_close(GTK_WINDOW(app.windowOf(*app.app().scene(0))));
              return true;
            },
        };
      },
      [](DesktopStandIn& desktop) {
        for (int i = 0; i < 50 && desktop.idleInhibitions() > 0; ++i)
          g_usleep(100 * 1000);
        const auto calls = desktop.inhibitCalls();
        for (std::size_t i = 0; i < calls.size(); ++i)
          std::printf("session manager%s: %s\n", i < seen ? " (before)" : "", calls[i].c_str());
        std::fflush(stdout);
        // On screen, minimised, restored, closed.
        const auto on = std::to_string(cookie);
        const auto again = std::to_string(cookie + 1);
        const std::vector<std::string> expected = {"Inhibit 8 -> " + on, "Uninhibit " + on,
                                                   "Inhibit 8 -> " + again, "Uninhibit " + again};
        return std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(seen),
                                        calls.end()) == expected
                   ? 0
                   : 50;
      });
  EXPECT_EQ(status, 0);
}

// Whether a sign-in window is on the display: the only window with a header bar.
bool signInWindowShown() {
  GList* windows = gtk_window_list_toplevels();
  bool shown = false;
  for (GList* w = windows; w; w = w->next) {
    GtkWidget* titlebar = gtk_window_get_titlebar(GTK_WINDOW(w->data));
    shown = shown || (titlebar && GTK_IS_HEADER_BAR(titlebar) &&
                      gtk_widget_get_visible(GTK_WIDGET(w->data)));
  }
  g_list_free(windows);
  return shown;
}

// The bridge of a connected scene's page.
std::shared_ptr<runtime::Bridge> bridgeOf(WindowApp& app, std::size_t index) {
  auto* scene = app.app().scene(index);
  auto* connected = scene ? app.app().find(*scene) : nullptr;
  auto window = connected && connected->delegate ? connected->delegate->window() : nullptr;
  auto controller =
      window ? std::dynamic_pointer_cast<runtime::BridgeViewController>(window->rootViewController)
             : nullptr;
  return controller ? controller->bridge() : nullptr;
}

// The app's view of a connected scene.
std::shared_ptr<platform::WebKitView> viewOf(WindowApp& app, std::size_t index) {
  auto bridge = bridgeOf(app, index);
  return bridge ? std::dynamic_pointer_cast<platform::WebKitView>(bridge->webView()) : nullptr;
}

// Whether the page of a connected scene has its bridge: its hello has been answered
// and it waits for the lines to come.
bool pageReady(WindowApp& app, std::size_t index) {
  auto view = viewOf(app, index);
  return view && !webkit_web_view_is_loading(view->engine()) && view->keptReplies() > 0;
}

// A step that runs `script` in the page of the first scene until its value, as text,
// is `expected` (each try waits for the one before to finish).
Script::Step pageGives(WindowApp& app, std::string script, std::string expected) {
  auto result = std::make_shared<std::optional<std::string>>();
  auto running = std::make_shared<bool>(false);
  return [&app, script, expected, result, running] {
    if (*running)
      return false;
    if (*result && **result == expected)
      return true;
    auto view = viewOf(app, 0);
    if (!view)
      return false;
    *running = true;
    result->reset();
    webkit_web_view_evaluate_javascript(
        view->engine(), script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* engine, GAsyncResult* done, gpointer data) {
          auto* out = static_cast<
              std::pair<std::shared_ptr<std::optional<std::string>>, std::shared_ptr<bool>>*>(data);
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(engine), done, nullptr);
          gchar* text = value ? jsc_value_to_string(value) : nullptr;
          *out->first = text ? text : "(failed)";
          *out->second = false;
          g_free(text);
          if (value)
            g_object_unref(value);
          delete out;
        },
        new std::pair<std::shared_ptr<std::optional<std::string>>, std::shared_ptr<bool>>(result,
                                                                                          running));
    return false;
  };
}

// The sign-in window's Cancel button, pressed.
bool cancelSignIn() {
  GList* windows = gtk_window_list_toplevels();
  bool pressed = false;
  for (GList* w = windows; w && !pressed; w = w->next) {
    GtkWidget* titlebar = gtk_window_get_titlebar(GTK_WINDOW(w->data));
    if (!titlebar || !GTK_IS_HEADER_BAR(titlebar) || !gtk_widget_get_visible(GTK_WIDGET(w->data)))
      continue;
    GList* children = gtk_container_get_children(GTK_CONTAINER(titlebar));
    for (GList* c = children; c && !pressed; c = c->next) {
      if (GTK_IS_BUTTON(c->data) && gtk_button_get_label(GTK_BUTTON(c->data)) &&
          std::string(gtk_button_get_label(GTK_BUTTON(c->data))) == "Cancel") {
        gtk_button_clicked(GTK_BUTTON(c->data));
        pressed = true;
      }
    }
    g_list_free(children);
  }
  g_list_free(windows);
  return pressed;
}

TEST_F(WindowAppTest, SignInOfAPageThatReloadsOrNavigatesClosesAndAnswersNoOne) {
  // The page asks for a sign-in and notes how it ended in its title; it marks itself, so
  // that the page after it is told apart.
  const std::string present =
      "void (window.old = true, document.title = 'waiting', "
      "tessavine.call('AccountWebView', 'present', "
      "{baseURL: 'https://127.0.0.1:9', page: 'login', intent: 'signin'})"
      ".then(r => { document.title = 'resolved ' + JSON.stringify(r === undefined ? null : r); },"
      " e => { document.title = 'rejected ' + e.message; }))";
  const std::string address = bus_.address();
  int status = runApp(address, [&](WindowApp& app, DesktopStandIn&) {
    // The page goes (`leave`); its sign-in window closes within 10 s, else the app ends
    // with `status`. Nothing reached the new page, whose title is its own.
    auto goes = [&app, present](const char* leave, int status) {
      auto* deadline = new gint64(0);
      return std::vector<Script::Step>{
          [&app] { return pageReady(app, 0); },
          pageGives(app, present, "undefined"),
          [] { return signInWindowShown(); },
          pageGives(app, leave, "undefined"),
          [deadline, status] {
            if (!*deadline)
              *deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
            if (!signInWindowShown())
              return true;
            if (g_get_monotonic_time() > *deadline)
              _exit(status);
            return false;
          },
          [&app] { return pageReady(app, 0); },
          pageGives(app, "String(window.old) + ' ' + document.title", "undefined Tessavine"),
      };
    };
    return steps({
        goes("void location.reload()", 50),
        goes("void (location.href = 'index.html?next')", 51),
        // The page after them signs in as usual: its own call is answered, with nothing
        // when the user cancels.
        {
            pageGives(app, present, "undefined"),
            [] { return signInWindowShown(); },
            [] { return cancelSignIn(); },
            pageGives(app, "document.title", "resolved null"),
            []() -> bool { _exit(signInWindowShown() ? 52 : 0); },
        },
    });
  });
  EXPECT_EQ(status, 0) << "50: the sign-in window stayed open after the reload, 51: after the "
                          "navigation, 52: after the cancel, 142: a step never finished";
}

TEST_F(WindowAppTest, ClosingAWindowWithASignInOpenLetsItsBridgeAndPluginsGo) {
  const std::string address = bus_.address();
  int status = runApp(address, [](WindowApp& app, DesktopStandIn&) {
    auto* bridge = new std::weak_ptr<runtime::Bridge>;
    auto* signIn = new std::weak_ptr<runtime::BridgePlugin>;
    auto* tries = new int(0);
    using State = platform::SceneActivationState;
    // A second window keeps the app running once the first one closes.
    return steps(
        {{
             // Its page's hello, which ends whatever the page before it asked for, is in.
             [&app] {
               auto* scene = app.app().scene(0);
               return scene && scene->activationState != State::kUnattached && pageReady(app, 0);
             },
         },
         openSecondWindow(app),
         {
             // The first window's page asks for a sign-in, which stays open.
             [&app, bridge, signIn] {
               auto first = bridgeOf(app, 0);
               *bridge = first;
               *signIn = first->plugin("AccountWebView");
               first->receive(
                   R"({"id":"1","plugin":"AccountWebView","method":"present","options":)"
                   R"({"baseURL":"https://127.0.0.1:9","page":"login","intent":"signin"}})");
               return true;
             },
             [] { return signInWindowShown(); },
             // The first window is closed. Its close event is given to it directly: GTK's
             // event routing holds it back while the modal sign-in is up.
             [&app] {
               GdkEvent* event = gdk_event_new(GDK_DELETE);
               GtkWidget* window = app.windowOf(*app.app().scene(0));
               event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
               gboolean handled = FALSE;
               g_signal_emit_by_name(window, "delete-event", event, &handled);
               gdk_event_free(event);
               return true;
             },
             // Its bridge and plug-ins go with the window, and the sign-in nobody can answer
             // any more is ended.
             [bridge, signIn, tries] {
               if (bridge->expired() && signIn->expired() && !signInWindowShown())
                 _exit(0);
               if (++*tries == 40)
                 _exit(50 + (bridge->expired() ? 0 : 1) + (signIn->expired() ? 0 : 2) +
                       (signInWindowShown() ? 4 : 0));
               return false;
             },
         }});
  });
  EXPECT_EQ(status, 0) << "50 + 1: the bridge is alive, + 2: the sign-in plug-in, + 4: its window";
}

TEST(ApplicationIdTest, KeepsEveryApplicationIdAndEscapesAnyOtherIdentifierIntoItsOwn) {
  const std::string longest(253, 'a');  // "a." and this: 255 bytes, GLib's limit
  struct Case {
    std::optional<std::string> identifier;
    std::string id;  // empty: only checked to be valid and unlike the others
  } cases[] = {
      // Ids GLib accepts stay as they are: running apps and their desktop entries keep them.
      {"app.tessavine.shell", "app.tessavine.shell"},
      {"org.Example.My_App-2", "org.Example.My_App-2"},
      {"a." + longest, "a." + longest},
      // Any other identifier, escaped.
      {"myapp", "_.myapp"},
      {"com.9tools.app", "com._39tools.app"},
      {std::nullopt, "_.tessavine"},  // the app without one, as "tessavine" (its data folder)
      {"", "_.__"},
      {".myapp", "__.myapp"},
      {"myapp.", "myapp.__"},
      {"a..b", "a.__.b"},
      {"my_app", "_.my_5fapp"},
      {"my app", "_.my_20app"},
      {"my/app", "_.my_2fapp"},
      {"café.app", "caf_c3_a9.app"},
      {"com.9", "com._39"},
      {std::string("app.tessavine.shell\0x", 21), "app.tessavine.shell_00x"},
      // Too long for GLib: its start, then the SHA-256 of all of it.
      {"a.a" + longest, ""},
      {"a.b" + longest, ""},
      {std::string(4096, 'x'), ""},
      {std::string(4096, '.'), ""},
  };
  std::set<std::string> ids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier.value_or("(absent)"));
    const std::string id = applicationIdFor(c.identifier);
    if (!c.id.empty()) {
      EXPECT_EQ(id, c.id);
    }
    EXPECT_TRUE(g_application_id_is_valid(id.c_str())) << id;
    EXPECT_LE(id.size(), 255u);
    EXPECT_EQ(id.find('\0'), std::string::npos);
    EXPECT_EQ(applicationIdFor(c.identifier), id);
    EXPECT_TRUE(ids.insert(id).second) << id << " is another identifier's too";
  }
  EXPECT_EQ(applicationIdFor("tessavine"), applicationIdFor(std::nullopt));
}

}  // namespace
}  // namespace tv::host
