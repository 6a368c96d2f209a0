/*
 * Checks the simulated URLOpener on a SimDevice: open() does not answer during the call but only
 * once the device runs its queue, the simulator records each address in order, and setOpens(false)
 * makes the next answer false.
 */
#include "platform/url_opener/url_opener.h"

#include <gtest/gtest.h>

#include "platform/core/sim_device.h"

namespace tv::platform {
namespace {

TEST(URLOpenerTest, SimulatedFaceRecordsAndAnswersOnTheMainQueueLater) {
  SimDevice device;
  auto& opener = device.sim<SimURLOpener>();
  std::vector<bool> answers;
  URLOpener::current().open("https://example.com/",
                            [&](bool opened) { answers.push_back(opened); });
  EXPECT_TRUE(answers.empty());
  device.runUntilIdle();
  opener.setOpens(false);
  URLOpener::current().open(URLOpener::kOpenSettingsURLString,
                            [&](bool o) { answers.push_back(o); });
  device.runUntilIdle();
  EXPECT_EQ(opener.opened(), (std::vector<std::string>{"https://example.com/", "app-settings:"}));
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace tv::platform
