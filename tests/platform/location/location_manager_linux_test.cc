// The Linux face against stand-ins of GeoClue2 and iio-sensor-proxy: the test process
// starts its own bus daemon (ended with the process, even when it crashes) and serves
// both stand-ins on it from a thread of its own; the face finds the bus as its system
// bus. The machine's own services are never reached.
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux_device/linux_device.h"
#include "platform/location/location_manager.h"
#include "platform/location/recording_delegate.h"
#include "support/main_loop.h"
#include "support/private_session_bus.h"

// The GLib type system and the D-Bus client keep process-wide allocations for the
// process's life.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer reads this list, one pattern per line, and skips leaks whose stack passes
  // through these libraries.
  return "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\n";
}

namespace tv::platform {
namespace {

// Describes only the interfaces, methods, properties and signals the test serves; serve() looks up
// each interface here to register its object.
constexpr char kIntrospection[] = R"(<node>
  <interface name="org.freedesktop.GeoClue2.Manager">
    <method name="CreateClient"><arg name="client" type="o" direction="out"/></method>
    <method name="DeleteClient"><arg name="client" type="o" direction="in"/></method>
    <property name="AvailableAccuracyLevel" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Client">
    <method name="Start"/>
    <method name="Stop"/>
    <property name="DesktopId" type="s" access="readwrite"/>
    <property name="RequestedAccuracyLevel" type="u" access="readwrite"/>
    <signal name="LocationUpdated"><arg type="o"/><arg type="o"/></signal>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Location">
    <property name="Latitude" type="d" access="read"/>
    <property name="Longitude" type="d" access="read"/>
    <property name="Accuracy" type="d" access="read"/>
  </interface>
  <interface name="net.hadess.SensorProxy.Compass">
    <method name="ClaimCompass"/>
    <method name="ReleaseCompass"/>
    <property name="HasCompass" type="b" access="read"/>
    <property name="CompassHeading" type="d" access="read"/>
  </interface>
</node>)";

// CreateClient always answers this path, so every client the face creates is the same object.
constexpr char kClientPath[] = "/org/freedesktop/GeoClue2/Client/1";
constexpr char kLocationPath[] = "/org/freedesktop/GeoClue2/Location/1";
constexpr char kCompassPath[] = "/net/hadess/SensorProxy/Compass";

// The stand-in services, on their own thread and connection. Every method call is
// recorded as "Interface.Method" (by its last name part) and property writes as
// "Name=value".
class StandIn {
 public:
  // Blocks until serve() reports a running loop or a failure, so ok() is settled when the
  // constructor returns.
  explicit StandIn(std::string address) {
    thread_ = std::thread([this, address] { serve(address); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return loop_ != nullptr || failed_; });
  }
  // Reads loop_ under the lock, then quits the loop from within its own context on the serving
  // thread before joining. When setup failed, loop_ stays null and the join alone ends the thread.
  ~StandIn() {
    GMainLoop* loop;
    {
      std::lock_guard lock(mutex_);
      loop = loop_;
    }
    if (loop)
      g_main_context_invoke(
          g_main_loop_get_context(loop),
          +[](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
          },
          loop);
    thread_.join();
  }

  bool ok() {
    std::lock_guard lock(mutex_);
    return !failed_;
  }
  // Returns a copy, since the serving thread keeps appending under the same mutex.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool called(const std::string& what) {
    auto all = calls();
    return std::find(all.begin(), all.end(), what) != all.end();
  }
  // What Start does: send a position, refuse, or find nothing.
  enum class Start { kLocate, kRefuse, kSilent };
  // The level is what AvailableAccuracyLevel reads; a level of 0 makes the face report location
  // services off.
  void set(guint32 accuracyLevel, Start start = Start::kLocate) {
    std::lock_guard lock(mutex_);
    level_ = accuracyLevel;
    start_ = start;
  }
  // Announces a new compass heading.
  void compass(double heading) {
    {
      std::lock_guard lock(mutex_);
      heading_ = heading;
    }
    // The PropertiesChanged signal names CompassHeading alone as changed and lists no invalidated
    // properties.
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "CompassHeading", g_variant_new_double(heading));
    g_dbus_connection_emit_signal(
        bus_, nullptr, kCompassPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        g_variant_new("(sa{sv}as)", "net.hadess.SensorProxy.Compass", &changed, nullptr), nullptr);
    // Flushes before returning, so the signal is on the bus before the test's next step.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  // Pushing a fresh context as this thread's default makes the connection's callbacks run on this
  // thread's loop, not the test's. Each later step is attempted only while every earlier one
  // succeeded.
  void serve(const std::string& address) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    bus_ = testing::connectToBus(address);
    bool ok = bus_ != nullptr;
    // Static, because the registered objects keep pointing at the vtable for the connection's
    // life.
    static const GDBusInterfaceVTable vtable = {
        &StandIn::method, &StandIn::property, &StandIn::setProperty, {}};
    const std::pair<const char*, const char*> objects[] = {
        {"/org/freedesktop/GeoClue2/Manager", "org.freedesktop.GeoClue2.Manager"},
        {kClientPath, "org.freedesktop.GeoClue2.Client"},
        {kLocationPath, "org.freedesktop.GeoClue2.Location"},
        {kCompassPath, "net.hadess.SensorProxy.Compass"},
    };
    for (auto [path, interface] : objects)
      ok = ok && g_dbus_connection_register_object(
                     bus_, path, g_dbus_node_info_lookup_interface(node, interface), &vtable, this,
                     nullptr, nullptr) != 0;
    for (const char* name : {"org.freedesktop.GeoClue2", "net.hadess.SensorProxy"}) {
      GVariant* reply =
          ok ? g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "RequestName",
                                           g_variant_new("(su)", name, 0u), G_VARIANT_TYPE("(u)"),
                                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)
             : nullptr;
      // A missing reply fails setup, and once ok is false the second name is not requested at all.
      ok = reply != nullptr;
      if (reply)
        g_variant_unref(reply);
    }
    // Made even on failure, so the teardown below is the same on both paths.
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    {
      std::lock_guard lock(mutex_);
      // State is published under the lock, and waiters are woken after it is released.
      failed_ = !ok;
      if (ok)
        loop_ = loop;
    }
    ready_.notify_all();
    if (ok)
      g_main_loop_run(loop);
    // Runs after the destructor quits the loop; the connection is closed on the thread that owns
    // its context.
    g_main_loop_unref(loop);
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  void record(std::string what) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(what));
  }

  // Records every call by its method name alone. CreateClient answers the fixed client path and
  // Start follows start_; every other method gets an empty reply.
  static void method(GDBusConnection* bus,
                     const gchar*,
                     const gchar*,
                     const gchar*,
                     const gchar* name,
                     GVariant*,
                     GDBusMethodInvocation* invocation,
                     gpointer data) {
    auto* self = static_cast<StandIn*>(data);
    self->record(name);
    std::string method = name;
    if (method == "CreateClient") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kClientPath));
      return;
    }
    if (method == "Start") {
      Start start;
      {
        std::lock_guard lock(self->mutex_);
        // Copied under the lock and released before replying, since record() and the other
        // accessors take the same mutex.
        start = self->start_;
      }
      if (start == Start::kRefuse) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.AccessDenied", "Geolocation disabled for UID");
        return;
      }
      // Start is answered before LocationUpdated is emitted, so the caller sees Start succeed
      // first; the signal's second path is where Latitude, Longitude and Accuracy are read.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (start == Start::kLocate)
        g_dbus_connection_emit_signal(bus, nullptr, kClientPath, "org.freedesktop.GeoClue2.Client",
                                      "LocationUpdated", g_variant_new("(oo)", "/", kLocationPath),
                                      nullptr);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Values are fixed except the level and heading, which are read under the lock. DesktopId is the
  // only declared property not matched, and it is a string, so the fallback fits its type.
  static GVariant* property(GDBusConnection*,
                            const gchar*,
                            const gchar*,
                            const gchar*,
                            const gchar* name,
                            GError**,
                            gpointer data) {
    auto* self = static_cast<StandIn*>(data);
    std::lock_guard lock(self->mutex_);
    std::string p = name;
    if (p == "AvailableAccuracyLevel")
      return g_variant_new_uint32(self->level_);
    if (p == "Latitude")
      return g_variant_new_double(50.8225);
    if (p == "Longitude")
      return g_variant_new_double(-0.1372);
    if (p == "Accuracy")
      return g_variant_new_double(2500);
    if (p == "HasCompass")
      return g_variant_new_boolean(TRUE);
    if (p == "CompassHeading")
      return g_variant_new_double(self->heading_);
    if (p == "RequestedAccuracyLevel")
      return g_variant_new_uint32(0);
    return g_variant_new_string("");
  }

  // g_variant_print without type annotations quotes strings and prints a uint32 bare, giving
  // entries like "RequestedAccuracyLevel=4". Nothing is stored, so reading RequestedAccuracyLevel
  // still gives 0.
  static gboolean setProperty(GDBusConnection*,
                              const gchar*,
                              const gchar*,
                              const gchar*,
                              const gchar* name,
                              GVariant* value,
                              GError**,
                              gpointer data) {
    gchar* text = g_variant_print(value, FALSE);
    static_cast<StandIn*>(data)->record(std::string(name) + "=" + text);
    g_free(text);
    return TRUE;
  }

  std::thread thread_;
  // Guards loop_, failed_, calls_, level_, start_ and heading_, which the test thread and the
  // serving thread both touch.
  std::mutex mutex_;
  std::condition_variable ready_;
  GMainLoop* loop_ = nullptr;
  bool failed_ = false;
  // Set on the serving thread before readiness is signalled, and used by compass() from the test
  // thread only afterwards.
  GDBusConnection* bus_ = nullptr;
  std::vector<std::string> calls_;
  // Defaults to 4, so services report enabled until a test sets otherwise.
  guint32 level_ = 4;
  Start start_ = Start::kLocate;
  double heading_ = 0;
};

// The bus is shared by the whole suite. Every test gets its own device, services, manager and
// recorder. The StandIn is served only when a test calls serve(); without that the bus carries no
// such service.
class LinuxLocationTest : public ::testing::Test {
 protected:
  // The face's system bus is ours, set before anything connects.
  static void SetUpTestSuite() { bus_.start(testing::PrivateSessionBus::kSessionAndSystemBus); }
  static void TearDownTestSuite() { bus_.stop(); }

  // The delegate is set here because the manager and recorder are members built before SetUp runs.
  void SetUp() override {
    if (!bus_.running())
      GTEST_SKIP() << "no dbus-daemon to run a private bus";
    manager->setDelegate(recorder);
  }

  // Serves the stand-ins until the test ends.
  StandIn& serve() {
    // standIn_ is the last member declared, so it is destroyed first, before the manager, services
    // and device.
    standIn_ = std::make_unique<StandIn>(bus_.address());
    EXPECT_TRUE(standIn_->ok());
    return *standIn_;
  }
  // Some conditions change on the stand-in's thread, which does not wake this loop: a
  // short tick looks again.
  bool spinUntil(const std::function<bool()>& done) {
    // The 5 ms timer does no work; it only wakes the loop so `done` is evaluated again.
    guint tick = g_timeout_add(
        5, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool met = testing::spinMainLoopUntil(done, 10);
    g_source_remove(tick);
    return met;
  }

  static inline testing::PrivateSessionBus bus_;

  // Declaration order matters: the device must exist before CreateLinux uses it, and the services
  // before makeManager.
  LinuxDevice device;
  std::unique_ptr<LocationServices> services = LocationServices::CreateLinux(device);
  std::shared_ptr<LocationManager> manager = services->makeManager();
  std::shared_ptr<RecordingDelegate> recorder = std::make_shared<RecordingDelegate>();
  std::unique_ptr<StandIn> standIn_;
};

TEST_F(LinuxLocationTest, WithoutTheServiceLocationIsOffAndARequestFailsAtOnce) {
  EXPECT_FALSE(services->locationServicesEnabled());
  manager->requestLocation();
  ASSERT_TRUE(spinUntil([&] { return recorder->answers() > 0; }));
  ASSERT_EQ(recorder->failures.size(), 1u);
  EXPECT_EQ(recorder->failures[0].localizedDescription,
            "Location services are not available: the desktop's location service (GeoClue) is "
            "not running");
  manager->startUpdatingHeading();  // no compass: nothing reported, nothing fails
  manager->stopUpdatingHeading();
}

TEST_F(LinuxLocationTest, OneRequestReadsOnePositionAndEndsItsClient) {
  auto& standIn = serve();
  EXPECT_TRUE(services->locationServicesEnabled());
  EXPECT_EQ(services->authorizationStatus(), kAuthorizationStatusAuthorizedWhenInUse);
  // A level of 0 reads as switched off; 4 restores it before the requests.
  standIn.set(0);
  EXPECT_FALSE(services->locationServicesEnabled()) << "switched off on the desktop";
  standIn.set(4);

  manager->setDesiredAccuracy(kLocationAccuracyThreeKilometers);
  manager->requestLocation();
  // Both requests share one client session: the expected calls hold one CreateClient and one
  // Start, and a single update is delivered.
  manager->requestLocation();  // answered by the same position
  // Also waits for DeleteClient, which follows the answer, so the full call list can be compared.
  ASSERT_TRUE(spinUntil([&] { return recorder->answers() > 0 && standIn.called("DeleteClient"); }));
  ASSERT_EQ(recorder->locations.size(), 1u)
      << (recorder->failures.empty() ? "" : recorder->failures[0].localizedDescription);
  EXPECT_EQ(recorder->locations[0], (std::vector<Location>{{{50.8225, -0.1372}, 2500}}));
  // The property writes come between CreateClient and Start; with the three-kilometer accuracy the
  // level written is 4.
  EXPECT_EQ(standIn.calls(), (std::vector<std::string>{"CreateClient", "DesktopId='tessavine'",
                                                       "RequestedAccuracyLevel=4", "Start", "Stop",
                                                       "DeleteClient"}));
}

TEST_F(LinuxLocationTest, RefusedStartIsADenialFailure) {
  // The D-Bus error's message is appended to the failure description, and the authorization status
  // then reads as denied.
  serve().set(4, StandIn::Start::kRefuse);
  manager->requestLocation();
  ASSERT_TRUE(spinUntil([&] { return recorder->answers() > 0; }));
  ASSERT_EQ(recorder->failures.size(), 1u);
  EXPECT_EQ(recorder->failures[0].code, kLocationErrorDenied);
  EXPECT_EQ(recorder->failures[0].localizedDescription,
            "The desktop's location service refused: Geolocation disabled for UID");
  EXPECT_EQ(services->authorizationStatus(), kAuthorizationStatusDenied);
}

TEST_F(LinuxLocationTest, PositionNotFoundInTimeFailsAndStopsTheClient) {
  auto& standIn = serve();
  standIn.set(4, StandIn::Start::kSilent);
  // The manager comes from the old services, so it is dropped first; the replacement takes 0.2 as
  // a short bound, so a silent Start fails quickly.
  manager.reset();
  services = LocationServices::CreateLinux(device, 0.2);
  manager = services->makeManager();
  manager->setDelegate(recorder);
  manager->requestLocation();
  ASSERT_TRUE(spinUntil([&] { return recorder->answers() > 0 && standIn.called("DeleteClient"); }));
  ASSERT_EQ(recorder->failures.size(), 1u);
  EXPECT_EQ(recorder->failures[0].localizedDescription,
            "The desktop's location service found no position in time");
  // The client is stopped as well as deleted after the timeout.
  EXPECT_TRUE(standIn.called("Stop"));
}

TEST_F(LinuxLocationTest, CompassHeadingsFlowWhileClaimed) {
  auto& standIn = serve();
  // With a filter of 5, 90 is reported, 92 is only 2 away and dropped, and 120 is 30 away and
  // reported.
  manager->setHeadingFilter(5);
  manager->startUpdatingHeading();
  // Headings are sent only after the compass is claimed.
  ASSERT_TRUE(spinUntil([&] { return standIn.called("ClaimCompass"); }));
  standIn.compass(90);
  standIn.compass(92);  // within the filter
  standIn.compass(120);
  ASSERT_TRUE(spinUntil([&] { return recorder->headings.size() == 2; }));
  EXPECT_EQ(recorder->headings, (std::vector<double>{90, 120}));

  manager->stopUpdatingHeading();
  ASSERT_TRUE(spinUntil([&] { return standIn.called("ReleaseCompass"); }));
  // After release, 200 must never be reported. A location round trip gives it time to arrive
  // before the count is checked.
  standIn.compass(200);
  manager->requestLocation();  // a later answer proves the heading had time to arrive
  ASSERT_TRUE(spinUntil([&] { return recorder->answers() > 0; }));
  EXPECT_EQ(recorder->headings.size(), 2u);
}

}  // namespace
}  // namespace tv::platform
