// The app on the desktop: a GtkApplication whose id is made from the bundle identifier
// (applicationIdFor), driving the app's life cycle (application delegate, scene
// delegates, main view controllers) on the Linux device. Each window is a window scene: focused =
// foreground active, shown but unfocused = foreground inactive, minimised or hidden = background;
// closing a window disconnects its scene. A second start of the app (same id, same session bus)
// that shows the same folder or address opens a window scene in the first process; one that names
// another is refused, with status 1 and a message on its stderr. `--action contact` (the desktop
// entry's action) is the "contact" quick action: at the cold start through the first scene's
// connection options, later as a quick action on the newest scene.
//
// The idle timer is GTK's idle inhibition while a window is on screen; the main menu is
// a menu bar on every window built from the application delegate's menu; a change of
// the system time zone (the /etc/localtime link or the time-date service on the system
// bus) reaches the scenes as the time-zone notification.
//
// Main thread only; GTK must be initialised. Owns the device and everything on it.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/application/application_main.h"
#include "platform/linux_device/linux_device.h"
#include "platform/web_view/webkit/web_view_webkit.h"
#include "shell/app_delegate.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;

namespace tv::host {

// The application id of the app with `bundleIdentifier` (absent: "tessavine", whose
// data folder such an app has). An identifier GLib accepts as an application id is
// the id itself, so running apps and their desktop entries keep theirs. Any other is
// escaped into one, so that every app is one app on the session bus: in each
// dot-separated element a byte other than an ASCII letter, digit or '-', and a digit
// that starts the element, becomes '_' and its two lower-case hex digits; an empty
// element becomes "__"; an identifier of one element gets the element "_" before it;
// one that is then longer than GLib's 255 bytes keeps its first part and ends in the
// element "__" followed by the SHA-256 of the whole identifier. Two identifiers share
// an id only when one of them is already such an escaped form.
//   "myapp" -> "_.myapp"   "com.9tools.app" -> "com._39tools.app"   "a b.c" -> "a_20b.c"
std::string applicationIdFor(const std::optional<std::string>& bundleIdentifier);

class WindowApp {
 public:
  // `infoFile`: the app's information dictionary (and its string tables beside it).
  WindowApp(platform::WebKitViewProvider::Options options,
            const std::string& infoFile,
            std::ostream& err);
  ~WindowApp();

  // Runs until the last window closes (or the app ends the process); `action`, when
  // not empty, is the quick action this start asks for. Returns the exit status.
  int run(const std::string& action);

  platform::ApplicationMain& app() { return *app_; }
  GtkApplication* gtkApplication() const { return gtk_; }
  // The window of a connected scene; nullptr when it has none.
  GtkWidget* windowOf(const platform::Scene& scene) const;

 private:
  struct Signals;

  std::shared_ptr<platform::WebKitView> viewOf(const platform::Scene& scene) const;
  void startup();
  std::string refusalOf(const std::string& app) const;
  void commandLine(const std::string& action);
  void connectWindowScene(platform::SceneConnectionOptions options);
  void followWindow(platform::Scene& scene, GtkWidget* window);
  void updateState(GtkWidget* window);
  void closeWindow(GtkWidget* window);
  void setIdleInhibited(bool inhibited);
  void watchTimeZone();
  void timeZoneMayHaveChanged();
  void performMenuAction(const std::string& action);

  platform::LinuxDevice device_;
  std::ostream& err_;
  // The folder or address this process shows.
  std::string appAddress_;
  shell::AppDelegate delegate_;
  std::unique_ptr<platform::ApplicationMain> app_;
  GtkApplication* gtk_ = nullptr;
  std::unique_ptr<Signals> signals_;
  unsigned inhibitCookie_ = 0;
  std::string timeZone_;
};

}  // namespace tv::host
