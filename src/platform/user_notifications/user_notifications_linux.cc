/*
 * Shows notifications on the desktop through the session bus's notification service and turns its
 * signals back into responses. All work is posted to the main queue, where desktop() connects to
 * the bus once and subscribes to ActionInvoked and NotificationClosed. Desktop keeps each shown
 * notification by the service's identifier until a signal answers or closes it. Settings and
 * authorisation both come from one GetServerInformation call, where any reply means present.
 * Posted tasks and bus callbacks reach the state only through weak pointers, so work arriving
 * after the centre is gone finds nothing.
 */
#include <gio/gio.h>

#include <map>
#include <memory>

#include "platform/user_notifications/user_notifications.h"

namespace tv::platform {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// The notification service's key for a click on the notification itself.
constexpr char kDefaultActionKey[] = "default";
// NotificationClosed's reason when the user dismissed the notification.
constexpr guint32 kClosedByUser = 2;
// Timeout in milliseconds for each bus call, both the presence check and Notify.
constexpr int kCallTimeoutMs = 5000;

// The main thread's view of the bus: the connection, the signal subscriptions and the
// notifications on screen by the service's identifier. Callbacks hold it weakly, so a
// reply that arrives after the centre is gone finds nothing.
struct Desktop {
  UserNotificationCenter* centre = nullptr;  // not owned; outlives this state
  GDBusConnection* bus = nullptr;
  guint actionSubscription = 0;
  guint closedSubscription = 0;
  // Filled when a Notify reply gives the identifier; an entry leaves on the first response or
  // close for it.
  std::map<guint32, UserNotification> shown;

  // With no bus there were no subscriptions, so nothing is unsubscribed or unreferenced.
  ~Desktop() {
    if (!bus)
      return;
    g_dbus_connection_signal_unsubscribe(bus, actionSubscription);
    g_dbus_connection_signal_unsubscribe(bus, closedSubscription);
    g_object_unref(bus);
  }

  void respond(guint32 id, std::string action) {
    auto it = shown.find(id);
    if (it == shown.end())
      return;
    // The entry is moved into the response and erased before the delegate runs, so a second signal
    // for the same identifier finds nothing and each notification gives at most one response.
    NotificationResponse response{std::move(it->second), std::move(action), std::nullopt};
    shown.erase(it);
    if (auto handler = centre->delegate())
      handler->didReceive(response);
  }
};

using WeakDesktop = std::weak_ptr<Desktop>;

class LinuxUserNotificationCenter final : public UserNotificationCenter {
 public:
  explicit LinuxUserNotificationCenter(Device& device) : device_(device) {}
  ~LinuxUserNotificationCenter() override = default;

  void getNotificationSettings(SettingsCompletion completion) override {
    whetherServiceIsPresent([completion = std::move(completion)](bool present) {
      completion(NotificationSettings{present ? kNotificationAuthorizationStatusAuthorized
                                              : kNotificationAuthorizationStatusDenied});
    });
  }

  // The desktop asks nobody: its notification service is the permission.
  void requestAuthorization(AuthorizationOptions, AuthorizationCompletion completion) override {
    whetherServiceIsPresent(
        [completion = std::move(completion)](bool present) { completion(present, std::nullopt); });
  }

  void add(NotificationRequest request, AddCompletion completion) override {
    // The weak alive_ token, not this, decides whether the task runs: once the centre is destroyed
    // the lock fails and the request and its completion are dropped uncalled.
    device_.mainQueue().postTask([this, alive = std::weak_ptr<bool>(alive_),
                                  request = std::move(request),
                                  completion = std::move(completion)]() mutable {
      if (alive.lock())
        show(std::move(request), std::move(completion));
    });
  }

 private:
  using Presence = std::function<void(bool present)>;

  // The state, connected on first use. Main thread.
  std::shared_ptr<Desktop> desktop() {
    // Once made, desktop_ is kept even when the bus could not be reached, so the connection is not
    // retried; callers check bus instead.
    if (desktop_)
      return desktop_;
    desktop_ = std::make_shared<Desktop>();
    desktop_->centre = this;
    GError* error = nullptr;
    desktop_->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!desktop_->bus) {
      // g_bus_get_sync sets error whenever it returns null, so freeing it here is needed to avoid
      // leaking it.
      g_error_free(error);
      return desktop_;
    }
    // Held by the subscriptions and freed with them.
    auto subscribe = [&](const char* member, GDBusSignalCallback callback) {
      return g_dbus_connection_signal_subscribe(
          desktop_->bus, kService, kInterface, member, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          callback, new WeakDesktop(desktop_),
          [](gpointer data) { delete static_cast<WeakDesktop*>(data); });
    };
    desktop_->actionSubscription =
        subscribe("ActionInvoked", [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar*, GVariant* parameters, gpointer data) {
          auto state = static_cast<WeakDesktop*>(data)->lock();
          // A signal of any other shape is ignored; the type check keeps the g_variant_get below
          // matched to the parameters.
          if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)")))
            return;
          guint32 id = 0;
          const gchar* key = nullptr;
          g_variant_get(parameters, "(u&s)", &id, &key);
          // The service's default key becomes the default action identifier and any other key
          // passes through unchanged, so a click on the notification gives
          // kNotificationDefaultActionIdentifier and a button with identifier reply gives reply.
          state->respond(id, std::string(key) == kDefaultActionKey
                                 ? kNotificationDefaultActionIdentifier
                                 : key);
        });
    desktop_->closedSubscription = subscribe(
        "NotificationClosed", [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant* parameters, gpointer data) {
          auto state = static_cast<WeakDesktop*>(data)->lock();
          if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)")))
            return;
          guint32 id = 0, reason = 0;
          g_variant_get(parameters, "(uu)", &id, &reason);
          // Only a close by the user becomes a dismiss response; any other reason just forgets the
          // notification without telling the delegate.
          if (reason == kClosedByUser)
            state->respond(id, kNotificationDismissActionIdentifier);
          else
            state->shown.erase(id);
        });
    return desktop_;
  }

  // Learns on the main thread whether a notification service answers on the session
  // bus (one that the bus would start on demand counts).
  void whetherServiceIsPresent(Presence presence) {
    device_.mainQueue().postTask(
        [this, alive = std::weak_ptr<bool>(alive_), presence = std::move(presence)]() mutable {
          if (!alive.lock())
            return;
          auto state = desktop();
          // With no bus the answer is given at once, still on the main thread, as not present.
          if (!state->bus)
            return presence(false);
          g_dbus_connection_call(
              state->bus, kService, kPath, kInterface, "GetServerInformation", nullptr,
              G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
              [](GObject* source, GAsyncResult* result, gpointer data) {
                // The heap Presence is taken back into a unique_ptr first, so it is freed on both
                // the reply and the error path.
                std::unique_ptr<Presence> presence(static_cast<Presence*>(data));
                GError* error = nullptr;
                GVariant* reply =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (reply)
                  g_variant_unref(reply);
                else
                  g_error_free(error);
                (*presence)(reply != nullptr);
              },
              new Presence(std::move(presence)));
        });
  }

  void show(NotificationRequest request, AddCompletion completion) {
    auto finish = [&completion](std::optional<Error> error) {
      if (completion)
        completion(std::move(error));
    };
    UserNotification notification{std::move(request), Date{device_.now()}};
    auto handler = delegate();
    NotificationPresentationOptions options = handler ? handler->willPresent(notification) : 0;
    // Only banner, list or alert put anything on screen: options 3 (badge and sound), or 0 with no
    // delegate, complete here with no error and nothing shown, while 16 (banner) goes on.
    if (!(options &
          (kPresentationOptionBanner | kPresentationOptionList | kPresentationOptionAlert)))
      return finish(std::nullopt);
    auto state = desktop();
    if (!state->bus)
      return finish(Error{"UNErrorDomain", 1, "No session bus to show notifications on"});

    const NotificationContent& content = notification.request.content;
    // Subtitle and body share the service's single body text: either alone is used as is, and both
    // are joined by a newline, so subtitle A and body B give A, a newline, then B.
    std::string body = content.subtitle.empty() ? content.body
                       : content.body.empty()   ? content.subtitle
                                                : content.subtitle + "\n" + content.body;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Actions go as flat key and label pairs; the default key comes first so a click on the
    // notification itself arrives as ActionInvoked with that key.
    g_variant_builder_add(&actions, "s", kDefaultActionKey);
    g_variant_builder_add(&actions, "s", "Open");
    for (const auto& action : content.actions) {
      g_variant_builder_add(&actions, "s", action.identifier.c_str());
      g_variant_builder_add(&actions, "s", action.title.c_str());
    }
    // The arguments in order are the application name, replaces id 0 for a new notification, no
    // icon, the summary, the body, the actions, no hints, and expire timeout -1 for the server's
    // default.
    GVariant* parameters =
        g_variant_new("(susssasa{sv}i)", "Tessavine", 0u, "", content.title.c_str(), body.c_str(),
                      &actions, nullptr, -1);

    // Everything the Notify reply needs travels in one heap Showing; the desktop is held weakly,
    // so a late reply records nothing but still runs the completion.
    struct Showing {
      WeakDesktop desktop;
      UserNotification notification;
      AddCompletion completion;
    };
    g_dbus_connection_call(
        state->bus, kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Showing> showing(static_cast<Showing*>(data));
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          std::optional<Error> failure;
          if (reply) {
            guint32 id = 0;
            // The reply's identifier keys shown, which lets later ActionInvoked and
            // NotificationClosed signals carrying it find the notification.
            g_variant_get(reply, "(u)", &id);
            g_variant_unref(reply);
            if (auto state = showing->desktop.lock())
              state->shown[id] = std::move(showing->notification);
          } else {
            // The bus error's own message is appended, so a timeout or a missing service can be
            // told apart in the error.
            failure = Error{"UNErrorDomain", 1,
                            std::string("The notification could not be shown: ") + error->message};
            g_error_free(error);
          }
          if (showing->completion)
            showing->completion(std::move(failure));
        },
        new Showing{state, std::move(notification), std::move(completion)});
  }

  Device& device_;
  std::shared_ptr<Desktop> desktop_;  // main thread only
  // Work posted to the main queue checks it, so none runs once the centre is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>();
};

}  // namespace

std::unique_ptr<UserNotificationCenter> UserNotificationCenter::CreateLinux(Device& device) {
  return std::make_unique<LinuxUserNotificationCenter>(device);
}

}  // namespace tv::platform
