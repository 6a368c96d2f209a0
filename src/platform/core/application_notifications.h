// Names of the notifications the application and the process post on the default
// notification centre (on the main thread), for observers outside the app shell.
#pragma once

namespace tv::platform {

inline constexpr char kApplicationDidEnterBackgroundNotification[] =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr char kApplicationWillEnterForegroundNotification[] =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr char kProcessInfoPowerStateDidChangeNotification[] =
    "NSProcessInfoPowerStateDidChangeNotification";
inline constexpr char kSystemTimeZoneDidChangeNotification[] =
    "NSSystemTimeZoneDidChangeNotification";

}  // namespace tv::platform
