// Child processes of a test that end with it: the kernel signals them when the thread
// that forked them ends, so a test that crashes or is killed leaves no daemon or
// stand-in service behind. Fork them on the main thread, which lives as long as the
// test process.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace tv::testing {

// Forks a child that receives `deathSignal` when the calling thread ends. With
// `toChild`, the child's stdin is a pipe and its write end is stored there; with
// `fromChild`, the child's stdout is a pipe and its read end is stored there; the
// caller closes them. Returns 0 in the child, the child's pid in the caller, and -1
// when it cannot fork (nothing is left open then). No other descriptor of these pipes
// reaches a program started later.
pid_t forkTied(int* toChild, int* fromChild, int deathSignal = SIGKILL);

// forkTied, then the child runs `argv` (found on PATH); a program that cannot be run
// exits with 127.
pid_t spawnTied(std::vector<std::string> argv,
                int* toChild,
                int* fromChild,
                int deathSignal = SIGKILL);

// The next line on `fd` without its line feed; what was read when the pipe closes.
std::string readLine(int fd);

}  // namespace tv::testing
