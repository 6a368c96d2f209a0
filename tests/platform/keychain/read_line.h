// What the keychain tests read from the daemons they start: one line from a pipe.
#pragma once

#include <unistd.h>

#include <string>

namespace tv::platform {

// The next line on `fd` without its line feed; what was read when the pipe closes.
inline std::string readLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n')
    line += c;
  return line;
}

}  // namespace tv::platform
