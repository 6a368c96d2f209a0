/*
 * Runs the shell's windowed mode on GTK, with one GtkApplication per bundle identifier. Each
 * start's command line either opens a window scene showing the web app or sends a quick action to
 * the newest scene. Construction installs the dictionary, the string tables, the web view
 * providers and the platform application; startup() launches the application, turns its main menu
 * into GTK actions and starts watching the time zone. Signals maps each GTK window to its scene,
 * and the window's map, focus, state and close signals drive that scene's activation state and
 * disconnection. Destruction releases the scenes before the GTK and D-Bus objects.
 */
#include "host/window_app.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <fstream>
#include <map>
#include <vector>

#include "host/info_dictionary.h"
#include "host/string_tables.h"
#include "platform/application/application.h"
#include "platform/bundle/bundle.h"
#include "platform/core/notification_center.h"
#include "platform/core/text.h"
#include "platform/data_folders/data_folders.h"
#include "platform/remote_notifications/remote_notifications.h"
#include "platform/web_view/webkit/web_authentication_window.h"
#include "runtime/bridge_view_controller.h"

namespace tv::host {
namespace {

// Both read as a link by systemTimeZone and watched for changes by watchTimeZone.
constexpr char kLocaltime[] = "/etc/localtime";

// The system's time zone as the files say it: the /etc/localtime link's target, or
// /etc/timezone's first line.
std::string systemTimeZone() {
  char target[PATH_MAX];
  // readlink writes no terminating NUL, so the length n builds the string. On failure the zone
  // comes from /etc/timezone, and it is empty when neither file can be read.
  ssize_t n = readlink(kLocaltime, target, sizeof target - 1);
  if (n > 0)
    return std::string(target, static_cast<std::size_t>(n));
  std::ifstream in("/etc/timezone");
  std::string zone;
  std::getline(in, zone);
  return zone;
}

// What a start shows, spelled alike by every start: the folder's canonical path, or
// the URL with its scheme's defaults made explicit.
std::string addressOf(const platform::WebKitViewProvider::Options& options) {
  if (options.folder)
    return options.folder->root().string();
  GUri* uri = g_uri_parse(options.url.c_str(), G_URI_FLAGS_SCHEME_NORMALIZE, nullptr);
  if (!uri)
    return options.url;
  gchar* text = g_uri_to_string(uri);
  std::string address = text;
  g_free(text);
  g_uri_unref(uri);
  return address;
}

}  // namespace

// Turns the bundle identifier, or the shared folder name when there is none, into a GApplication
// id. A valid id is used as it is; otherwise each character that cannot stand is written as '_'
// and two lowercase hex digits, and empty elements are filled with "__".
std::string applicationIdFor(const std::optional<std::string>& bundleIdentifier) {
  const std::string id = bundleIdentifier.value_or(platform::kSharedFolderName);
  // GLib reads up to a NUL: text with one is not the id GLib would accept.
  if (id.find('\0') == std::string::npos && g_application_id_is_valid(id.c_str()))
    return id;
  constexpr char kHex[] = "0123456789abcdef";
  // An id needs at least two elements, so "_." goes in front of a dotless one: "my app" becomes
  // "_.my_20app".
  std::string escaped = id.find('.') == std::string::npos ? "_." : "";
  bool elementStart = true;
  for (char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '.') {
      // An empty element, made by a leading dot or two dots in a row, gets "__": "a..b" becomes
      // "a.__.b". A trailing dot is handled the same way after the loop.
      if (elementStart)
        escaped += "__";
      escaped += '.';
      elementStart = true;
      continue;
    }
    // A digit cannot begin an element, so there it is escaped: "com.1x" becomes "com._31x". '_'
    // itself is escaped as "_5f", so a literal underscore never looks like an escape.
    if (g_ascii_isalpha(c) || c == '-' || (g_ascii_isdigit(c) && !elementStart))
      escaped += c;
    else
      escaped += {'_', kHex[byte >> 4], kHex[byte & 0xf]};
    elementStart = false;
  }
  if (elementStart)
    escaped += "__";
  // GLib caps ids at 255 characters. A longer result keeps its head and ends in ".__" and the id's
  // SHA-256 hex, 67 characters in all, so the head is cut to 188.
  constexpr std::size_t kMaxLength = 255;
  if (escaped.size() <= kMaxLength)
    return escaped;
  gchar* digest =
      g_compute_checksum_for_string(G_CHECKSUM_SHA256, id.data(), static_cast<gssize>(id.size()));
  const std::string tail = std::string(".__") + digest;
  g_free(digest);
  escaped.resize(kMaxLength - tail.size());
  // A cut just after a dot would leave an empty element.
  while (escaped.back() == '.')
    escaped.pop_back();
  return escaped + tail;
}

// The GTK and D-Bus handles that the destructor releases; a timedate of 0 means no subscription.
// The action names are those the menu model uses.
struct WindowApp::Signals {
  std::map<GtkWidget*, platform::Scene*> scenes;
  GMenu* menu = nullptr;
  GFileMonitor* localtime = nullptr;
  GDBusConnection* systemBus = nullptr;
  guint timedate = 0;
  std::vector<std::string> actions;
};

WindowApp::WindowApp(platform::WebKitViewProvider::Options options,
                     const std::string& infoFile,
                     std::ostream& err)
    : err_(err), appAddress_(addressOf(options)), signals_(std::make_unique<Signals>()) {
  // Made first so that it goes last: stand-ins that keep windows (a sign-in session's
  // anchor) let their plug-ins stop observing while the device is torn down.
  device_.get<platform::NotificationCenter>();
  // Without a file, the bundle keeps what it already holds. With one, an unreadable dictionary or
  // table is only reported on err; the window still starts.
  if (!infoFile.empty()) {
    loadInfoDictionary(infoFile, err_);
    loadStringTables(infoFile, err_);
  }
  // Kept as a reference so that the authentication sessions can be built on the same WebKit
  // provider.
  auto& provider = device_.set<platform::WebViewProvider>(
      std::make_unique<platform::WebKitViewProvider>(std::move(options)));
  // Sign-in pages open in a window of our own over the app's window.
  device_.set<platform::WebAuthenticationSessions>(
      std::make_unique<platform::WebKitAuthenticationSessions>(
          static_cast<platform::WebKitViewProvider&>(provider)));
  app_ = std::make_unique<platform::ApplicationMain>(delegate_);
  // The system's answers about remote notifications go to the application delegate.
  platform::RemoteNotifications::shared().setDelegate(&delegate_);

  // One process per app where a session bus lets the starts find each other.
  auto id = platform::Bundle::main().bundleIdentifier();
  // Without a session bus the app is made non-unique, so each start runs in its own process. With
  // one, this probe connection is dropped and GApplication makes its own.
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (!session)
    flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  else
    g_object_unref(session);
  gtk_ = gtk_application_new(applicationIdFor(id).c_str(), flags);
  g_signal_connect(gtk_, "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<WindowApp*>(self)->startup();
                   }),
                   this);
  // Each start's command line is the one run() makes: "--app" and what it shows, then
  // "--action" and its quick action when it asks for one.
  g_signal_connect(
      gtk_, "command-line",
      G_CALLBACK(+[](GApplication*, GApplicationCommandLine* line, gpointer data) -> int {
        // The primary process handles its own start and every later one. The arguments come in
        // name/value pairs from run(), such as [tessavine, --app, ADDR, --action, NAME]; any name
        // other than --action sets the app.
        auto* self = static_cast<WindowApp*>(data);
        gint argc = 0;
        gchar** argv = g_application_command_line_get_arguments(line, &argc);
        std::string action;
        std::string app;
        for (int i = 1; i + 1 < argc; i += 2) {
          const std::string name = argv[i];
          (name == "--action" ? action : app) = argv[i + 1];
        }
        g_strfreev(argv);
        // A start for another address is refused with exit status 1, and the message goes to that
        // start's error stream. This process's windows stay as they are.
        if (app != self->appAddress_) {
          g_application_command_line_printerr(line, "%s\n", self->refusalOf(app).c_str());
          return 1;
        }
        self->commandLine(action);
        return 0;
      }),
      this);
}

WindowApp::~WindowApp() {
  // The idle hook captures this, so it is cleared first. The remote-notification delegate is
  // cleared only while it is still this object's.
  platform::Application::shared().setIdleTimerHook(nullptr);
  if (auto& remote = platform::RemoteNotifications::shared(); remote.delegate() == &delegate_)
    remote.setDelegate(nullptr);
  // Scenes (and their windows) go while GTK and the device are still there.
  app_.reset();
  if (signals_->timedate)
    g_dbus_connection_signal_unsubscribe(signals_->systemBus, signals_->timedate);
  if (signals_->systemBus)
    g_object_unref(signals_->systemBus);
  if (signals_->localtime)
    g_object_unref(signals_->localtime);
  if (signals_->menu)
    g_object_unref(signals_->menu);
  g_object_unref(gtk_);
}

int WindowApp::run(const std::string& action) {
  // The same name/value pairs that the command-line handler reads back; argc leaves out the
  // trailing nullptr.
  std::vector<char*> argv{const_cast<char*>("tessavine"), const_cast<char*>("--app"),
                          appAddress_.data()};
  if (!action.empty()) {
    argv.push_back(const_cast<char*>("--action"));
    argv.push_back(const_cast<char*>(action.c_str()));
  }
  argv.push_back(nullptr);
  return g_application_run(G_APPLICATION(gtk_), static_cast<int>(argv.size() - 1), argv.data());
}

namespace {

// Converts a platform menu into a GMenu, depth first, that the caller owns. Each command becomes
// an "app." item, and its action name is collected in order, repeats included. Inline submenus
// become sections, untitled when the title is empty; the others become submenus.
GMenu* toModel(const platform::Menu& menu, std::vector<std::string>& actions) {
  GMenu* model = g_menu_new();
  for (const auto& child : menu.children) {
    if (const auto* command = std::get_if<platform::Command>(&child.item)) {
      g_menu_append(model, command->title.c_str(), ("app." + command->action).c_str());
      actions.push_back(command->action);
      continue;
    }
    const auto& sub = std::get<platform::Menu>(child.item);
    GMenu* submodel = toModel(sub, actions);
    if (sub.options & platform::Menu::kDisplayInline)
      g_menu_append_section(model, sub.title.empty() ? nullptr : sub.title.c_str(),
                            G_MENU_MODEL(submodel));
    else
      g_menu_append_submenu(model, sub.title.c_str(), G_MENU_MODEL(submodel));
    // The parent menu holds its own reference to the submodel, so this one can go.
    g_object_unref(submodel);
  }
  return model;
}

}  // namespace

void WindowApp::startup() {
  app_->launch();
  // Lets the platform inhibit the session's idle through GTK; the destructor removes the hook
  // again.
  platform::Application::shared().setIdleTimerHook(
      [this](bool inhibit) { setIdleInhibited(inhibit); });
  watchTimeZone();

  signals_->menu = toModel(app_->buildMenu(platform::MenuSystem::kMain).root(), signals_->actions);
  for (const auto& name : signals_->actions) {
    // A repeated name is served by the action added first. A name GLib rejects gets no action, so
    // its menu item has nothing to activate.
    if (g_action_map_lookup_action(G_ACTION_MAP(gtk_), name.c_str()) ||
        !g_action_name_is_valid(name.c_str()))
      continue;
    GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
    g_signal_connect(
        action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer self) {
          static_cast<WindowApp*>(self)->performMenuAction(g_action_get_name(G_ACTION(a)));
        }),
        this);
    g_action_map_add_action(G_ACTION_MAP(gtk_), G_ACTION(action));
    g_object_unref(action);
  }
}

// A second start of this app (same bundle identifier, same session) that names another
// folder or address is not this app: its window would show what this process shows.
std::string WindowApp::refusalOf(const std::string& app) const {
  std::string id =
      platform::Bundle::main().bundleIdentifier().value_or(platform::kSharedFolderName);
  // Every text the user gave is bounded before it goes into the message.
  auto shown = platform::BoundedForLog(app);
  return "tessavine: " + platform::BoundedForLog(id) + " is already running, showing " +
         platform::BoundedForLog(appAddress_) +
         "; a start for another app would only open another window of it.\n"
         "To run " +
         shown +
         " alongside, give it an information dictionary of its own with another bundle "
         "identifier (CFBundleIdentifier): tessavine --info FILE " +
         shown;
}

void WindowApp::commandLine(const std::string& action) {
  // The action's name fills both fields of the shortcut item.
  std::optional<platform::ShortcutItem> item;
  if (!action.empty())
    item = platform::ShortcutItem{action, action};
  // The first start, or any start without a quick action, opens a new window scene that carries
  // the action if there is one. A quick action with windows already open goes to the newest scene,
  // whose window is raised.
  if (app_->scenes().empty() || !item) {
    platform::SceneConnectionOptions options;
    options.shortcutItem = item;
    connectWindowScene(std::move(options));
    return;
  }
  // The newest scene is at index scenes().size() - 1; the check above ensures there is at least
  // one.
  auto* newest = app_->scene(app_->scenes().size() - 1);
  app_->performQuickAction(*newest, *item);
  if (GtkWidget* window = windowOf(*newest))
    gtk_window_present(GTK_WINDOW(window));
}

// The web view of a connected scene's main view controller; nullptr when it has none.
std::shared_ptr<platform::WebKitView> WindowApp::viewOf(const platform::Scene& scene) const {
  const auto* connected = app_->find(scene);
  auto window = connected && connected->delegate ? connected->delegate->window() : nullptr;
  auto controller =
      window ? std::dynamic_pointer_cast<runtime::BridgeViewController>(window->rootViewController)
             : nullptr;
  return controller ? std::dynamic_pointer_cast<platform::WebKitView>(controller->webView())
                    : nullptr;
}

// nullptr when viewOf finds no web view for the scene.
GtkWidget* WindowApp::windowOf(const platform::Scene& scene) const {
  auto view = viewOf(scene);
  return view ? view->gtkWindow() : nullptr;
}

void WindowApp::connectWindowScene(platform::SceneConnectionOptions options) {
  // The same chain as viewOf. A scene whose root controller has no WebKit view is disconnected
  // again, and no window opens.
  auto& scene = app_->connectScene(std::move(options));
  const auto* connected = app_->find(scene);
  auto window = connected && connected->delegate ? connected->delegate->window() : nullptr;
  auto controller =
      window ? std::dynamic_pointer_cast<runtime::BridgeViewController>(window->rootViewController)
             : nullptr;
  auto view =
      controller ? std::dynamic_pointer_cast<platform::WebKitView>(controller->webView()) : nullptr;
  if (!view) {
    app_->disconnectScene(scene);
    return;
  }
  view->showInWindow("Tessavine", 960, 720);
  GtkWidget* gtkWindow = view->gtkWindow();
  gtk_application_add_window(gtk_, GTK_WINDOW(gtkWindow));

  // The menu bar above the web view.
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(gtkWindow));
  // The web view's child moves into a vertical box under a menu bar. The extra reference keeps it
  // alive between removal and repacking and is dropped once the box holds it.
  g_object_ref(content);
  gtk_container_remove(GTK_CONTAINER(gtkWindow), content);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* menuBar = gtk_menu_bar_new_from_model(G_MENU_MODEL(signals_->menu));
  // The window's background is the app's (black); the menu bar keeps the theme's, which
  // its labels are drawn for.
  GtkCssProvider* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, "menubar { background-color: @theme_bg_color; }", -1,
                                  nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(menuBar), GTK_STYLE_PROVIDER(style),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(style);
  gtk_box_pack_start(GTK_BOX(box), menuBar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), content, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(gtkWindow), box);
  g_object_unref(content);
  gtk_widget_show_all(gtkWindow);

  // show_all has already mapped the window before followWindow connects its signals, so
  // updateState is called once by hand after loading.
  followWindow(scene, gtkWindow);
  view->loadApp();
  updateState(gtkWindow);
}

void WindowApp::followWindow(platform::Scene& scene, GtkWidget* window) {
  // Map, unmap, focus and window-state changes all recompute the state from scratch through
  // updateState.
  signals_->scenes[window] = &scene;
  auto update = +[](GtkWidget* w, gpointer self) { static_cast<WindowApp*>(self)->updateState(w); };
  g_signal_connect_after(window, "map", G_CALLBACK(update), this);
  g_signal_connect_after(window, "unmap", G_CALLBACK(update), this);
  g_signal_connect(window, "notify::is-active",
                   G_CALLBACK(+[](GtkWidget* w, GParamSpec*, gpointer self) {
                     static_cast<WindowApp*>(self)->updateState(w);
                   }),
                   this);
  g_signal_connect_after(window, "window-state-event",
                         G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                           static_cast<WindowApp*>(self)->updateState(w);
                           return FALSE;
                         }),
                         this);
  g_signal_connect(window, "delete-event",
                   G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<WindowApp*>(self)->closeWindow(w);
                     // TRUE stops GTK's default destroy; the window goes only when closeWindow
                     // disconnects its scene.
                     return TRUE;
                   }),
                   this);
}

// An unmapped or iconified window is background. A shown one is foreground-active while it has
// focus and foreground-inactive otherwise. A window missing from the map, such as one already
// closed, is ignored.
void WindowApp::updateState(GtkWidget* window) {
  auto it = signals_->scenes.find(window);
  if (it == signals_->scenes.end())
    return;
  using S = platform::SceneActivationState;
  GdkWindow* gdk = gtk_widget_get_window(window);
  const bool iconified = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
  S state = S::kBackground;
  if (gtk_widget_get_mapped(window) && !iconified)
    state =
        gtk_window_is_active(GTK_WINDOW(window)) ? S::kForegroundActive : S::kForegroundInactive;
  app_->setActivationState(*it->second, state);
}

void WindowApp::closeWindow(GtkWidget* window) {
  auto it = signals_->scenes.find(window);
  if (it == signals_->scenes.end())
    return;
  platform::Scene* scene = it->second;
  signals_->scenes.erase(it);
  // Erasing the entry and dropping this object's handlers first keeps the window's teardown
  // signals from reaching a scene that is being removed.
  g_signal_handlers_disconnect_by_data(window, this);
  // The scene's delegate owns the window: disconnecting destroys it.
  app_->disconnectScene(*scene);
}

void WindowApp::setIdleInhibited(bool inhibited) {
  // The cookie is 0 when there is no inhibit, so repeated calls with the same value do nothing.
  // The inhibit is tied to whichever window is active when it is taken.
  if (inhibited && !inhibitCookie_) {
    inhibitCookie_ =
        gtk_application_inhibit(gtk_, gtk_application_get_active_window(gtk_),
                                GTK_APPLICATION_INHIBIT_IDLE, "Showing the web application");
  } else if (!inhibited && inhibitCookie_) {
    gtk_application_uninhibit(gtk_, inhibitCookie_);
    inhibitCookie_ = 0;
  }
}

void WindowApp::watchTimeZone() {
  timeZone_ = systemTimeZone();
  GFile* file = g_file_new_for_path(kLocaltime);
  // When the monitor cannot be made, only the D-Bus route is left.
  signals_->localtime = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(file);
  if (signals_->localtime)
    g_signal_connect(
        signals_->localtime, "changed",
        G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
          static_cast<WindowApp*>(self)->timeZoneMayHaveChanged();
        }),
        this);
  // The time-date service announces a new zone before or without a file event.
  signals_->systemBus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  // Without a system bus, only the file monitor watches the zone.
  if (!signals_->systemBus)
    return;
  signals_->timedate = g_dbus_connection_signal_subscribe(
      signals_->systemBus, "org.freedesktop.timedate1", "org.freedesktop.DBus.Properties",
      "PropertiesChanged", "/org/freedesktop/timedate1", "org.freedesktop.timedate1",
      G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
          GVariant* parameters, gpointer self) {
        auto* app = static_cast<WindowApp*>(self);
        // PropertiesChanged carries the interface, the changed properties and the invalidated
        // names; a signal of any other shape is ignored.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)")))
          return;
        GVariant* changed = g_variant_get_child_value(parameters, 1);
        const gchar* zone = nullptr;
        // "&s" borrows the string from changed, so zone is used before changed is released.
        const bool named = g_variant_lookup(changed, "Timezone", "&s", &zone);
        if (named && zone && app->timeZone_ != zone) {
          app->timeZone_ = zone;
          // tzset makes the C library reread the zone before the app is told, so local times
          // computed afterwards use the new zone.
          tzset();
          app->app_->systemTimeZoneDidChange();
        }
        g_variant_unref(changed);
        // A change that does not carry the zone's name, such as one that only invalidates it,
        // falls back to rereading the files.
        if (!named)
          app->timeZoneMayHaveChanged();
      },
      this, nullptr);
}

void WindowApp::timeZoneMayHaveChanged() {
  // Compared with the last zone seen, so repeated file events announce a given change to the app
  // only once.
  auto zone = systemTimeZone();
  if (zone == timeZone_)
    return;
  timeZone_ = zone;
  tzset();
  app_->systemTimeZoneDidChange();
}

void WindowApp::performMenuAction(const std::string& action) {
  // The app gets the action first. Only an unhandled terminate or minimize falls back to GTK,
  // which quits the application or iconifies the active window; any other unhandled name is
  // dropped.
  if (app_->sendAction(action))
    return;
  if (action == "terminate") {
    g_application_quit(G_APPLICATION(gtk_));
  } else if (action == "minimize") {
    if (GtkWindow* active = gtk_application_get_active_window(gtk_))
      gtk_window_iconify(active);
  }
}

}  // namespace tv::host
