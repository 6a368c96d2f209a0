// The desktop face of the user-notification centre against a stand-in notification
// service of ours, on a private session bus that ends with this test even when it
// crashes.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/linux_device/linux_device.h"
#include "platform/user_notifications/user_notifications.h"
#include "support/main_loop.h"
#include "support/private_session_bus.h"

// The GLib type system and the D-Bus client keep process-wide allocations.
extern "C" const char* __lsan_default_suppressions() {
  // Returns LeakSanitizer suppressions, one pattern per line, so allocations made inside these
  // three libraries are not reported as leaks.
  return "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\n";
}

namespace tv::platform {
namespace {

using tv::testing::spinMainLoopUntil;

// Describes only what the service answers: Notify with its eight arguments in protocol order and
// the id it returns, GetServerInformation's four strings, and the two signals the tests emit.
// run() registers interfaces[0] from it.
constexpr char kIntrospection[] = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// A notification service on its own thread and main context: it records what it is
// asked to show and sends the signals a user's clicks would.
class StandInNotificationService {
 public:
  struct Shown {
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
  };

  // Starts run() on its own thread and blocks until state_ leaves kStarting, so ready() right
  // after construction already reports whether the name was obtained. The wait predicate also
  // covers a settle that happens before the wait begins.
  StandInNotificationService() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ != State::kStarting; });
  }
  ~StandInNotificationService() {
    // The quit is posted onto the service's own context so that it runs on the thread running the
    // loop; join then waits until run() has released the bus, the loop and the context.
    g_main_context_invoke(
        context_,
        +[](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }

  bool ready() {
    std::lock_guard lock(mutex_);
    return state_ == State::kOwnsName;
  }
  std::vector<Shown> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  void emit(const char* signal, GVariant* parameters) {
    // Called from the test thread on the service's connection. The call consumes g_variant_new's
    // floating reference, and the flush writes each signal out before returning, which keeps the
    // order the test relies on.
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", signal, parameters, nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  enum class State { kStarting, kOwnsName, kFailed };

  // Runs on the service thread, from the name callbacks or directly on failure, and wakes the
  // waiting constructor.
  void settle(State state) {
    std::lock_guard lock(mutex_);
    state_ = state;
    changed_.notify_all();
  }

  void run() {
    context_ = g_main_context_new();
    // Making this context the thread default routes the name-ownership callbacks to this thread
    // rather than to the test's main loop.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    bus_ = testing::connectToBus(g_getenv("DBUS_SESSION_BUS_ADDRESS"));
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
          static_cast<StandInNotificationService*>(self)->handle(method, parameters, invocation);
        },
        nullptr,
        nullptr,
        {}};
    guint owner = 0;
    // Any failure here settles kFailed at once, so the constructor never waits on a name request
    // that was never made.
    if (bus_ && node &&
        g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications",
                                          node->interfaces[0], &vtable, this, nullptr, nullptr)) {
      owner = g_bus_own_name_on_connection(
          bus_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
          +[](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<StandInNotificationService*>(self)->settle(State::kOwnsName);
          },
          +[](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<StandInNotificationService*>(self)->settle(State::kFailed);
          },
          this, nullptr);
      // Every Notify and GetServerInformation call is handled inside this loop until the
      // destructor posts its quit.
      g_main_loop_run(loop_);
      g_bus_unown_name(owner);
    } else {
      settle(State::kFailed);
    }
    if (node)
      g_dbus_node_info_unref(node);
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    // Let the unowned name's and the closed connection's sources finish.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // Every method other than GetServerInformation is treated as Notify, the only other method the
  // introspection allows.
  void handle(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    if (method == "GetServerInformation") {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", "stand-in", "tessavine", "1", "1.2"));
      return;
    }
    const gchar *summary = nullptr, *body = nullptr;
    GVariantIter* actions = nullptr;
    // Skips the app name, replaced id, icon, hints and timeout. The &s format borrows summary and
    // body from parameters, so they are copied into Shown while parameters is still alive.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", nullptr, nullptr, nullptr, &summary, &body,
                  &actions, nullptr, nullptr);
    Shown entry{summary, body, {}};
    const gchar* action = nullptr;
    // Actions arrive as identifier and label pairs, which is why the test expects default, Open,
    // then snooze, Snooze.
    while (g_variant_iter_next(actions, "&s", &action))
      entry.actions.push_back(action);
    g_variant_iter_free(actions);
    guint32 id;
    {
      std::lock_guard lock(mutex_);
      shown_.push_back(std::move(entry));
      // Each id is the count of shown notifications plus 40: the first Notify gives 41 and the
      // fifth gives 45, the numbers the test's signals use.
      id = static_cast<guint32>(shown_.size()) + 40;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  }

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::kStarting;
  std::vector<Shown> shown_;
};

// Answers what to show and records the responses. Main thread.
class Delegate : public UserNotificationCenterDelegate {
 public:
  NotificationPresentationOptions willPresent(const UserNotification&) override { return options; }
  void didReceive(const NotificationResponse& response) override {
    responses.push_back(response.notification.request.identifier + ":" + response.actionIdentifier);
  }
  NotificationPresentationOptions options = 27;
  std::vector<std::string> responses;
};

class LinuxUserNotificationCenterTest : public tv::testing::PrivateSessionBusTest {
 protected:
  void SetUp() override {
    PrivateSessionBusTest::SetUp();
    // The delegate is set after the base SetUp and before any test step, so every willPresent and
    // didReceive reaches it.
    centre->setDelegate(delegate);
  }

  NotificationAuthorizationStatus status() {
    std::optional<NotificationAuthorizationStatus> status;
    centre->getNotificationSettings(
        [&](NotificationSettings settings) { status = settings.authorizationStatus; });
    EXPECT_TRUE(spinMainLoopUntil([&] { return status.has_value(); }));
    // If the wait fails, the EXPECT has already reported it; value_or avoids throwing from value()
    // on an empty optional.
    return status.value_or(-1);
  }
  std::optional<bool> requestAuthorization() {
    std::optional<bool> answer;
    centre->requestAuthorization(7, [&](bool granted, std::optional<Error> error) {
      EXPECT_FALSE(error);
      answer = granted;
    });
    EXPECT_TRUE(spinMainLoopUntil([&] { return answer.has_value(); }));
    return answer;
  }
  // Shows a notification and waits until the service has it.
  std::optional<Error> show(NotificationRequest request) {
    // The outer optional records that the callback ran and the inner one holds its error. A
    // missing answer returns an Error, so an expectation of nullopt fails.
    std::optional<std::optional<Error>> done;
    centre->add(std::move(request), [&](std::optional<Error> error) { done = error; });
    EXPECT_TRUE(spinMainLoopUntil([&] { return done.has_value(); }));
    return done.value_or(Error{"test", 0, "no answer"});
  }

  // Declared before centre so it is built first, since CreateLinux takes it, and destroyed after
  // centre.
  LinuxDevice device;
  std::unique_ptr<UserNotificationCenter> centre = UserNotificationCenter::CreateLinux(device);
  std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
};

// No service owns the notification name on the private bus, so the status reads denied,
// authorization is refused and add fails with a message that starts with the checked prefix.
TEST_F(LinuxUserNotificationCenterTest, WithoutANotificationServiceAuthorisationIsDenied) {
  EXPECT_EQ(status(), kNotificationAuthorizationStatusDenied);
  EXPECT_EQ(requestAuthorization(), false);
  auto error = show({"n1", {"t", "", "b", {}, {}}});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription.rfind("The notification could not be shown: ", 0), 0u)
      << error->localizedDescription;
}

TEST_F(LinuxUserNotificationCenterTest, ShowsNotificationsAndReportsTheUsersResponses) {
  StandInNotificationService service;
  ASSERT_TRUE(service.ready());
  EXPECT_EQ(status(), kNotificationAuthorizationStatusAuthorized);
  EXPECT_EQ(requestAuthorization(), true);

  for (const char* id : {"n1", "n2", "n3", "n4", "n5"})
    ASSERT_EQ(show({id, {"Delayed", "S1", "Runs late", {}, {{"snooze", "Snooze"}}}}), std::nullopt);
  auto shown = service.shown();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].summary, "Delayed");
  // The request's second and third strings reach the service as the body, joined by a newline.
  EXPECT_EQ(shown[0].body, "S1\nRuns late");
  EXPECT_EQ(shown[0].actions, (std::vector<std::string>{"default", "Open", "snooze", "Snooze"}));

  // The service numbers them 41 to 45. An unknown number, an expiry and a second
  // signal for a notification already answered change nothing; n5's answer comes last,
  // after every other signal has been handled.
  service.emit("ActionInvoked", g_variant_new("(us)", 41u, "default"));
  // Notification 41 was already answered by the ActionInvoked just before, so this close adds
  // nothing.
  service.emit("NotificationClosed", g_variant_new("(uu)", 41u, 2u));
  service.emit("ActionInvoked", g_variant_new("(us)", 42u, "snooze"));
  // Notification 43, closed with reason 2, is reported as the dismiss action.
  service.emit("NotificationClosed", g_variant_new("(uu)", 43u, 2u));
  // Notification 44, closed with reason 1, adds nothing, and neither does the ActionInvoked for 44
  // that follows.
  service.emit("NotificationClosed", g_variant_new("(uu)", 44u, 1u));
  service.emit("ActionInvoked", g_variant_new("(us)", 44u, "default"));
  service.emit("ActionInvoked", g_variant_new("(us)", 99u, "default"));
  service.emit("ActionInvoked", g_variant_new("(us)", 45u, "snooze"));
  // Waiting for four responses is enough because n5's answer is emitted last, so by then every
  // earlier signal has been handled.
  EXPECT_TRUE(spinMainLoopUntil([&] { return delegate->responses.size() >= 4; }, 10));
  EXPECT_EQ(delegate->responses,
            (std::vector<std::string>{
                std::string("n1:") + kNotificationDefaultActionIdentifier, "n2:snooze",
                std::string("n3:") + kNotificationDismissActionIdentifier, "n5:snooze"}));
}

TEST_F(LinuxUserNotificationCenterTest, ANotificationTheDelegateDoesNotShowStaysOffTheDesktop) {
  StandInNotificationService service;
  ASSERT_TRUE(service.ready());
  // With only badge and sound returned from willPresent, add still succeeds, but the service is
  // never asked to show anything.
  delegate->options = kPresentationOptionBadge | kPresentationOptionSound;
  EXPECT_EQ(show({"quiet", {"t", "", "b", {}, {}}}), std::nullopt);
  EXPECT_TRUE(service.shown().empty());
}

}  // namespace
}  // namespace tv::platform
