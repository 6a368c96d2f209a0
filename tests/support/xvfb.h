// A private X server for tests and benchmarks of the real web view: Xvfb on a display
// number it picks itself (-displayfd), with DISPLAY pointing at it while it runs.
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

 private:
  pid_t pid_ = -1;
};

}  // namespace tv::testing
