// The desktop's location services, reached with GDBus on the system bus:
//   - positions from GeoClue2: a client of its manager, started for one position and
//     stopped again once the first LocationUpdated signal has been read;
//   - headings from iio-sensor-proxy's compass: claimed while heading updates run, each
//     change of its CompassHeading property reported.
// GDBus is used directly rather than libgeoclue: we already link GIO, and the client
// needs four calls and one signal; the compass has no client library at all.
//
// Asynchronous calls are made on the main thread, so their replies and the signals
// arrive on the GLib default main context, the device's main queue.
#include <gio/gio.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/bundle/bundle.h"
#include "platform/location/location_manager.h"

namespace tv::platform {
namespace {

constexpr char kGeoClue[] = "org.freedesktop.GeoClue2";
constexpr char kGeoClueManagerPath[] = "/org/freedesktop/GeoClue2/Manager";
constexpr char kGeoClueManager[] = "org.freedesktop.GeoClue2.Manager";
constexpr char kGeoClueClient[] = "org.freedesktop.GeoClue2.Client";
constexpr char kGeoClueLocation[] = "org.freedesktop.GeoClue2.Location";
constexpr char kSensorProxy[] = "net.hadess.SensorProxy";
constexpr char kCompassPath[] = "/net/hadess/SensorProxy/Compass";
constexpr char kCompass[] = "net.hadess.SensorProxy.Compass";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr int kQueryTimeoutMs = 2000;

// GeoClue's accuracy levels.
guint32 accuracyLevelFor(double metres) {
  if (metres <= 100)
    return 8;  // exact
  if (metres <= 1000)
    return 6;  // street
  if (metres <= 5000)
    return 4;  // city
  return 1;    // country
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// The bus knows no such service (it is not installed, or not running and not started
// on demand).
bool serviceMissing(GError* error) {
  if (!g_dbus_error_is_remote_error(error))
    return false;
  gchar* name = g_dbus_error_get_remote_error(error);
  std::string remote = name ? name : "";
  g_free(name);
  return remote == "org.freedesktop.DBus.Error.ServiceUnknown" ||
         remote == "org.freedesktop.DBus.Error.NameHasNoOwner";
}

Error unavailable(const std::string& why) {
  return Error{kLocationErrorDomain, kLocationErrorLocationUnknown,
               "Location services are not available: " + why};
}

// Fire and forget: replies and errors are of no interest.
void send(GDBusConnection* bus,
          const char* name,
          const std::string& path,
          const char* interface,
          const char* method,
          GVariant* parameters) {
  g_dbus_connection_call(bus, name, path.c_str(), interface, method, parameters, nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

class LinuxLocationServices;

class LinuxLocationManager final : public LocationManager {
 public:
  explicit LinuxLocationManager(LinuxLocationServices& services);
  ~LinuxLocationManager() override;

  void requestWhenInUseAuthorization() override {}
  void requestLocation() override;
  void setDesiredAccuracy(double metres) override { desiredAccuracy_ = metres; }
  void startUpdatingHeading() override;
  void stopUpdatingHeading() override;

 private:
  // One GeoClue client, alive until its first location, a failure, or the manager's end.
  // Shared by the calls and the signal subscription in flight, each holding a
  // reference through its user data (`Hold`), since GDBus may still run a handler
  // just after its subscription ends.
  struct Fix {
    Fix(std::weak_ptr<LocationManager> m, GDBusConnection* b)
        : manager(std::move(m)), bus(G_DBUS_CONNECTION(g_object_ref(b))) {}
    ~Fix() { g_object_unref(bus); }
    std::weak_ptr<LocationManager> manager;
    GDBusConnection* bus;
    std::string client;
    guint signal = 0;
    bool ended = false;
  };
  using Hold = std::shared_ptr<Fix>;
  static gpointer hold(const Hold& fix) { return new Hold(fix); }
  // Takes back the reference handed to a call.
  static Hold release(gpointer data) {
    Hold* held = static_cast<Hold*>(data);
    Hold fix = std::move(*held);
    delete held;
    return fix;
  }
  static void clientCreated(GObject* source, GAsyncResult* result, gpointer data);
  static void started(GObject* source, GAsyncResult* result, gpointer data);
  static void locationUpdated(GDBusConnection*,
                              const gchar*,
                              const gchar*,
                              const gchar*,
                              const gchar*,
                              GVariant* parameters,
                              gpointer data);
  static void locationRead(GObject* source, GAsyncResult* result, gpointer data);
  // Reports `error` (when the manager still exists) and ends the fix.
  static void fail(const Hold& fix, Error error);
  static void end(const Hold& fix);
  void answered() { fixRunning_ = false; }

  static void compassChanged(GDBusConnection*,
                             const gchar*,
                             const gchar*,
                             const gchar*,
                             const gchar*,
                             GVariant* parameters,
                             gpointer data);
  void deliverCompass(double heading) { deliverHeading({heading, heading}); }

  LinuxLocationServices& linux_;
  double desiredAccuracy_ = kLocationAccuracyBest;
  bool fixRunning_ = false;
  guint compassSignal_ = 0;
  // Lets the compass signal's handler find the manager without keeping it alive.
  std::weak_ptr<LocationManager>* compassTarget_ = nullptr;
};

class LinuxLocationServices final : public LocationServices {
 public:
  LinuxLocationServices(Device& device, double positionTimeLimit)
      : LocationServices(device), positionTimeLimit_(positionTimeLimit) {}
  ~LinuxLocationServices() override {
    if (bus_)
      g_object_unref(bus_);
  }

  // The system bus, connected on first use; null when there is none. Any thread.
  GDBusConnection* bus() {
    std::call_once(connect_, [this] {
      GError* error = nullptr;
      bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
      if (error)
        g_error_free(error);
    });
    return bus_;
  }

  bool locationServicesEnabled() override {
    if (!bus())
      return false;
    // GeoClue answers an accuracy level of 0 (none) while the user has location
    // services switched off.
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, kGeoClue, kGeoClueManagerPath, kProperties, "Get",
        g_variant_new("(ss)", kGeoClueManager, "AvailableAccuracyLevel"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kQueryTimeoutMs, nullptr, &error);
    if (!reply) {
      g_error_free(error);
      return false;
    }
    VariantPtr owned(reply);
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    VariantPtr value(boxed);
    return g_variant_is_of_type(boxed, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(boxed) > 0;
  }

  AuthorizationStatus authorizationStatus() override {
    // The desktop asks the user when a client starts, not ahead of time: until it has
    // refused us, the app counts as allowed while in use.
    return denied_ ? kAuthorizationStatusDenied : kAuthorizationStatusAuthorizedWhenInUse;
  }

  std::shared_ptr<LocationManager> makeManager() override {
    return std::make_shared<LinuxLocationManager>(*this);
  }

  void refused() { denied_ = true; }
  double positionTimeLimit() const { return positionTimeLimit_; }

 private:
  const double positionTimeLimit_;
  std::once_flag connect_;
  GDBusConnection* bus_ = nullptr;
  std::atomic<bool> denied_{false};
};

LinuxLocationManager::LinuxLocationManager(LinuxLocationServices& services)
    : LocationManager(services), linux_(services) {}

LinuxLocationManager::~LinuxLocationManager() {
  stopUpdatingHeading();
}

void LinuxLocationManager::requestLocation() {
  if (fixRunning_)
    return;  // the running fix answers this request too
  GDBusConnection* bus = linux_.bus();
  if (!bus) {
    deliverFailure(unavailable("there is no system bus"));
    return;
  }
  fixRunning_ = true;
  auto fix = std::make_shared<Fix>(weak_from_this(), bus);
  // The desktop's service may never find a position; the request still gets its answer,
  // and the client is stopped.
  services().device().mainQueue().postDelayedTask(
      linux_.positionTimeLimit(), [weak = std::weak_ptr<Fix>(fix)] {
        if (auto fix = weak.lock())
          fail(fix, Error{kLocationErrorDomain, kLocationErrorLocationUnknown,
                          "The desktop's location service found no position in time"});
      });
  g_dbus_connection_call(bus, kGeoClue, kGeoClueManagerPath, kGeoClueManager, "CreateClient",
                         nullptr, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                         nullptr, &LinuxLocationManager::clientCreated, hold(fix));
}

void LinuxLocationManager::clientCreated(GObject* source, GAsyncResult* result, gpointer data) {
  Hold fix = release(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    ErrorPtr owned(error);
    fail(fix, unavailable(serviceMissing(error)
                              ? "the desktop's location service (GeoClue) is not running"
                              : error->message));
    return;
  }
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  fix->client = path;
  g_variant_unref(reply);

  auto manager = fix->manager.lock();
  if (fix->ended || !manager) {
    end(fix);
    return;
  }
  double accuracy = static_cast<LinuxLocationManager&>(*manager).desiredAccuracy_;
  fix->signal = g_dbus_connection_signal_subscribe(
      fix->bus, kGeoClue, kGeoClueClient, "LocationUpdated", fix->client.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &LinuxLocationManager::locationUpdated, hold(fix),
      [](gpointer data) { release(data); });
  std::string desktopId = Bundle::main().bundleIdentifier().value_or("tessavine");
  send(
      fix->bus, kGeoClue, fix->client, kProperties, "Set",
      g_variant_new("(ssv)", kGeoClueClient, "DesktopId", g_variant_new_string(desktopId.c_str())));
  send(fix->bus, kGeoClue, fix->client, kProperties, "Set",
       g_variant_new("(ssv)", kGeoClueClient, "RequestedAccuracyLevel",
                     g_variant_new_uint32(accuracyLevelFor(accuracy))));
  g_dbus_connection_call(fix->bus, kGeoClue, fix->client.c_str(), kGeoClueClient, "Start", nullptr,
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                         &LinuxLocationManager::started, hold(fix));
}

void LinuxLocationManager::started(GObject* source, GAsyncResult* result, gpointer data) {
  Hold fix = release(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    g_variant_unref(reply);
    return;  // the position comes as a signal
  }
  ErrorPtr owned(error);
  bool denied = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED);
  if (denied) {
    if (auto manager = fix->manager.lock())
      static_cast<LinuxLocationManager&>(*manager).linux_.refused();
  }
  g_dbus_error_strip_remote_error(error);
  fail(fix,
       Error{kLocationErrorDomain, denied ? kLocationErrorDenied : kLocationErrorLocationUnknown,
             std::string("The desktop's location service refused: ") + error->message});
}

void LinuxLocationManager::locationUpdated(GDBusConnection*,
                                           const gchar*,
                                           const gchar*,
                                           const gchar*,
                                           const gchar*,
                                           GVariant* parameters,
                                           gpointer data) {
  Hold fix = *static_cast<Hold*>(data);  // the subscription's reference may go below
  if (fix->ended || fix->signal == 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oo)")))
    return;
  const gchar* location = nullptr;
  g_variant_get(parameters, "(&o&o)", nullptr, &location);
  // Only the first position answers; later signals are ignored until the client stops.
  g_dbus_connection_signal_unsubscribe(fix->bus, fix->signal);
  fix->signal = 0;
  g_dbus_connection_call(fix->bus, kGeoClue, location, kProperties, "GetAll",
                         g_variant_new("(s)", kGeoClueLocation), G_VARIANT_TYPE("(a{sv})"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                         &LinuxLocationManager::locationRead, hold(fix));
}

void LinuxLocationManager::locationRead(GObject* source, GAsyncResult* result, gpointer data) {
  Hold fix = release(data);
  if (fix->ended)
    return;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    ErrorPtr owned(error);
    fail(fix, unavailable(error->message));
    return;
  }
  VariantPtr owned(reply);
  GVariant* dict = g_variant_get_child_value(reply, 0);
  VariantPtr ownedDict(dict);
  Location location;
  bool complete = g_variant_lookup(dict, "Latitude", "d", &location.coordinate.latitude) &&
                  g_variant_lookup(dict, "Longitude", "d", &location.coordinate.longitude);
  g_variant_lookup(dict, "Accuracy", "d", &location.horizontalAccuracy);
  if (!complete) {
    fail(fix, unavailable("the location service sent no coordinates"));
    return;
  }
  if (auto manager = fix->manager.lock()) {
    auto& self = static_cast<LinuxLocationManager&>(*manager);
    self.answered();
    self.deliverLocations({location});
  }
  end(fix);
}

void LinuxLocationManager::fail(const Hold& fix, Error error) {
  if (fix->ended)
    return;  // answered already (the time limit, or a late reply)
  if (auto manager = fix->manager.lock()) {
    auto& self = static_cast<LinuxLocationManager&>(*manager);
    self.answered();
    self.deliverFailure(std::move(error));
  }
  end(fix);
}

void LinuxLocationManager::end(const Hold& fix) {
  fix->ended = true;
  if (fix->signal)
    g_dbus_connection_signal_unsubscribe(fix->bus, std::exchange(fix->signal, 0));
  if (!fix->client.empty()) {
    send(fix->bus, kGeoClue, fix->client, kGeoClueClient, "Stop", nullptr);
    send(fix->bus, kGeoClue, kGeoClueManagerPath, kGeoClueManager, "DeleteClient",
         g_variant_new("(o)", fix->client.c_str()));
    fix->client.clear();
  }
}

void LinuxLocationManager::startUpdatingHeading() {
  resetHeadingFilter();
  GDBusConnection* bus = linux_.bus();
  if (!bus || compassSignal_)
    return;
  compassTarget_ = new std::weak_ptr<LocationManager>(weak_from_this());
  compassSignal_ = g_dbus_connection_signal_subscribe(
      bus, kSensorProxy, kProperties, "PropertiesChanged", kCompassPath, kCompass,
      G_DBUS_SIGNAL_FLAGS_NONE, &LinuxLocationManager::compassChanged, compassTarget_,
      [](gpointer p) { delete static_cast<std::weak_ptr<LocationManager>*>(p); });
  // Without a compass the claim fails and no change is ever signalled: no reports.
  send(bus, kSensorProxy, kCompassPath, kCompass, "ClaimCompass", nullptr);
}

void LinuxLocationManager::stopUpdatingHeading() {
  if (!compassSignal_)
    return;
  g_dbus_connection_signal_unsubscribe(linux_.bus(), compassSignal_);
  compassSignal_ = 0;
  compassTarget_ = nullptr;  // freed by the subscription
  send(linux_.bus(), kSensorProxy, kCompassPath, kCompass, "ReleaseCompass", nullptr);
}

void LinuxLocationManager::compassChanged(GDBusConnection*,
                                          const gchar*,
                                          const gchar*,
                                          const gchar*,
                                          const gchar*,
                                          GVariant* parameters,
                                          gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)")))
    return;
  auto manager = static_cast<std::weak_ptr<LocationManager>*>(data)->lock();
  if (!manager || !static_cast<LinuxLocationManager&>(*manager).compassSignal_)
    return;
  GVariant* changed = g_variant_get_child_value(parameters, 1);
  VariantPtr owned(changed);
  double heading = 0;
  // The proxy's compass gives one heading from north; it is passed on as the true
  // heading too, since nothing here knows the local declination.
  if (g_variant_lookup(changed, "CompassHeading", "d", &heading))
    static_cast<LinuxLocationManager&>(*manager).deliverCompass(heading);
}

}  // namespace

std::unique_ptr<LocationServices> LocationServices::CreateLinux(Device& device,
                                                                double positionTimeLimit) {
  return std::make_unique<LinuxLocationServices>(device, positionTimeLimit);
}

}  // namespace tv::platform
