#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/linux_device/linux_device.h"
#include "platform/url_opener/url_opener.h"
#include "support/log_lines.h"
#include "support/main_loop.h"
#include "support/temp_dir.h"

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

// A shared address of a megabyte, refused or failing to open, is logged cut.
TEST(LinuxURLOpenerTest, HugeAddressesAreLoggedCutWithTheirSize) {
  // No desktop data or settings: no handler for https, so nothing starts and the
  // desktop's failure is what gets logged.
  tv::testing::TempDir desktop;
  for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
    setenv(name, desktop.path().c_str(), 1);
  LinuxDevice device;
  auto& opener = URLOpener::current();
  const std::string path(1 << 20, 'a');
  for (const std::string& url : {"https://a.example/" + path, "http://a.example/" + path}) {
    std::vector<bool> answers;
    ::testing::internal::CaptureStderr();
    opener.open(url, [&](bool opened) { answers.push_back(opened); });
    bool answered = testing::spinMainLoopUntil([&] { return !answers.empty(); });
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answers, std::vector<bool>{false}) << url.substr(0, 8);
    EXPECT_TRUE(tv::testing::LogLinesBounded(log, url.size())) << url.substr(0, 8);
  }
}

}  // namespace
}  // namespace tv::platform
