/*
 * Runs Xvfb as a tied child that sends its display number back through a stdout pipe, then points
 * DISPLAY at that display; stop() signals the server and reaps it.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/tied_process.h"

namespace tv::testing {

std::string XvfbServer::start() {
  int out = -1;
  pid_ = forkTied(nullptr, &out, SIGTERM);
  if (pid_ < 0)
    return "cannot fork Xvfb";
  if (pid_ == 0) {
    // Xvfb writes its display number to descriptor 3, the pipe; its other output goes
    // nowhere.
    dup2(STDOUT_FILENO, 3);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // An empty line means the pipe closed with no number: Xvfb could not be run or ended early.
  std::string number = readLine(out);
  close(out);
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
  // Waiting reaps the child so no zombie stays behind.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace tv::testing
