/*
 * Implements the base plug-in's helpers. Events and popovers reach the bridge through the weak
 * bridge_ pointer and do nothing once it is gone, and the default permission methods reject every
 * call.
 */
#include "runtime/bridge_plugin.h"

#include "platform/ui/ui.h"
#include "platform/web_view/web_view.h"
#include "runtime/bridge.h"

namespace tv::runtime {

BridgePlugin::BridgePlugin(std::string identifier, std::string jsName)
    : identifier_(std::move(identifier)), jsName_(std::move(jsName)) {}

BridgePlugin::~BridgePlugin() = default;

void BridgePlugin::emitEvent(const std::string& eventName,
                             JSObject data,
                             RetainUntilConsumed retain) {
  if (auto b = bridge())
    b->emitEvent(jsName_, eventName, std::move(data), retain);
}

void BridgePlugin::centrePopover(platform::ViewController& controller) {
  auto b = bridge();
  auto web = b ? b->webView() : nullptr;
  if (!web)
    return;
  platform::Rect bounds = web->bounds();
  controller.popoverAnchor.sourceView = web;
  // A zero-size rect at the view's centre, with arrow directions set to 0, places the popover in
  // the middle with no arrow.
  controller.popoverAnchor.sourceRect = {bounds.width / 2, bounds.height / 2, 0, 0};
  controller.popoverAnchor.permittedArrowDirections = 0;
}

void BridgePlugin::checkPermissions(CallPtr call) {
  call->reject("Not implemented");
}

void BridgePlugin::requestPermissions(CallPtr call) {
  call->reject("Not implemented");
}

}  // namespace tv::runtime
