/*
 * Tests the simulated location services through one manager and a recording delegate: answers to
 * location requests, prompt answers broadcast as status changes, heading filtering by angle, and
 * delivery after the delegate or manager is released. Every delegate callback is queued to the
 * main queue, so each test runs device.runUntilIdle before checking what the recorder holds.
 */
#include "platform/location/location_manager.h"

#include <gtest/gtest.h>

#include "platform/core/sim_device.h"
#include "platform/location/recording_delegate.h"

namespace tv::platform {
namespace {

class SimLocationTest : public ::testing::Test {
 protected:
  // Declaration order matters: services is a reference into device, and manager comes from
  // services, so device must be constructed first and destroyed last.
  SimDevice device;
  SimLocationServices& services = device.sim<SimLocationServices>();
  std::shared_ptr<LocationManager> manager = services.makeManager();
  std::shared_ptr<RecordingDelegate> recorder = std::make_shared<RecordingDelegate>();
  void SetUp() override { manager->setDelegate(recorder); }
};

TEST_F(SimLocationTest, AnswersArriveOnTheMainQueueOncePerRequest) {
  services.setAuthorizationStatus(kAuthorizationStatusAuthorizedWhenInUse);
  manager->requestLocation();
  // The count returned is the number of pending requests the report answered; one requestLocation
  // makes it one.
  EXPECT_EQ(services.reportLocations({{{1, 2}, 3}}), 1u);
  EXPECT_TRUE(recorder->locations.empty()) << "not before the main queue runs";
  device.runUntilIdle();
  EXPECT_EQ(recorder->locations, (std::vector<std::vector<Location>>{{{{1, 2}, 3}}}));
  EXPECT_EQ(services.reportFailure({}), 0u) << "the request was answered";
  EXPECT_EQ(recorder->statuses, (std::vector<AuthorizationStatus>{4}));
}

TEST_F(SimLocationTest, PromptAnswerIsAStatusChangeToEveryManager) {
  auto other = services.makeManager();
  auto otherRecordingDelegate = std::make_shared<RecordingDelegate>();
  other->setDelegate(otherRecordingDelegate);
  EXPECT_FALSE(services.answerPrompt(true)) << "nobody asked";
  manager->requestWhenInUseAuthorization();
  // Denying a prompt that manager requested reaches other too, although other never asked.
  ASSERT_TRUE(services.answerPrompt(false));
  device.runUntilIdle();
  EXPECT_EQ(recorder->statuses, (std::vector<AuthorizationStatus>{kAuthorizationStatusDenied}));
  EXPECT_EQ(otherRecordingDelegate->statuses, recorder->statuses);
  manager->requestWhenInUseAuthorization();
  EXPECT_FALSE(services.promptShown()) << "asked only while not determined";
}

TEST_F(SimLocationTest, HeadingFilterMeasuresTheSmallerAngle) {
  const struct {
    double filter;
    std::vector<double> reported;
    std::vector<double> delivered;
  } cases[] = {
      {5, {10, 14, 15.5, 12, 10.4}, {10, 15.5, 10.4}},
      {5, {358, 2, 3.5}, {358, 3.5}},
      {kHeadingFilterNone, {1, 1, 1.5}, {1, 1, 1.5}},
  };
  // Each delivered heading is the reference for the next. With filter 5, 10 is delivered, 14 is 4
  // away and dropped, 15.5 is 5.5 away and delivered, 12 is dropped, and 10.4 is 5.1 below 15.5
  // and delivered. In the second case 2 lies 4 degrees past 358 across north, not 356, so it is
  // dropped, while 3.5 lies 5.5 away.
  for (const auto& c : cases) {
    recorder->headings.clear();
    manager->setHeadingFilter(c.filter);
    manager->startUpdatingHeading();
    for (double h : c.reported)
      services.reportHeading({h, h});
    manager->stopUpdatingHeading();
    // Reported after stopUpdatingHeading, so it must not appear in any case's deliveries.
    services.reportHeading({100, 100});
    device.runUntilIdle();
    EXPECT_EQ(recorder->headings, c.delivered) << c.filter;
  }
}

TEST_F(SimLocationTest, NothingReachesAGoneDelegateOrManager) {
  services.setAuthorizationStatus(kAuthorizationStatusAuthorizedAlways);
  device.runUntilIdle();
  manager->requestLocation();
  // An empty batch still answers the request and queues a callback; the recorder is released
  // before the queue runs.
  services.reportLocations({});
  recorder.reset();
  device.runUntilIdle();  // the delegate is held weakly: nothing to call

  auto kept = std::make_shared<RecordingDelegate>();
  manager->setDelegate(kept);
  manager->requestLocation();
  services.reportLocations({});
  // The manager goes before its queued answer runs, so kept must hear nothing and the services'
  // list of managers must no longer hold it.
  manager.reset();
  device.runUntilIdle();
  EXPECT_TRUE(kept->locations.empty());
  EXPECT_TRUE(services.managers().empty());
}

}  // namespace
}  // namespace tv::platform
