// The base of every native plug-in.
//
// A plug-in declares its identifier (its class name), its JavaScript name and its
// method table; the bridge routes each call by JavaScript name and method name to the
// table entry. The bridge holds the plug-in for its whole life; the plug-in refers to
// the bridge weakly, so `bridge()` may be absent once the bridge is gone.
//
// Threads: methods and `pageDidChange` run on the bridge's call queue; `pluginDidLoad`
// runs on the thread that registers the plug-in (the main queue). `emitEvent` is safe
// from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/plugin_call.h"

namespace tv::platform {
class ViewController;
}

namespace tv::runtime {

class Bridge;
class BridgePlugin;

struct PluginMethod {
  using Invoke = std::function<void(BridgePlugin&, CallPtr)>;
  std::string name;
  ReturnType returnType;
  Invoke invoke;
};

// Whether an event waits for a listener when none is registered.
enum class RetainUntilConsumed { kNo, kYes };

class BridgePlugin : public std::enable_shared_from_this<BridgePlugin> {
 public:
  BridgePlugin(std::string identifier, std::string jsName);
  virtual ~BridgePlugin();
  BridgePlugin(const BridgePlugin&) = delete;
  BridgePlugin& operator=(const BridgePlugin&) = delete;

  const std::string& identifier() const { return identifier_; }
  const std::string& jsName() const { return jsName_; }
  virtual std::vector<PluginMethod> pluginMethods() const = 0;

  // Runs once, when the plug-in is registered with a bridge.
  virtual void pluginDidLoad() {}
  // Runs on the call queue when a new document takes the page's place (a reload, a
  // navigation): the calls the one before it left waiting can no longer be answered,
  // and what it opened for them should close.
  virtual void pageDidChange() {}

  // The bridge this plug-in is registered with; absent before registration and after
  // the bridge is gone.
  std::shared_ptr<Bridge> bridge() const { return bridge_.lock(); }

  // Sends an event to the web application's listeners of this plug-in.
  void emitEvent(const std::string& eventName,
                 JSObject data,
                 RetainUntilConsumed retain = RetainUntilConsumed::kNo);

  // Anchors `controller`'s popover at the centre of the bridge's web view, without an
  // arrow. Main queue.
  void centrePopover(platform::ViewController& controller);

  // The base's permission operations; a plug-in that has permissions overrides them
  // and lists them in its method table.
  virtual void checkPermissions(CallPtr call);
  virtual void requestPermissions(CallPtr call);

 protected:
  // A method-table entry that runs `fn` on the plug-in of type P.
  template <class P>
  static PluginMethod method(std::string name, ReturnType returnType, void (P::*fn)(CallPtr)) {
    return {std::move(name), returnType, [fn](BridgePlugin& plugin, CallPtr call) {
              (static_cast<P&>(plugin).*fn)(std::move(call));
            }};
  }

 private:
  friend class Bridge;
  std::string identifier_;
  std::string jsName_;
  std::weak_ptr<Bridge> bridge_;
};

}  // namespace tv::runtime
