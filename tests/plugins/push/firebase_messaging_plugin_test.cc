/*
 * Exercises FirebaseMessagingPlugin and its FirebaseMessaging implementation against simulated
 * user notifications, push client and remote-notification services, with the default
 * NotificationCenter carrying the app delegate's posts. Loading configures the push client if
 * needed, requests remote registration, makes the implementation the bridge's push router handler
 * and observes the register and receive posts. Calls go through the implementation, which
 * setImplementation(nullptr) removes. Errors reject with their description and log one line. An
 * incoming notification goes to the push client first, then out as an event that waits for a
 * listener, and only then is answered.
 */
#include "plugins/push/firebase_messaging_plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/core/notification_center.h"
#include "platform/push_client/push_client.h"
#include "platform/remote_notifications/remote_notifications.h"
#include "platform/user_notifications/user_notifications.h"
#include "plugins/push/firebase_messaging.h"
#include "support/fake_web_app.h"

namespace tv::plugins {
namespace {

using nlohmann::json;
using platform::Error;
using platform::NotificationCenter;

constexpr char kPlugin[] = "FirebaseMessaging";

// Stands in for the application delegate: posts what it is told, as the app shell does.
class PostingDelegate : public platform::RemoteNotificationsDelegate {
 public:
  void didRegisterForRemoteNotifications(const platform::Data& token) override {
    NotificationCenter::defaultCenter().post(platform::kDidRegisterForRemoteNotifications, token);
  }
  void didFailToRegisterForRemoteNotifications(const Error& error) override {
    NotificationCenter::defaultCenter().post(platform::kDidFailToRegisterForRemoteNotifications,
                                             error);
  }
  void didReceiveRemoteNotification(const platform::Dictionary& userInfo,
                                    platform::FetchCompletionHandler completion) override {
    // The completion is posted ahead of the user info, the same order the tests below use when
    // they post directly.
    NotificationCenter::defaultCenter().post(platform::kDidReceiveRemoteNotification,
                                             std::move(completion), userInfo);
  }
};

class FirebaseMessagingPluginTest : public ::testing::Test {
 protected:
  platform::SimUserNotificationCenter& centre() {
    return app.device().sim<platform::SimUserNotificationCenter>();
  }
  platform::SimPushClient& client() { return app.device().sim<platform::SimPushClient>(); }
  platform::SimRemoteNotifications& remote() {
    return app.device().sim<platform::SimRemoteNotifications>();
  }
  std::shared_ptr<FirebaseMessagingPlugin> load() {
    return app.add(std::make_shared<FirebaseMessagingPlugin>());
  }
  std::vector<json> events(const char* name) { return app.events(kPlugin, name); }
  void present(platform::NotificationRequest request) {
    platform::UserNotificationCenter::current().add(std::move(request));
    app.run();
  }

  testing::FakeWebApp app;
  // The refusal used below; its localizedDescription is what rejections show, and the log line
  // adds its domain and code.
  const Error denied{"UNErrorDomain", 1, "Notifications are not allowed for this application"};
};

// Whether or not the client was configured beforehand, it ends up configured once, so the load
// step configures only when needed.
TEST_F(FirebaseMessagingPluginTest, LoadStepConfiguresOnceRegistersAndTakesItsRoles) {
  for (bool configuredBefore : {false, true}) {
    SCOPED_TRACE(configuredBefore);
    testing::FakeWebApp fresh;
    auto& sim = fresh.device().sim<platform::SimPushClient>();
    if (configuredBefore)
      sim.configure();
    auto plugin = fresh.add(std::make_shared<FirebaseMessagingPlugin>());
    EXPECT_TRUE(sim.isConfigured());
    EXPECT_EQ(sim.configurations(), 1);
    EXPECT_EQ(fresh.device().sim<platform::SimRemoteNotifications>().registrationRequests(), 1);
    // The router's handler is the implementation object, not the plugin itself.
    EXPECT_EQ(fresh.bridge().pushRouter().handler(), plugin->implementation());
    for (const char* name :
         {platform::kDidRegisterForRemoteNotifications, platform::kDidReceiveRemoteNotification})
      EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(name), 1u) << name;
    // Registration failures are not observed, so such posts reach no one (see the last test).
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(
                  platform::kDidFailToRegisterForRemoteNotifications),
              0u);
  }
}

// Creating the implementation with no bridge still configures the client and requests
// registration, but no router handler is set.
TEST_F(FirebaseMessagingPluginTest, WithoutABridgeTheObjectIsNoRouterHandlerButStillRegisters) {
  auto plugin = std::make_shared<FirebaseMessagingPlugin>();
  auto implementation = FirebaseMessaging::Create(plugin);
  EXPECT_EQ(app.bridge().pushRouter().handler(), nullptr);
  EXPECT_EQ(remote().registrationRequests(), 1);
  EXPECT_TRUE(client().isConfigured());
}

TEST_F(FirebaseMessagingPluginTest, CheckPermissionsGivesTheWordForEveryStatus) {
  load();
  // Statuses 2, 3 and 4 map to granted, 1 to denied, and 0 or anything outside 0..4 to prompt.
  const std::vector<std::pair<platform::NotificationAuthorizationStatus, const char*>> cases = {
      {0, "prompt"},  {1, "denied"}, {2, "granted"}, {3, "granted"},
      {4, "granted"}, {5, "prompt"}, {-1, "prompt"}};
  for (const auto& [status, word] : cases) {
    centre().setAuthorizationStatus(status);
    EXPECT_EQ(app.resolved(app.call(kPlugin, "checkPermissions")), (json{{"permission", word}}))
        << status;
  }
  // Checking permissions logs nothing.
  EXPECT_TRUE(app.logLines.empty());
}

// Each call sends its own authorization request and waits; the centre answers them in request
// order, so the first answer settles granted.
TEST_F(FirebaseMessagingPluginTest, RequestPermissionsResolvesTheDecisionOrRejectsAnError) {
  load();
  auto granted = app.call(kPlugin, "requestPermissions");
  auto declined = app.call(kPlugin, "requestPermissions");
  auto failed = app.call(kPlugin, "requestPermissions");
  EXPECT_FALSE(app.answer(granted)) << "waits for the user";
  // Three requests, each with the same option value 7.
  EXPECT_EQ(centre().authorizationRequests(), (std::vector<platform::AuthorizationOptions>(3, 7)));

  ASSERT_TRUE(centre().answerAuthorizationRequest(true, std::nullopt));
  ASSERT_TRUE(centre().answerAuthorizationRequest(false, std::nullopt));
  // An error wins even when the answer says granted.
  ASSERT_TRUE(centre().answerAuthorizationRequest(true, denied));
  app.run();

  EXPECT_EQ(app.resolved(granted), (json{{"permission", "granted"}}));
  EXPECT_EQ(app.resolved(declined), (json{{"permission", "denied"}}));
  // Only the failed call logs, with the error's domain, code and description.
  EXPECT_EQ(app.rejected(failed), denied.localizedDescription);
  EXPECT_EQ(app.logLines,
            (std::vector<std::string>{"[ FirebaseMessaging ]  Error Domain=UNErrorDomain Code=1 "
                                      "\"Notifications are not allowed for this application\"\n"}));
  for (const auto& id : {granted, declined, failed})
    EXPECT_EQ(app.answerCount(id), 1u);
}

// Auto-init stays off until the first register call turns it on; both calls wait on the client,
// which answers them in order.
TEST_F(FirebaseMessagingPluginTest, RegisterSwitchesAutoInitOnFirstAndSettlesFromTheClient) {
  load();
  EXPECT_FALSE(client().isAutoInitEnabled());
  auto ok = app.call(kPlugin, "register");
  EXPECT_TRUE(client().isAutoInitEnabled());
  auto failed = app.call(kPlugin, "register");
  EXPECT_EQ(client().pendingRegistrations(), 2u);
  EXPECT_FALSE(app.answer(ok));

  ASSERT_TRUE(client().answerRegistration(std::nullopt));
  ASSERT_TRUE(client().answerRegistration(
      Error{platform::kPushClientErrorDomain, 7, "The registration timed out"}));
  app.run();
  // Success resolves with no data key, only id and ok.
  EXPECT_EQ(*app.answer(ok), (json{{"id", ok}, {"ok", true}})) << "resolved without data";
  EXPECT_EQ(app.rejected(failed), "The registration timed out");
  EXPECT_EQ(app.logLines, (std::vector<std::string>{"[ FirebaseMessaging ]  Error "
                                                    "Domain=PushClientErrorDomain Code=7 "
                                                    "\"The registration timed out\"\n"}));
  // Registering does not itself send a fidReceived event.
  EXPECT_TRUE(events(FirebaseMessagingPlugin::kFidReceivedEvent).empty());
}

// With the implementation removed each method rejects with kNotLoaded at once, and nothing reaches
// the centre or the client.
TEST_F(FirebaseMessagingPluginTest, CallsWithoutTheImplementationAreRejectedAtOnce) {
  auto plugin = load();
  plugin->setImplementation(nullptr);
  for (const char* method : {"checkPermissions", "requestPermissions", "register"})
    EXPECT_EQ(app.rejected(app.call(kPlugin, method)), FirebaseMessagingPlugin::kNotLoaded)
        << method;
  EXPECT_EQ(centre().authorizationRequests().size(), 0u);
  EXPECT_EQ(client().pendingRegistrations(), 0u);
}

// Identifiers delivered before a listener exists are kept and replayed, in order, on the first
// addListener; a missing identifier is sent as an empty object instead of being dropped.
TEST_F(FirebaseMessagingPluginTest, RegistrationIdentifierEventsWaitForTheFirstListener) {
  load();
  client().deliverRegistrationIdentifier("fid-1");
  client().deliverRegistrationIdentifier(std::nullopt);
  app.run();
  EXPECT_TRUE(events("fidReceived").empty());
  app.addListener(kPlugin, "fidReceived");
  EXPECT_EQ(events("fidReceived"), (std::vector<json>{{{"fid", "fid-1"}}, json::object()}));
}

// Each foreground notification's payload is recorded by the push client, sent as an event with id,
// title, subtitle, body and data, and its presentation answered with options 27.
TEST_F(FirebaseMessagingPluginTest, ForegroundNotificationIsRecordedThenSentAndAnswered27) {
  load();
  app.addListener(kPlugin, "notificationReceived");
  present({"n1", {"Delayed", "", "The 08:12 runs late", {{"line", "S1"}, {"minutes", 5}}, {}}});
  // n2's data holds a NaN; its event carries empty data, while the client still records both
  // payloads.
  present({"n2", {"", "", "", {{"bad", std::numeric_limits<double>::quiet_NaN()}}, {}}});

  auto presented = centre().presented();
  ASSERT_EQ(presented.size(), 2u);
  EXPECT_EQ(presented[0].options, 27u);
  EXPECT_EQ(presented[1].options, 27u);
  EXPECT_EQ(client().receivedMessages().size(), 2u);
  EXPECT_EQ(client().receivedMessages()[0], (platform::Dictionary{{"line", "S1"}, {"minutes", 5}}));
  EXPECT_EQ(events("notificationReceived"), (std::vector<json>{
                                                {{"notification",
                                                  {{"body", "The 08:12 runs late"},
                                                   {"data", {{"line", "S1"}, {"minutes", 5}}},
                                                   {"id", "n1"},
                                                   {"subtitle", ""},
                                                   {"title", "Delayed"}}}},
                                                {{"notification",
                                                  {{"body", ""},
                                                   {"data", json::object()},
                                                   {"id", "n2"},
                                                   {"subtitle", ""},
                                                   {"title", ""}}}},
                                            }));
}

// The default and dismiss identifiers are sent as tap and dismiss, any other identifier as it is;
// inputValue appears only when reply text is given, even empty.
TEST_F(FirebaseMessagingPluginTest, ResponsesNameTheActionAndCarryOnlyATypedReply) {
  load();
  app.addListener(kPlugin, "notificationActionPerformed");
  present({"n1", {"Title", "Sub", "Body", {{"k", "v"}}, {}}});
  const json notification = {{"body", "Body"},
                             {"data", {{"k", "v"}}},
                             {"id", "n1"},
                             {"subtitle", "Sub"},
                             {"title", "Title"}};
  struct Case {
    std::string action;
    std::optional<std::string> text;
    json expected;
  };
  const std::vector<Case> cases = {
      {platform::kNotificationDefaultActionIdentifier, std::nullopt, {{"actionId", "tap"}}},
      {platform::kNotificationDismissActionIdentifier, std::nullopt, {{"actionId", "dismiss"}}},
      {"snooze", std::nullopt, {{"actionId", "snooze"}}},
      {"reply", "On my way", {{"actionId", "reply"}, {"inputValue", "On my way"}}},
      {"reply", "", {{"actionId", "reply"}, {"inputValue", ""}}},
  };
  // All responses go to the one presented notification before the app runs once.
  for (const auto& c : cases)
    ASSERT_TRUE(centre().respond("n1", c.action, c.text));
  app.run();
  auto sent = events("notificationActionPerformed");
  ASSERT_EQ(sent.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    json expected = cases[i].expected;
    expected["notification"] = notification;
    EXPECT_EQ(sent[i], expected) << i;
  }
  // Each response hands the payload to the client again, on top of the one from presenting.
  EXPECT_EQ(client().receivedMessages().size(), 1u + cases.size());
}

TEST_F(FirebaseMessagingPluginTest, BackgroundNotificationIsSentThenItsHandlerGetsNewDataOnce) {
  load();
  PostingDelegate appDelegate;
  remote().setDelegate(&appDelegate);
  // The remote notification goes through PostingDelegate, which posts it with its completion.
  ASSERT_TRUE(remote().deliverRemoteNotification({{"aps", platform::Dictionary{}}, {"id", 7}}));
  // Without user info: the client is not told, the event still goes out.
  int calls = 0;
  NotificationCenter::defaultCenter().post(
      platform::kDidReceiveRemoteNotification,
      platform::FetchCompletionHandler([&](platform::BackgroundFetchResult) { ++calls; }));
  app.run();
  app.addListener(kPlugin, "notificationReceived");

  // Background events carry only data, with no id or texts; the second has empty data because it
  // was posted without user info.
  EXPECT_EQ(events("notificationReceived"),
            (std::vector<json>{{{"notification", {{"data", {{"aps", json::object()}, {"id", 7}}}}}},
                               {{"notification", {{"data", json::object()}}}}}));
  EXPECT_EQ(client().receivedMessages().size(), 1u);
  // One result list per delivered notification: the delegate-delivered one was answered once, with
  // kNewData.
  EXPECT_EQ(remote().fetchResults(), (std::vector<std::vector<platform::BackgroundFetchResult>>{
                                         {platform::BackgroundFetchResult::kNewData}}));
  // The directly posted handler is also called exactly once.
  EXPECT_EQ(calls, 1);
  // The delegate is a local, so it is removed before it goes out of scope.
  remote().setDelegate(nullptr);
}

// Records when its events go out, against what the client has recorded by then.
class OrderRecordingPlugin : public FirebaseMessagingPlugin {
 public:
  // Records the step before the base class sends the event, so the counts show what the client and
  // centre held at that moment.
  void handleNotificationReceived(const platform::UserNotification& n) override {
    steps.push_back("event after " + messages());
    FirebaseMessagingPlugin::handleNotificationReceived(n);
  }
  void handleRemoteNotificationReceived(const platform::Notification& n) override {
    steps.push_back("event after " + messages());
    FirebaseMessagingPlugin::handleRemoteNotificationReceived(n);
  }
  // The client's messages and the notifications whose presentation was answered.
  static std::string messages() {
    // Reads whichever device is current, cast to SimDevice as in these tests.
    auto& device = static_cast<platform::SimDevice&>(platform::Device::current());
    return std::to_string(device.sim<platform::SimPushClient>().receivedMessages().size()) +
           " messages, " +
           std::to_string(device.sim<platform::SimUserNotificationCenter>().presented().size()) +
           " presented";
  }
  std::vector<std::string> steps;
};

// For the foreground notification the client has its message (1) but the presentation is not yet
// answered (0); for the background one the client has both messages and the earlier presentation
// is answered. The handler runs after the event, and this post is handled without a further
// app.run.
TEST_F(FirebaseMessagingPluginTest, PayloadGoesToTheClientThenTheEventThenTheAnswer) {
  auto plugin = app.add(std::make_shared<OrderRecordingPlugin>());
  present({"n1", {"t", "", "b", {{"k", 1}}, {}}});
  NotificationCenter::defaultCenter().post(
      platform::kDidReceiveRemoteNotification,
      platform::FetchCompletionHandler(
          [&](platform::BackgroundFetchResult) { plugin->steps.push_back("handler"); }),
      platform::Dictionary{{"k", 2}});
  EXPECT_EQ(plugin->steps,
            (std::vector<std::string>{"event after 1 messages, 0 presented",
                                      "event after 2 messages, 1 presented", "handler"}));
  EXPECT_EQ(centre().presented().at(0).options, 27u);
}

// Without the implementation a background notification sends no event and reaches no client, yet
// its handler is still answered with kNewData.
TEST_F(FirebaseMessagingPluginTest, WithoutTheImplementationABackgroundNotificationOnlyAnswers) {
  auto plugin = load();
  plugin->setImplementation(nullptr);
  std::vector<platform::BackgroundFetchResult> results;
  NotificationCenter::defaultCenter().post(
      platform::kDidReceiveRemoteNotification,
      platform::FetchCompletionHandler(
          [&](platform::BackgroundFetchResult r) { results.push_back(r); }),
      platform::Dictionary{{"id", 1}});
  app.run();
  app.addListener(kPlugin, "notificationReceived");
  EXPECT_TRUE(events("notificationReceived").empty());
  EXPECT_TRUE(client().receivedMessages().empty());
  EXPECT_EQ(results, (std::vector{platform::BackgroundFetchResult::kNewData}));
}

// Only a post carrying a Data object sets the client's device token; a string or no object leaves
// it unset.
TEST_F(FirebaseMessagingPluginTest, OnlyDataObjectsBecomeTheClientsDeviceToken) {
  load();
  PostingDelegate appDelegate;
  remote().setDelegate(&appDelegate);
  NotificationCenter::defaultCenter().post(platform::kDidRegisterForRemoteNotifications,
                                           std::string("not data"));
  NotificationCenter::defaultCenter().post(platform::kDidRegisterForRemoteNotifications);
  EXPECT_FALSE(client().deviceToken());
  // The token the delegate posts becomes the client's token byte for byte.
  ASSERT_TRUE(remote().deliverDeviceToken({0xde, 0xad, 0x00}));
  EXPECT_EQ(client().deviceToken(), (platform::Data{0xde, 0xad, 0x00}));
  // A failure reaches nobody here, and changes nothing.
  ASSERT_TRUE(remote().deliverRegistrationFailure(denied));
  EXPECT_EQ(client().deviceToken(), (platform::Data{0xde, 0xad, 0x00}));
  remote().setDelegate(nullptr);
}

}  // namespace
}  // namespace tv::plugins
