#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux_device/linux_device.h"
#include "platform/url_opener/url_opener.h"
#include "support/log_lines.h"
#include "support/main_loop.h"
#include "support/temp_dir.h"
#include "support/tied_process.h"

namespace tv::platform {
namespace {

namespace fs = std::filesystem;

// Asked of the opener on each desktop, in this order. Only https pages go to the
// desktop: the app's settings page does not exist there, and other schemes could start
// any program the desktop maps them to.
const std::vector<std::string> kURLs = {"https://example.com/help",
                                        "HTTPS://example.com/",
                                        URLOpener::kOpenSettingsURLString,
                                        "http://example.com/",
                                        "file:///etc/passwd",
                                        "mailto:a@example.com",
                                        "https:relative",
                                        ""};

// A desktop of the test's own: its own data and configuration folders and no session
// bus, with or without a stand-in browser that is the default application for https
// and writes each address it is given to the file `opened`.
class Desktop {
 public:
  explicit Desktop(bool withBrowser) {
    for (const char* sub : {"data/applications", "config", "none"})
      fs::create_directories(dir_.path() / sub);
    if (!withBrowser)
      return;
    const fs::path browser = dir_.path() / "browser";
    std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened().string() << "'\n";
    fs::permissions(browser, fs::perms::owner_all);
    std::ofstream(dir_.path() / "data/applications/standin-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" << browser.string()
        << " %u\nMimeType=x-scheme-handler/https;\n";
    std::ofstream(dir_.path() / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=standin-browser.desktop\n";
  }

  fs::path opened() const { return dir_.path() / "opened"; }

  // What the opener on a Linux device of its own answers for each of kURLs, in a child
  // process living on this desktop: canOpenURL as 1 or 0, a space, then open()'s
  // answers the same way.
  std::string answers() const {
    int fromChild = -1;
    const pid_t child = testing::forkTied(nullptr, &fromChild);
    if (child == 0)
      _exit(answerInChild());
    std::string line = testing::readLine(fromChild);
    close(fromChild);
    int status = 0;
    waitpid(child, &status, 0);
    return line;
  }

  // The addresses the stand-in browser was given, once it has been given `count`.
  std::vector<std::string> openedAddresses(std::size_t count) const {
    std::vector<std::string> addresses;
    for (int i = 0; i < 100 && addresses.size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      addresses.clear();
      std::ifstream in(opened());
      for (std::string line; std::getline(in, line);)
        addresses.push_back(line);
    }
    return addresses;
  }

 private:
  int answerInChild() const {
    const std::string root = dir_.path().string();
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root + "/none").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root + "/none").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root + "/none/bus").c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    LinuxDevice device;
    auto& opener = URLOpener::current();
    std::string can;
    std::vector<int> opened(kURLs.size(), -1);
    for (std::size_t i = 0; i < kURLs.size(); ++i) {
      can += opener.canOpenURL(kURLs[i]) ? '1' : '0';
      opener.open(kURLs[i], [&opened, i](bool o) { opened[i] = o; });
    }
    testing::spinMainLoopUntil([&] {
      for (int o : opened)
        if (o < 0)
          return false;
      return true;
    });
    std::ostringstream line;
    line << can << ' ';
    for (int o : opened)
      line << (o < 0 ? '?' : static_cast<char>('0' + o));
    std::cout << line.str() << std::endl;
    return 0;
  }

  testing::TempDir dir_{"url-opener"};
};

// canOpenURL says yes exactly where open() hands the address to an application.
TEST(LinuxURLOpenerTest, CanOpenOnlyHttpsAndOnlyWhereTheDesktopHasABrowser) {
  Desktop withBrowser(true);
  EXPECT_EQ(withBrowser.answers(), "11000000 11000000");
  // Each address starts a browser of its own; they may write in either order.
  auto opened = withBrowser.openedAddresses(2);
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{"HTTPS://example.com/", "https://example.com/help"}));

  Desktop bare(false);
  EXPECT_EQ(bare.answers(), "00000000 00000000");
  EXPECT_FALSE(fs::exists(bare.opened()));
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
