// The haptics' feedbackd face against a stand-in feedbackd: a GDBus service of our own
// on a private session bus that this process starts (ended with the process, should it
// die). The stand-in answers on its own thread, so the face's blocking set-up call
// cannot wait on the thread it runs on.
#define LIBFEEDBACK_USE_UNSTABLE_API
#include <libfeedback.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/haptics/haptics.h"
#include "platform/linux_device/linux_device.h"
#include "support/main_loop.h"
#include "support/private_session_bus.h"

// The GLib type system and the D-Bus client keep process-wide allocations for the
// process's life.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\nleak:libfeedback-0.0\n";
}

namespace tv::platform {
namespace {

// Owns "org.sigxcpu.Feedback" on the bus and records each event it is asked to play.
class FeedbackdStandIn {
 public:
  explicit FeedbackdStandIn(std::string address) : address_(std::move(address)) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ready_; });
  }
  ~FeedbackdStandIn() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  // "app-id event" of every request, in order.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void run() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* connection = testing::connectToBus(address_);
    LfbGdbusFeedback* skeleton = lfb_gdbus_feedback_skeleton_new();
    lfb_gdbus_feedback_set_profile(skeleton, "full");
    g_signal_connect(skeleton, "handle-trigger-feedback", G_CALLBACK(&FeedbackdStandIn::trigger),
                     this);
    g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(skeleton), connection,
                                     "/org/sigxcpu/Feedback", nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.sigxcpu.Feedback", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned)
      g_variant_unref(owned);
    loop_ = g_main_loop_new(context, FALSE);
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    changed_.notify_all();
    g_main_loop_run(loop_);
    g_dbus_interface_skeleton_unexport(G_DBUS_INTERFACE_SKELETON(skeleton));
    g_object_unref(skeleton);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static gboolean trigger(LfbGdbusFeedback* object,
                          GDBusMethodInvocation* invocation,
                          const gchar* appId,
                          const gchar* event,
                          GVariant*,
                          gint,
                          gpointer self) {
    auto* standIn = static_cast<FeedbackdStandIn*>(self);
    guint id;
    {
      std::lock_guard lock(standIn->mutex_);
      standIn->requests_.push_back(std::string(appId) + " " + event);
      id = static_cast<guint>(standIn->requests_.size());
    }
    lfb_gdbus_feedback_complete_trigger_feedback(object, invocation, id);
    return TRUE;
  }

  std::string address_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::vector<std::string> requests_;
};

class FeedbackdHapticsTest : public tv::testing::PrivateSessionBusTest {};

TEST_F(FeedbackdHapticsTest, EachFeedbackIsAskedOfFeedbackdAsItsOwnEvent) {
  FeedbackdStandIn feedbackd(address());
  LinuxDevice device;
  ASSERT_TRUE(Haptics::current().supportsHaptics());
  SelectionFeedbackGenerator().selectionChanged();
  ImpactFeedbackGenerator(ImpactFeedbackStyle::kLight).impactOccurred();
  ImpactFeedbackGenerator(ImpactFeedbackStyle::kHeavy).impactOccurred();
  NotificationFeedbackGenerator().notificationOccurred(NotificationFeedbackType::kError);
  NotificationFeedbackGenerator().notificationOccurred(NotificationFeedbackType::kSuccess);
  ASSERT_TRUE(testing::spinMainLoopUntil([&] { return feedbackd.requests().size() == 5; }));
  EXPECT_EQ(feedbackd.requests(),
            (std::vector<std::string>{"tessavine button-released", "tessavine button-pressed",
                                      "tessavine window-close", "tessavine dialog-error",
                                      "tessavine complete"}));
}

TEST_F(FeedbackdHapticsTest, WithoutFeedbackdOnTheBusTheDeviceHasNoHaptics) {
  LinuxDevice device;
  EXPECT_FALSE(Haptics::current().supportsHaptics());
  SelectionFeedbackGenerator().selectionChanged();  // does nothing, and does not fail
}

}  // namespace
}  // namespace tv::platform
