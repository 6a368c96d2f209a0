#include "host/window_shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace tv::host {
namespace {

using ::testing::HasSubstr;

TEST(WindowShellTest, RefusesWhatItCannotShowWithAClearMessage) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::string app = std::string(TV_SOURCE_DIR) + "/webapp";
  struct Case {
    std::string target;
    std::string message;
  } cases[] = {
      {app + "/missing", "no such folder"},
      {std::string(TV_SOURCE_DIR) + "/src", "has no index.html"},
      {app, "cannot open a display"},
      {app, "xvfb-run"},
      {app, "--headless"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::ostringstream err;
    EXPECT_EQ(runWindowed(c.target, "", err), 1);
    EXPECT_THAT(err.str(), HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace tv::host
