/*
 * Builds without WebKitGTK get this runWindowed, which ignores its arguments, reports why on
 * `err`, and returns 1.
 */
#include "host/window_shell.h"

namespace tv::host {

int runWindowed(const std::string&, const std::string&, std::ostream& err, const std::string&) {
  err << "tessavine: this build has no web view (WebKitGTK was not found when it was "
         "configured); use --headless\n";
  return 1;
}

}  // namespace tv::host
