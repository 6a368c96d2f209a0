#include "platform/web_view/web_view.h"

namespace tv::platform {

WebView::WebView(WebViewConfiguration configuration)
    : configuration_(std::move(configuration)), scrollView_(std::make_shared<ScrollView>()) {}

void SimWebView::sendToPage(std::string_view line) {
  if (sink_)
    sink_(line);
  else
    sent_.emplace_back(line);
}

std::vector<std::string> SimWebView::takeSent() {
  std::vector<std::string> out;
  out.swap(sent_);
  return out;
}

std::unique_ptr<WebViewProvider> WebViewProvider::Create(Device&) {
  // The real engine's face is chosen by the windowed host, which installs its own
  // provider; every other device gets the simulated page.
  return std::make_unique<SimWebViewProvider>();
}

std::shared_ptr<WebView> SimWebViewProvider::makeWebView(WebViewConfiguration configuration) {
  auto view = std::make_shared<SimWebView>(std::move(configuration));
  views.push_back(view);
  return view;
}

}  // namespace tv::platform
