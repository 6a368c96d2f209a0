/*
 * Drives GeolocationPlugin through a fake web app and a simulated location service, checking what
 * it asks the location manager for and how pending getCurrentPosition calls are settled. The
 * fixture's members are built in order: the app, then its simulated services, then the plugin,
 * then its manager. So every test starts after the load step has already sent its one accuracy
 * request. authorize and report change the simulation and then run the app, so the answers they
 * cause are delivered before the test looks. Pending calls are kept by the bridge under their
 * callId until a report, a failure or the wait limit settles them, and each is answered once.
 */
#include "plugins/device/geolocation_plugin.h"

#include <gtest/gtest.h>

#include "support/fake_web_app.h"

namespace tv::plugins {
namespace {

using nlohmann::json;
using platform::Location;
using Kind = platform::SimLocationManager::Request::Kind;

class GeolocationTest : public ::testing::Test {
 protected:
  // Returns the id of the call made; later checks look up its answer, count or kept call by this
  // id.
  std::string position() { return app.call("Geolocation", "getCurrentPosition"); }
  // The call the bridge keeps for the text id `id`: its callId is the id as written.
  runtime::CallPtr kept(const std::string& id) {
    // The lookup key is the JSON text of the id, quotes included, so the id abc is found under
    // "abc" with its quotes.
    return app.bridge().retainedCall(json(id).dump());
  }
  // The whole shape of a resolved position: only latitude and longitude under coords, so no other
  // field of a reported Location is expected in the answer.
  json coords(double latitude, double longitude) {
    return {{"coords", {{"latitude", latitude}, {"longitude", longitude}}}};
  }
  // Running the app after the change lets the plugin's delegate callbacks, and any answers they
  // queue, reach the page before the test checks.
  void authorize(platform::AuthorizationStatus status) {
    services.setAuthorizationStatus(status);
    app.run();
  }
  void report(std::vector<Location> locations) {
    services.reportLocations(locations);
    app.run();
  }

  testing::FakeWebApp app;
  // Must come after app, whose device owns the simulation; plugin is added before manager reads
  // its location manager.
  platform::SimLocationServices& services = app.device().sim<platform::SimLocationServices>();
  std::shared_ptr<GeolocationPlugin> plugin = app.add(std::make_shared<GeolocationPlugin>());
  // The static_cast relies on the fake device handing out SimLocationManager instances.
  platform::SimLocationManager& manager =
      static_cast<platform::SimLocationManager&>(plugin->locationManager());
};

TEST_F(GeolocationTest, LoadStepAsksForCoarseAccuracyAndNothingElse) {
  // Nothing else is requested at load: no permission prompt and no location until a call asks.
  EXPECT_EQ(manager.requests(),
            (std::vector<platform::SimLocationManager::Request>{
                {Kind::kSetDesiredAccuracy, platform::kLocationAccuracyThreeKilometers}}));
}

TEST_F(GeolocationTest, CheckPermissionsMapsEveryStatusAndNeverAsks) {
  // Statuses 3 and 4 map to granted, 1 and 2 to denied, and 0 or anything outside 0..4, such as 5
  // or -1, to prompt; both keys always carry the same word.
  const struct {
    platform::AuthorizationStatus status;
    const char* state;
  } cases[] = {{0, "prompt"},  {1, "denied"}, {2, "denied"}, {3, "granted"},
               {4, "granted"}, {5, "prompt"}, {-1, "prompt"}};
  for (const auto& c : cases) {
    authorize(c.status);
    EXPECT_EQ(app.resolved(app.call("Geolocation", "checkPermissions")),
              (json{{"location", c.state}, {"coarseLocation", c.state}}))
        << "status " << c.status;
  }
  // With services off the status no longer matters: every case is rejected with the same message.
  services.setLocationServicesEnabled(false);
  for (const auto& c : cases) {
    authorize(c.status);
    EXPECT_EQ(app.rejected(app.call("Geolocation", "checkPermissions")),
              "Location services not enabled");
  }
  EXPECT_EQ(manager.requests().size(), 1u) << "only the load step's accuracy";
}

// Two calls send two location requests, but one report settles both with the first location in its
// list, not the last nor the one with the other number; the kept calls are then released.
TEST_F(GeolocationTest, OneReportAnswersEveryPendingCallWithItsFirstLocation) {
  authorize(platform::kAuthorizationStatusAuthorizedWhenInUse);
  auto first = position();
  auto second = position();
  EXPECT_EQ(app.answerCount(first), 0u);
  EXPECT_NE(kept(first), nullptr);
  EXPECT_EQ(manager.count(Kind::kRequestLocation), 2u);
  // The first location carries 3000 and the second 10; the answers below still take the first.
  report({{{50.82, -0.14}, 3000}, {{51.5, -0.12}, 10}});
  EXPECT_EQ(app.resolved(first), coords(50.82, -0.14));
  EXPECT_EQ(app.resolved(second), coords(50.82, -0.14));
  EXPECT_EQ(kept(first), nullptr);

  // A later report finds nothing pending.
  plugin->locationManagerDidUpdateLocations(manager, {{{1, 2}, 5}});
  // Still one answer each: an update with nothing pending sends nothing.
  EXPECT_EQ(app.answerCount(first), 1u);
  EXPECT_EQ(app.answerCount(second), 1u);
}

TEST_F(GeolocationTest, EmptyReportAndFailureRejectEveryPendingCall) {
  authorize(platform::kAuthorizationStatusAuthorizedAlways);
  auto a = position();
  auto b = position();
  // An empty list is treated as a failure: every pending call is rejected with the bare message
  // Error.
  report({});
  EXPECT_EQ(app.rejected(a), "Error");
  EXPECT_EQ(app.rejected(b), "Error");

  auto c = position();
  // A manager failure passes its description on as the rejection message.
  services.reportFailure({platform::kLocationErrorDomain, platform::kLocationErrorLocationUnknown,
                          "The location is unknown"});
  app.run();
  EXPECT_EQ(app.rejected(c), "The location is unknown");
  // The failure already settled c, so this update leaves its answer count at one.
  plugin->locationManagerDidUpdateLocations(manager, {{{1, 2}, 5}});
  EXPECT_EQ(app.answerCount(c), 1u);
  EXPECT_EQ(kept(c), nullptr);
}

// Runs twice on one fixture, once allowing and once denying. With the status not determined,
// getCurrentPosition ends by asking for when-in-use authorization and shows the prompt, answering
// nothing yet. Once the user answers, exactly one more location request goes out and settles both
// calls.
TEST_F(GeolocationTest, FirstUseAsksPermissionThenOneRequestServesEveryPendingCall) {
  for (bool allow : {true, false}) {
    SCOPED_TRACE(allow ? "allowed" : "denied");
    services.setAuthorizationStatus(platform::kAuthorizationStatusNotDetermined);
    auto a = position();
    auto b = position();
    // Taken after both calls, so the +1 below shows that the prompt's answer sends one request for
    // the pair.
    auto locationRequests = manager.count(Kind::kRequestLocation);
    EXPECT_EQ(manager.requests().back().kind, Kind::kRequestWhenInUseAuthorization);
    EXPECT_TRUE(services.promptShown());
    EXPECT_EQ(app.answerCount(a), 0u);

    ASSERT_TRUE(services.answerPrompt(allow));
    app.run();
    EXPECT_EQ(manager.count(Kind::kRequestLocation), locationRequests + 1);
    if (allow) {
      report({{{48.85, 2.35}, 1000}});
      EXPECT_EQ(app.resolved(a), coords(48.85, 2.35));
      EXPECT_EQ(app.resolved(b), coords(48.85, 2.35));
    } else {
      // The platform refuses the request; its description is passed on.
      EXPECT_EQ(app.rejected(a), "The app is not allowed to use location services");
      EXPECT_EQ(app.rejected(b), "The app is not allowed to use location services");
    }
  }
}

// Denied or restricted permission and disabled services do not stop the request: the plugin still
// asks, and the message the manager fails with becomes the rejection.
TEST_F(GeolocationTest, MissingPermissionOrServicesStillRequestAndTheAnswerSettles) {
  const struct {
    bool servicesOn;
    platform::AuthorizationStatus status;
    const char* message;
  } cases[] = {
      {true, platform::kAuthorizationStatusDenied,
       "The app is not allowed to use location services"},
      {true, platform::kAuthorizationStatusRestricted,
       "The app is not allowed to use location services"},
      {false, platform::kAuthorizationStatusAuthorizedWhenInUse, "Location services are off"},
  };
  for (const auto& c : cases) {
    // Set before authorize so that its run settles both changes together.
    services.setLocationServicesEnabled(c.servicesOn);
    authorize(c.status);
    auto before = manager.count(Kind::kRequestLocation);
    auto id = position();
    EXPECT_EQ(manager.count(Kind::kRequestLocation), before + 1);
    EXPECT_EQ(app.rejected(id), c.message);
  }
}

// With no call pending, status changes send no location request.
TEST_F(GeolocationTest, AuthorizationChangeWithNothingPendingRequestsNothing) {
  authorize(platform::kAuthorizationStatusAuthorizedWhenInUse);
  authorize(platform::kAuthorizationStatusDenied);
  EXPECT_EQ(manager.count(Kind::kRequestLocation), 0u);
}

// late is made 10 s before later. Advancing to 1 ms short of late's limit leaves it unanswered;
// the last millisecond rejects it and releases the kept call, while later, 10 s younger, stays
// pending.
TEST_F(GeolocationTest, PendingCallIsRejectedWhenItsWaitRunsOut) {
  authorize(platform::kAuthorizationStatusAuthorizedWhenInUse);
  auto late = position();
  app.advance(10);
  auto later = position();
  app.advance(GeolocationPlugin::kPendingCallLimitSeconds - 10 - 0.001);
  EXPECT_EQ(app.answerCount(late), 0u);
  app.advance(0.001);
  EXPECT_EQ(app.rejected(late), "Timed out waiting for a location");
  EXPECT_EQ(kept(late), nullptr);
  EXPECT_EQ(app.answerCount(later), 0u);

  // The other call is still pending and answered by the next report, once.
  report({{{1, 2}, 5}});
  EXPECT_EQ(app.resolved(later), coords(1, 2));
  // Running every remaining timer passes later's own deadline; its count staying at one shows a
  // settled call is not rejected again.
  app.device().fastForwardUntilNoTasksRemain();
  EXPECT_EQ(app.answerCount(later), 1u);
  EXPECT_EQ(app.answerCount(late), 1u);
}

// Every wire call has a callId (an empty text id is written as ""); a call made
// without one could never be found again.
TEST_F(GeolocationTest, CallWithoutAnIdIsRejectedAtOnce) {
  authorize(platform::kAuthorizationStatusAuthorizedWhenInUse);
  std::optional<runtime::Settlement> answer;
  // Calls the plugin directly with an empty callId, bypassing the bridge.
  plugin->getCurrentPosition(std::make_shared<runtime::PluginCall>(
      "", "Geolocation", "getCurrentPosition", json::object(), runtime::ReturnType::kPromise,
      [&](const runtime::PluginCall&, runtime::Settlement s) { answer = std::move(s); }));
  app.run();
  ASSERT_TRUE(answer && answer->rejection);
  EXPECT_EQ(answer->rejection->message, "Missing callId");
  // Rejected before any location request reaches the manager.
  EXPECT_EQ(manager.count(Kind::kRequestLocation), 0u);
}

}  // namespace
}  // namespace tv::plugins
