// The web view: the engine that runs the web application, and the one channel of
// text lines between the page and the native bridge. Both directions carry the same
// wire messages, one per line, whatever engine sits behind the view.
//
// Threads: every method runs on the main queue; messages from the page arrive there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/device.h"
#include "platform/ui/ui.h"

namespace tv::platform {

struct WebpagePreferences {
  // Lockdown Mode. Engines that have no such mode keep the flag as configured.
  bool isLockdownModeEnabled = false;
};

struct WebViewConfiguration {
  // Appended to the engine's user agent; absent: the engine's own.
  std::optional<std::string> applicationNameForUserAgent;
  WebpagePreferences defaultWebpagePreferences;
};

class ScrollView : public View {
 public:
  bool scrollEnabled = true;
  bool showsVerticalScrollIndicator = true;
  bool showsHorizontalScrollIndicator = true;
  bool topEdgeEffectHidden = false;
};

class WebView : public View {
 public:
  // Takes one wire message from the page; runs `handled` (when given) once the message
  // has been handled, on whatever thread that happens.
  using MessageHandler = std::function<void(std::string_view line, Task handled)>;

  explicit WebView(WebViewConfiguration configuration);
  const WebViewConfiguration& configuration() const { return configuration_; }
  ScrollView& scrollView() { return *scrollView_; }

  // Native → page: one wire message.
  virtual void sendToPage(std::string_view line) = 0;
  // Page → native: where the view hands each wire message the page sends.
  void setMessageHandler(MessageHandler handler) { handler_ = std::move(handler); }

 protected:
  void deliverFromPage(std::string_view line, Task handled = nullptr) {
    if (handler_) {
      handler_(line, std::move(handled));
    } else if (handled) {
      handled();
    }
  }

 private:
  WebViewConfiguration configuration_;
  std::shared_ptr<ScrollView> scrollView_;
  MessageHandler handler_;
};

// The simulated page: what the bridge sends is kept for a test to read, or, once a sink
// is set (the headless shell's stdout), handed to the sink and not kept, so a long run
// holds nothing per line. A test plays the page by calling receiveFromPage.
class SimWebView final : public WebView {
 public:
  using WebView::WebView;
  void sendToPage(std::string_view line) override;
  void receiveFromPage(std::string_view line) { deliverFromPage(line); }

  void setSink(std::function<void(std::string_view)> sink) { sink_ = std::move(sink); }
  // Lines sent so far while no sink was set, oldest first; takeSent() empties the list.
  const std::vector<std::string>& sent() const { return sent_; }
  std::vector<std::string> takeSent();

 private:
  std::function<void(std::string_view)> sink_;
  std::vector<std::string> sent_;
};

// Makes the device's web views.
class WebViewProvider : public Service {
 public:
  static std::unique_ptr<WebViewProvider> Create(Device& device);
  virtual std::shared_ptr<WebView> makeWebView(WebViewConfiguration configuration) = 0;
  // The engine's default page preferences (Lockdown Mode as the system has it).
  virtual WebpagePreferences defaultWebpagePreferences() const { return {}; }
};

class SimWebViewProvider final : public WebViewProvider {
 public:
  using Interface = WebViewProvider;
  std::shared_ptr<WebView> makeWebView(WebViewConfiguration configuration) override;
  WebpagePreferences defaultWebpagePreferences() const override { return preferences; }
  // Set by a test: the device's Lockdown Mode.
  WebpagePreferences preferences;
  // The views made so far, oldest first.
  std::vector<std::shared_ptr<SimWebView>> views;
};

}  // namespace tv::platform
