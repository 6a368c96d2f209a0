/*
 * Builds the web view and the bridge when the view is first loaded, and links them in both
 * directions through weak pointers, so neither keeps the other alive. The bridge sends its lines
 * to the view, and the view hands page messages to the bridge.
 */
#include "runtime/bridge_view_controller.h"

namespace tv::runtime {

BridgeViewController::BridgeViewController(InstanceConfiguration configuration)
    : configuration_(std::move(configuration)) {}

BridgeViewController::~BridgeViewController() {
  // The handler is cleared so that the web view stops passing messages once this controller is
  // gone.
  if (webView_)
    webView_->setMessageHandler(nullptr);
}

platform::WebViewConfiguration BridgeViewController::makeWebViewConfiguration(
    const InstanceConfiguration& configuration) {
  platform::WebViewConfiguration web;
  web.defaultWebpagePreferences =
      platform::Device::current().get<platform::WebViewProvider>().defaultWebpagePreferences();
  web.applicationNameForUserAgent = configuration.applicationNameForUserAgent;
  return web;
}

std::shared_ptr<platform::View> BridgeViewController::loadView() {
  auto& provider = platform::Device::current().get<platform::WebViewProvider>();
  webView_ = provider.makeWebView(makeWebViewConfiguration(configuration_));
  std::weak_ptr<platform::WebView> weakView = webView_;
  bridge_ = Bridge::Create(Bridge::Config{
      std::static_pointer_cast<platform::ViewController>(shared_from_this()),
      weakView,
      [weakView](std::string_view line) {
        if (auto view = weakView.lock())
          view->sendToPage(line);
      },
      nullptr,
  });
  webView_->setMessageHandler(
      [weakBridge = std::weak_ptr<Bridge>(bridge_)](std::string_view line, platform::Task handled) {
        if (auto b = weakBridge.lock()) {
          b->receive(line, std::move(handled));
        } else if (handled) {
          handled();
        }
      });
  bridgeDidLoad();
  return webView_;
}

}  // namespace tv::runtime
