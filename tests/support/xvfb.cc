#include "support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace tv::testing {

std::string XvfbServer::start() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return "cannot make a pipe for Xvfb";
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0)
    return "cannot fork Xvfb";
  if (pid_ == 0) {
    // The server ends with the test process, however that ends (a crash, a kill, a
    // failed assertion that skips the destructor): the kernel signals it.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
      _exit(127);
    dup2(fds[1], 3);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  if (number.empty()) {
    stop();
    return "Xvfb did not start (is the xvfb package installed?)";
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return {};
}

void XvfbServer::stop() {
  if (pid_ <= 0)
    return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace tv::testing
