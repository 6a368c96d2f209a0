/*
 * Forks children that the kernel signals when the forking thread ends, with optional pipes on
 * their stdin and stdout; spawnTied runs a program in such a child.
 */
#include "support/tied_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tv::testing {

pid_t forkTied(int* toChild, int* fromChild, int deathSignal) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  auto closeAll = [&] {
    for (int fd : {in[0], in[1], out[0], out[1]})
      if (fd >= 0)
        close(fd);
  };
  // Only the pipes asked for are made, and O_CLOEXEC keeps their ends out of any program run
  // later.
  if ((toChild && pipe2(in, O_CLOEXEC) != 0) || (fromChild && pipe2(out, O_CLOEXEC) != 0)) {
    closeAll();
    return -1;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // A parent that ended before the signal was armed would never send it.
    if (prctl(PR_SET_PDEATHSIG, deathSignal) != 0 || getppid() != parent)
      _exit(1);
    // dup2's copy has no close-on-exec, so stdin and stdout reach the program the child runs;
    // closeAll then drops the original pipe ends.
    if (toChild)
      dup2(in[0], STDIN_FILENO);
    if (fromChild)
      dup2(out[1], STDOUT_FILENO);
    closeAll();
    return 0;
  }
  if (pid < 0) {
    closeAll();
    return -1;
  }
  if (toChild) {
    close(in[0]);
    *toChild = in[1];
  }
  if (fromChild) {
    close(out[1]);
    *fromChild = out[0];
  }
  return pid;
}

pid_t spawnTied(std::vector<std::string> argv, int* toChild, int* fromChild, int deathSignal) {
  std::vector<char*> args;
  for (auto& arg : argv)
    args.push_back(arg.data());
  args.push_back(nullptr);
  const pid_t pid = forkTied(toChild, fromChild, deathSignal);
  if (pid == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// One byte at a time, so nothing past the line feed is taken from the pipe.
std::string readLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n')
    line += c;
  return line;
}

}  // namespace tv::testing
