#include "support/private_session_bus.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "support/tied_process.h"

namespace tv::testing {

bool PrivateSessionBus::start(Serves serves) {
  stop();
  // Under /tmp rather than $TMPDIR: a socket's path has a short limit.
  char pattern[] = "/tmp/tv-bus-XXXXXX";
  if (!mkdtemp(pattern))
    return false;
  dir_ = pattern;
  const std::string config = dir_ + "/bus.conf";
  std::ofstream(config) << "<busconfig>\n"
                           "  <type>session</type>\n"
                           "  <listen>unix:path="
                        << dir_
                        << "/bus</listen>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n";
  int out = -1;
  // SIGTERM lets the daemon remove its socket.
  pid_ = spawnTied(
      {"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"},
      nullptr, &out, SIGTERM);
  if (pid_ > 0) {
    address_ = readLine(out);  // printed once the bus listens
    close(out);
  }
  if (address_.empty()) {
    stop();
    return false;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  if (serves == kSessionAndSystemBus)
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  return true;
}

void PrivateSessionBus::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  address_.clear();
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    dir_.clear();
  }
}

}  // namespace tv::testing
