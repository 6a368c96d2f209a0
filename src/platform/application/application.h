// The application and its process as the shell sees them: its connected scenes, the
// icon badge number, the idle timer, the shake-to-edit flag, the power state (Low Power
// Mode) and the end of the process.
//
// The simulated face keeps every value for a test to read, posts the power-state
// notification when a test switches Low Power Mode, and records the exit status
// instead of ending the process. The Linux face follows the desktop's power profile
// (power saver = Low Power Mode) and asks a window-system hook to inhibit idleness
// while the idle timer is disabled and the app is on screen.
//
// Threads: main queue only (the notifications are posted there).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/device.h"
#include "platform/ui/scene.h"

namespace tv::platform {

class ApplicationMain;

class Application : public Service {
 public:
  static Application& shared();
  static std::unique_ptr<Application> Create(Device& device);

  // The scenes connected by the driver running the app's life cycle (ApplicationMain),
  // oldest first, the order in which a search visits them; none while no driver runs.
  std::vector<std::shared_ptr<Scene>> connectedScenes() const;

  int applicationIconBadgeNumber() const { return badge_; }
  virtual void setApplicationIconBadgeNumber(int number) { badge_ = number; }

  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  virtual void setIdleTimerDisabled(bool disabled);

  bool applicationSupportsShakeToEdit() const { return shakeToEdit_; }
  void setApplicationSupportsShakeToEdit(bool supports) { shakeToEdit_ = supports; }

  // The process's power state.
  virtual bool isLowPowerModeEnabled() const = 0;

  // Ends the process with `status`.
  virtual void exit(int status) = 0;

  // Whether the window system should keep the screen awake: the idle timer is disabled
  // and at least one connected scene is in the foreground. A phone ignores the idle
  // timer of an app that left the screen; a desktop keeps an inhibition until it is
  // withdrawn, so it must be told when none of the app's scenes is on screen.
  bool inhibitsIdleness() const;

  // Where the window system learns inhibitsIdleness(): called at once with the current
  // answer, then whenever it changes. Empty: none.
  void setIdleTimerHook(std::function<void(bool inhibit)> hook);

 protected:
  Application() = default;
  static std::unique_ptr<Application> CreateLinux(Device& device);

 private:
  friend class ApplicationMain;  // attaches itself while it runs the app

  // Tells the hook when inhibitsIdleness() changed; the driver calls it when its
  // scenes change.
  void updateIdleInhibition();

  const ApplicationMain* main_ = nullptr;  // not owned
  int badge_ = 0;
  bool idleTimerDisabled_ = false;
  bool shakeToEdit_ = true;
  std::function<void(bool)> idleTimerHook_;
  bool hookInhibits_ = false;  // what the hook was last told
};

// The simulated face.
class SimApplication final : public Application {
 public:
  using Interface = Application;

  bool isLowPowerModeEnabled() const override { return lowPowerMode_; }
  // Switches Low Power Mode and posts the power-state notification when it changed.
  void setLowPowerModeEnabled(bool enabled);

  // Records the first status; the process goes on.
  void exit(int status) override;
  std::optional<int> exitStatus() const { return exitStatus_; }

 private:
  bool lowPowerMode_ = false;
  std::optional<int> exitStatus_;
};

}  // namespace tv::platform
