/*
 * Checks that the simulated push client reads its options file on configure and delivers
 * registration identifiers to its delegate. A configure that succeeds is counted once however
 * often it is called, while a failing one runs again on each call. A deeply nested file is refused
 * with a message on stderr naming the file. Identifiers reach the delegate only when the device's
 * main queue runs, and the client does not keep the delegate alive.
 */
#include "platform/push_client/push_client.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/sim_device.h"
#include "support/temp_dir.h"

namespace tv::platform {
namespace {

TEST(PushClientTest, CoreIsConfiguredOnceFromAnOptionsFileWithAProject) {
  tv::testing::TempDir dir;
  // Valid JSON without a projectID, so configuring from it must fail.
  std::ofstream(dir.path() / "no-project.json") << R"({"senderID": "1"})";
  std::ofstream(dir.path() / "not-json.json") << "projectID";
  const std::vector<std::pair<std::string, bool>> cases = {
      {TV_SOURCE_DIR "/resources/PushClient-Options.json", true},
      {(dir.path() / "missing.json").string(), false},
      {(dir.path() / "no-project.json").string(), false},
      {(dir.path() / "not-json.json").string(), false},
  };
  for (const auto& [file, configures] : cases) {
    SimDevice device;
    auto& client = device.sim<SimPushClient>();
    client.setOptionsFile(file);
    client.configure();
    // Called twice to tell the configured case, counted once, from the failing case, counted
    // twice.
    client.configure();
    EXPECT_EQ(client.isConfigured(), configures) << file;
    // A configured core is not configured again; a failed one tries again.
    EXPECT_EQ(client.configurations(), configures ? 1 : 2) << file;
  }
  // A file nested deeper than any options need is refused as such, and named.
  const auto deep = dir.path() / "deep.json";
  // 50,000 nested brackets under key x, far past the 128-level limit the message names.
  std::ofstream(deep) << R"({"projectID":"p","x":)" << std::string(50'000, '[')
                      << std::string(50'000, ']') << "}";
  SimDevice device;
  auto& client = device.sim<SimPushClient>();
  client.setOptionsFile(deep.string());
  ::testing::internal::CaptureStderr();
  client.configure();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tessavine: push messaging is not configured: " + deep.string() +
                " is nested deeper than 128 levels\n");
  EXPECT_FALSE(client.isConfigured());
}

// The delegate that records the identifiers it is told.
struct Recorder : PushClientDelegate {
  void registrationReceived(PushClient&, std::optional<std::string> identifier) override {
    identifiers.push_back(identifier.value_or("<none>"));
  }
  std::vector<std::string> identifiers;
};

TEST(PushClientTest, IdentifiersReachALiveDelegateOnTheMainQueue) {
  SimDevice device;
  auto& client = device.sim<SimPushClient>();
  auto recorder = std::make_shared<Recorder>();
  client.setDelegate(recorder);
  client.deliverRegistrationIdentifier("fid-1");
  EXPECT_TRUE(recorder->identifiers.empty());
  client.deliverRegistrationIdentifier(std::nullopt);
  device.runUntilIdle();
  EXPECT_EQ(recorder->identifiers, (std::vector<std::string>{"fid-1", "<none>"}));
  // Held weakly to check that the pending delivery of fid-2 does not keep the recorder alive.
  std::weak_ptr<Recorder> gone = recorder;
  recorder.reset();
  client.deliverRegistrationIdentifier("fid-2");
  device.runUntilIdle();
  EXPECT_TRUE(gone.expired());
}

}  // namespace
}  // namespace tv::platform
