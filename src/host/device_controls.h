// The control lines of the headless shell that drive the simulated device: its clock and
// the simulated faces of its stand-ins. Each control checks its arguments and answers a
// message for stderr when they are wrong; the device is then left unchanged.
//   {"control": "advance", "seconds": 1.5}   moves virtual time forward (0 to 86400 s)
//   {"control": "locale", "identifier": "de_DE"}      the device's locale
//   {"control": "systemVersion", "version": "15.5"}   the device's system version
//   {"control": "authSession", "finish": {"callbackURL": "tessavine://callback?code=abc"}}
//   {"control": "authSession", "finish": {"error": {"domain": "...", "code": 1}}}
//   {"control": "authSession", "finish": {}}  ends the running web authentication
//                                             session (with neither URL nor error)
//   {"control": "authSession", "startFails": true}   sessions made from now on do not start
//   {"control": "kvChange", "values": {...}, "keys": [...], "reason": 0}
//                                            another device changes the cloud store
//   {"control": "kvFailSync", "times": 2}    the store's next synchronisations fail
#pragma once

#include "host/headless_shell.h"
#include "platform/core/sim_device.h"

namespace tv::host {

void addDeviceControls(HeadlessShell& shell, platform::SimDevice& device);
void addLocationControls(HeadlessShell& shell, platform::SimDevice& device);
void addPushControls(HeadlessShell& shell, platform::SimDevice& device);  // push_controls.cc
void addAdsControls(HeadlessShell& shell, platform::SimDevice& device);   // ads_controls.cc
void addInterfaceControls(HeadlessShell& shell, platform::SimDevice& device);
void addAppControls(HeadlessShell& shell, platform::SimDevice& device);  // app_controls.cc

}  // namespace tv::host
