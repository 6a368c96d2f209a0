/*
 * Implements "Share". present collects a text item and, when the url option is non-empty and
 * parses as URL components, a URL item; it rejects when it has neither. On the main queue,
 * presentShareSheet refuses if something is already presented. Otherwise it builds an activity
 * sheet with the items and the optional subject, lets the plug-in centre the popover if the
 * plug-in still exists, and presents the sheet. The sheet's completion handler keeps the call and
 * settles it through handleShareCompletion.
 */
#include "plugins/device/share_plugin.h"

#include "platform/core/dispatch.h"
#include "platform/share/share.h"
#include "platform/url/url_components.h"
#include "plugins/device/presenting.h"

namespace tv::plugins {

using platform::ActivityItem;
using platform::ActivityViewController;
using runtime::CallPtr;
using runtime::ReturnType;

namespace {

void handleShareCompletion(runtime::PluginCall& call,
                           const std::optional<std::string>& activityType,
                           bool completed,
                           const std::optional<platform::Error>& error) {
  // An error takes precedence over completed, so it rejects even when completed is true. A
  // completed share with no activity type resolves an empty string.
  if (error)
    return call.reject("Error sharing item", std::nullopt, *error);
  if (completed)
    return call.resolve({{"activityType", activityType.value_or("")}});
  call.reject("Share aborted");
}

void presentShareSheet(const std::weak_ptr<runtime::BridgePlugin>& weakPlugin,
                       const std::shared_ptr<platform::ViewController>& viewController,
                       const CallPtr& call,
                       std::vector<ActivityItem> items,
                       const std::optional<std::string>& title) {
  if (viewController->presentedViewController())
    return call->reject("Share is already presented");
  auto sheet = std::make_shared<ActivityViewController>(std::move(items));
  if (title)
    sheet->setValue(*title, "subject");
  sheet->setCompletionWithItemsHandler([call](std::optional<std::string> activityType,
                                              bool completed, std::vector<ActivityItem>,
                                              std::optional<platform::Error> error) {
    handleShareCompletion(*call, activityType, completed, error);
  });
  // The plug-in is held weakly, so a plug-in that is gone before this task runs only skips the
  // centring.
  if (auto plugin = weakPlugin.lock())
    plugin->centrePopover(*sheet);
  viewController->present(std::move(sheet), true);
}

}  // namespace

SharePlugin::SharePlugin() : BridgePlugin("SharePlugin", "Share") {}

std::vector<runtime::PluginMethod> SharePlugin::pluginMethods() const {
  return {method("present", ReturnType::kPromise, &SharePlugin::present)};
}

void SharePlugin::present(CallPtr call) {
  auto viewController = viewControllerToPresentFrom(*this);
  if (!viewController)
    return call->reject(kNoViewMessage);
  std::vector<ActivityItem> items;
  if (auto text = call->getString("text"))
    items.push_back({ActivityItem::Kind::kText, std::move(*text)});
  // An empty or unparsable url is dropped silently: {text: "hi", url: ""} shares only the text,
  // while {url: ""} alone is rejected.
  if (auto url = call->getString("url");
      url && !url->empty() && platform::URLComponents::Parse(*url))
    items.push_back({ActivityItem::Kind::kURL, std::move(*url)});
  if (items.empty())
    return call->reject("No items provided");
  platform::DispatchQueue::main().async([weak = weak_from_this(), viewController, call,
                                         items = std::move(items),
                                         title = call->getString("title")]() mutable {
    presentShareSheet(weak, viewController, call, std::move(items), title);
  });
}

}  // namespace tv::plugins
