// The control lines of the headless shell that drive the simulated device: its clock and
// the simulated faces of its stand-ins. Each control checks its arguments and answers a
// message for stderr when they are wrong; the device is then left unchanged.
#pragma once

#include "host/headless_shell.h"
#include "platform/sim_device.h"

namespace tv::host {

void addDeviceControls(HeadlessShell& shell, platform::SimDevice& device);

}  // namespace tv::host
