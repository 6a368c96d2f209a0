// A second start of the desktop app as a user makes it: the executable run again while
// the first start runs, on the same display and session bus.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/private_session_bus.h"
#include "support/temp_dir.h"
#include "support/tied_process.h"
#include "support/xvfb.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Whether `name` has an owner on the bus at `address` within 60 s.
bool nameOwned(const std::string& address, const char* name) {
  GDBusConnection* bus = tv::testing::connectToBus(address);
  bool owned = false;
  for (int tries = 0; bus && !owned && tries < 600; ++tries) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (reply) {
      gboolean has = FALSE;
      g_variant_get(reply, "(b)", &has);
      owned = has;
      g_variant_unref(reply);
    }
    if (!owned)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (bus)
    g_object_unref(bus);
  return owned;
}

struct Outcome {
  int status;
  std::string err;
};

// Runs the shell with `arguments` to its end (at most 60 s).
Outcome runShell(const std::string& arguments) {
  tv::testing::TempDir dir("tv_second_start");
  auto err = dir.path() / "err";
  std::string command = "timeout 60 " + std::string(TV_SHELL_BINARY) + " " + arguments +
                        " >/dev/null 2>" + err.string() + " </dev/null";
  int status = std::system(command.c_str());
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

TEST(SecondStartTest, OpensAnotherWindowOfTheSameAppAndRefusesAnotherApp) {
  tv::testing::XvfbServer xvfb;
  ASSERT_EQ(xvfb.start(), "");
  tv::testing::PrivateSessionBus bus;
  if (!bus.start())
    GTEST_SKIP() << "no dbus-daemon for a private session bus";
  tv::testing::TempDir data("tv_second_start");
  setenv("TESSAVINE_DATA_DIR", data.path().c_str(), 1);
  // The starts that end normally run no leak check of the toolkit's own allocations.
  const char* asan = std::getenv("ASAN_OPTIONS");
  setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);

  const auto webapp = std::filesystem::canonical(std::string(TV_SOURCE_DIR) + "/webapp");
  pid_t first = tv::testing::spawnTied({TV_SHELL_BINARY, webapp.string()}, nullptr, nullptr);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(nameOwned(bus.address(), "app.tessavine.shell"));

  tv::testing::TempDir other("tv_other_app");
  std::ofstream(other.path() / "index.html") << "<title>other</title>";
  for (std::string app : {other.path().string(), std::string("http://127.0.0.1:9/")}) {
    SCOPED_TRACE(app);
    Outcome o = runShell(app);
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr("tessavine: app.tessavine.shell is already running, showing " +
                                 webapp.string()));
    EXPECT_THAT(o.err, HasSubstr("another bundle identifier"));
    EXPECT_THAT(o.err, HasSubstr("tessavine --info FILE " + app));
  }
  // The same folder, however it is spelled: another window of the running app.
  for (std::string app : {webapp.string() + "/", std::string(TV_SOURCE_DIR) + "/src/../webapp"}) {
    SCOPED_TRACE(app);
    Outcome o = runShell(app);
    EXPECT_EQ(o.status, 0);
    EXPECT_THAT(o.err, Not(HasSubstr("already running")));
  }
  // With a bundle identifier of its own, another app runs alongside.
  pid_t alongside = tv::testing::spawnTied(
      {TV_SHELL_BINARY, "--info", std::string(TV_SOURCE_DIR) + "/examples/info.json",
       other.path().string()},
      nullptr, nullptr);
  ASSERT_GT(alongside, 0);
  EXPECT_TRUE(nameOwned(bus.address(), "app.tessavine.example"));
  EXPECT_EQ(waitpid(alongside, nullptr, WNOHANG), 0) << "it ended";
  stop(alongside);
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first start ended";
  stop(first);
}

}  // namespace
