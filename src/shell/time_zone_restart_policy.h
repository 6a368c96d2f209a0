// When the process ends after a change of the system time zone: at once when the
// window's scene is in the background, otherwise when the scene next enters the
// background. A plain value; nothing clears a pending restart.
#pragma once

namespace tv::shell {

struct TimeZoneRestartPolicy {
  enum class Decision { kExitNow, kExitOnEnterBackground };

  bool isRestartPending = false;

  Decision registerTimeZoneChange(bool isInBackground) {
    if (isInBackground)
      return Decision::kExitNow;
    isRestartPending = true;
    return Decision::kExitOnEnterBackground;
  }
  bool shouldRestartOnEnterBackground() const { return isRestartPending; }
};

}  // namespace tv::shell
