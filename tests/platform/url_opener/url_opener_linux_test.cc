#include <gtest/gtest.h>

#include "platform/linux_device/linux_device.h"
#include "platform/url_opener/url_opener.h"
#include "support/main_loop.h"

namespace tv::platform {
namespace {

// Only https pages go to the desktop's opener: the app's settings page does not exist
// there, and other schemes could start any program the desktop maps them to.
TEST(LinuxURLOpenerTest, OnlyHttpsCanBeOpenedAndTheRestIsRefusedWithoutLaunching) {
  LinuxDevice device;
  auto& opener = URLOpener::current();
  EXPECT_TRUE(opener.canOpenURL("https://example.com/help"));
  EXPECT_TRUE(opener.canOpenURL("HTTPS://example.com/"));
  std::vector<bool> answers;
  for (const char* url : {URLOpener::kOpenSettingsURLString, "http://example.com/",
                          "file:///etc/passwd", "mailto:a@example.com", "https:relative", ""}) {
    EXPECT_FALSE(opener.canOpenURL(url)) << url;
    opener.open(url, [&](bool opened) { answers.push_back(opened); });
  }
  ASSERT_TRUE(testing::spinMainLoopUntil([&] { return answers.size() == 6; }));
  EXPECT_EQ(answers, std::vector<bool>(6, false));
}

}  // namespace
}  // namespace tv::platform
