// A private X server for tests and benchmarks of the real web view: Xvfb on a display
// number it picks itself (-displayfd), with DISPLAY pointing at it while it runs. It
// is stopped by stop() or the destructor, and in any case when the thread that
// started it ends (the test process exiting or crashing): start it on the main thread.
#pragma once

#include <sys/types.h>

#include <string>

namespace tv::testing {

class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer() { stop(); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // Starts the server and sets DISPLAY; returns an error message, empty on success.
  std::string start();
  void stop();
  // The server's process; -1 when it is not running.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace tv::testing
