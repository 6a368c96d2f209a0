// "FirebaseMessaging" on the Linux device with no session bus: no notification service
// (permission denied) and no push-messaging service (register rejected and logged).
#include <stdlib.h>

#include <gtest/gtest.h>

#include <mutex>

#include "platform/linux_device/linux_device.h"
#include "plugins/push/firebase_messaging_plugin.h"
#include "runtime/bridge.h"
#include "support/main_loop.h"

// Tells LeakSanitizer to ignore leaks reported inside the GLib, GObject and GIO libraries.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\n";
}

namespace tv::plugins {
namespace {

TEST(FirebaseMessagingLinuxTest, PermissionIsDeniedAndRegisterIsRejectedWithOneLogLine) {
  // The session bus points at a path that does not exist, so the device finds no notification or
  // push service; the last argument replaces any address already set.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessavine-test-bus", 1);
  platform::LinuxDevice device;
  std::mutex mutex;  // the log may be written from the completion's thread
  std::vector<nlohmann::json> received;
  std::string log;
  // Answers sent to the page are parsed into received; log text is appended under the mutex.
  auto bridge = runtime::Bridge::Create(
      {{},
       {},
       [&](std::string_view line) { received.push_back(nlohmann::json::parse(line)); },
       [&](std::string_view text) {
         std::lock_guard lock(mutex);
         log += text;
       }});
  bridge->registerPlugin(std::make_shared<FirebaseMessagingPlugin>());
  bridge->receive(R"({"id":"1","plugin":"FirebaseMessaging","method":"checkPermissions"})");
  bridge->receive(R"({"id":"2","plugin":"FirebaseMessaging","method":"requestPermissions"})");
  bridge->receive(R"({"id":"3","plugin":"FirebaseMessaging","method":"register"})");
  // The answers arrive asynchronously; the test waits until all three are in, and the ASSERT ends
  // it if they never come.
  ASSERT_TRUE(tv::testing::spinMainLoopUntil([&] { return received.size() == 3; }));
  std::map<std::string, nlohmann::json> answers;
  // Keyed by id, since the answers may come in any order.
  for (auto& line : received)
    answers[line["id"]] = line;
  EXPECT_EQ(answers["1"]["data"], (nlohmann::json{{"permission", "denied"}}));
  EXPECT_EQ(answers["2"]["data"], (nlohmann::json{{"permission", "denied"}}));
  // Only register is checked whole: it rejects, and its error is the one log line below.
  EXPECT_EQ(
      answers["3"],
      (nlohmann::json{{"id", "3"},
                      {"ok", false},
                      {"error", {{"message", "Push messaging is not available on this system"}}}}));
  // Locked again, as the log callback may still run on another thread.
  std::lock_guard lock(mutex);
  EXPECT_EQ(log,
            "[ FirebaseMessaging ]  Error Domain=PushClientErrorDomain Code=1 \"Push messaging is "
            "not available on this system\"\n");
}

}  // namespace
}  // namespace tv::plugins
