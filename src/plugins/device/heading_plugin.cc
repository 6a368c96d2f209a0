/*
 * Implements the "Heading" plug-in on a location manager created in the constructor. pluginDidLoad
 * sets the heading filter, makes the plug-in the manager's delegate and subscribes to background
 * and foreground notifications; the destructor unsubscribes. enable and disable only queue work
 * onto the main queue, where isEnabled_ decides whether the manager runs. The background and
 * foreground handlers stop and restart updates without touching that flag, so the enabled state
 * survives a trip to the background. Only non-negative true headings are emitted as "change".
 */
#include "plugins/device/heading_plugin.h"

#include "platform/core/application_notifications.h"
#include "platform/core/dispatch.h"
#include "platform/core/notification_center.h"

namespace tv::plugins {

using runtime::CallPtr;
using runtime::ReturnType;

HeadingPlugin::HeadingPlugin()
    : BridgePlugin("HeadingPlugin", "Heading"),
      locationManager_(platform::LocationServices::current().makeManager()) {}

HeadingPlugin::~HeadingPlugin() {
  // The centre must not call into a plug-in that is gone.
  if (center_)
    center_->removeObserver(this);
}

std::vector<runtime::PluginMethod> HeadingPlugin::pluginMethods() const {
  return {
      method("enable", ReturnType::kNone, &HeadingPlugin::enable),
      method("disable", ReturnType::kNone, &HeadingPlugin::disable),
  };
}

void HeadingPlugin::pluginDidLoad() {
  locationManager_->setHeadingFilter(kHeadingFilterDegrees);
  // shared_from_this requires that a shared_ptr already owns the plug-in when the load step runs.
  locationManager_->setDelegate(std::static_pointer_cast<HeadingPlugin>(shared_from_this()));
  // The observations end in the destructor, so the handlers may use `this`.
  center_ = &platform::NotificationCenter::defaultCenter();
  center_->addObserver(this, platform::kApplicationDidEnterBackgroundNotification,
                       [this](const platform::Notification&) { appDidEnterBackground(); });
  center_->addObserver(this, platform::kApplicationWillEnterForegroundNotification,
                       [this](const platform::Notification&) { appWillEnterForeground(); });
}

void HeadingPlugin::enable(CallPtr) {
  setEnabled(true);
}

void HeadingPlugin::disable(CallPtr) {
  setEnabled(false);
}

void HeadingPlugin::setEnabled(bool enabled) {
  platform::DispatchQueue::main().async(
      [self = std::static_pointer_cast<HeadingPlugin>(shared_from_this()), enabled] {
        // A repeated enable or disable changes nothing, so the manager is started or stopped only
        // on a real change.
        if (self->isEnabled_ == enabled)
          return;
        self->isEnabled_ = enabled;
        if (enabled)
          self->locationManager_->startUpdatingHeading();
        else
          self->locationManager_->stopUpdatingHeading();
      });
}

void HeadingPlugin::appDidEnterBackground() {
  if (isEnabled_)
    locationManager_->stopUpdatingHeading();
}

void HeadingPlugin::appWillEnterForeground() {
  if (isEnabled_)
    locationManager_->startUpdatingHeading();
}

void HeadingPlugin::locationManagerDidUpdateHeading(platform::LocationManager&,
                                                    const platform::Heading& heading) {
  if (heading.trueHeading < 0)
    return;
  emitEvent("change", {{"heading", heading.trueHeading}}, runtime::RetainUntilConsumed::kYes);
}

}  // namespace tv::plugins
