// The view controller that hosts the web application: it owns the web view (its root
// view) and the bridge. When its view is first loaded it asks `makeWebViewConfiguration`
// for the web view's configuration, makes the web view through the device's web-view
// provider, creates the bridge wired to that view, and calls `bridgeDidLoad`.
// Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ui.h"
#include "platform/web_view/web_view.h"
#include "runtime/bridge.h"

namespace tv::runtime {

// The runtime's own settings for the web view it creates.
struct InstanceConfiguration {
  // Appended to the engine's user agent; absent: none.
  std::optional<std::string> applicationNameForUserAgent;
};

class BridgeViewController : public platform::ViewController {
 public:
  explicit BridgeViewController(InstanceConfiguration configuration = {});
  ~BridgeViewController() override;

  // Absent until the view is loaded.
  std::shared_ptr<Bridge> bridge() const { return bridge_; }
  std::shared_ptr<platform::WebView> webView() const { return webView_; }

 protected:
  virtual platform::WebViewConfiguration makeWebViewConfiguration(
      const InstanceConfiguration& configuration);
  // Called once the bridge exists; the place to register plug-ins.
  virtual void bridgeDidLoad() {}

  std::shared_ptr<platform::View> loadView() override;

 private:
  InstanceConfiguration configuration_;
  std::shared_ptr<platform::WebView> webView_;
  std::shared_ptr<Bridge> bridge_;
};

}  // namespace tv::runtime
