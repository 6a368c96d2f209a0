/*
 * Checks that a crash of the test process also ends its Xvfb: a forked child stands in for the
 * test process, sends the server's pid through one pipe and aborts when the other pipe says go.
 */
#include "support/xvfb.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace tv::testing {
namespace {

TEST(XvfbServerTest, ServerEndsWhenTheTestProcessCrashes) {
  int started[2], go[2];
  ASSERT_EQ(pipe(started), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    // A test process that starts its server and crashes before it could stop it.
    XvfbServer server;
    pid_t pid = server.start().empty() ? server.pid() : -1;
    char byte;
    if (write(started[1], &pid, sizeof pid) != sizeof pid || read(go[0], &byte, 1) != 1)
      _exit(1);
    std::abort();
  }
  close(started[1]);
  close(go[0]);
  pid_t server = -1;
  ASSERT_EQ(read(started[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
  ASSERT_GT(server, 0) << "Xvfb did not start";
  // The pidfd is opened before the go byte lets the child crash, while the server is still up, and
  // it keeps naming that process even if its pid is reused.
  int handle = static_cast<int>(syscall(SYS_pidfd_open, server, 0));
  ASSERT_GE(handle, 0);
  ASSERT_EQ(write(go[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(test, &status, 0), test);
  ASSERT_TRUE(WIFSIGNALED(status));
  pollfd ended{handle, POLLIN, 0};
  // A pidfd becomes readable when its process ends; the wait gives up after ten seconds.
  bool gone = poll(&ended, 1, 10000) == 1;
  EXPECT_TRUE(gone) << "Xvfb " << server << " outlived its test process";
  if (!gone)
    kill(server, SIGTERM);
  close(handle);
  close(started[0]);
  close(go[1]);
}

}  // namespace
}  // namespace tv::testing
