#include "support/private_session_bus.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "support/tied_process.h"

namespace tv::testing {

bool PrivateSessionBus::start(Serves serves) {
  stop();
  // The daemon reads its configuration once, so the file goes as soon as the bus
  // listens. It makes its socket in /tmp (a socket's path has a short limit) and
  // removes it when it ends.
  char config[] = "/tmp/tv-bus-XXXXXX.conf";
  const int fd = mkstemps(config, 5);
  if (fd < 0)
    return false;
  close(fd);
  std::ofstream(config) << "<busconfig>\n"
                           "  <type>session</type>\n"
                           "  <listen>unix:dir=/tmp</listen>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n";
  int out = -1;
  // SIGTERM lets the daemon remove its socket.
  pid_ = spawnTied({"dbus-daemon", std::string("--config-file=") + config, "--nofork",
                    "--nopidfile", "--print-address=1"},
                   nullptr, &out, SIGTERM);
  if (pid_ > 0) {
    address_ = readLine(out);  // printed once the bus listens
    close(out);
  }
  unlink(config);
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
}

GDBusConnection* connectToBus(const std::string& address, GError** error) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error);
}

}  // namespace tv::testing
