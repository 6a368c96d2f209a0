// The fixture plug-in tests share: a fresh simulated device and a bridge, driven as the
// web application would drive it. Calls go in as wire lines; answers and events come
// back as the lines the page would receive.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/sim_device.h"
#include "runtime/bridge.h"

namespace tv::testing {

class FakeWebApp {
 public:
  struct Options {
    std::weak_ptr<platform::ViewController> viewController;
    std::weak_ptr<platform::WebView> webView;
  };
  FakeWebApp() : FakeWebApp(Options{}) {}
  explicit FakeWebApp(Options options);
  ~FakeWebApp();

  platform::SimDevice& device() { return *device_; }
  runtime::Bridge& bridge() { return *bridge_; }
  std::shared_ptr<runtime::Bridge> bridgePtr() { return bridge_; }

  template <class P>
  std::shared_ptr<P> add(std::shared_ptr<P> plugin) {
    bridge_->registerPlugin(plugin);
    return plugin;
  }

  // Sends a call and runs what is due; returns the call's id.
  std::string call(const std::string& plugin,
                   const std::string& method,
                   nlohmann::json options = nlohmann::json::object());
  // Sends a raw line and runs what is due.
  void sendLine(const std::string& line);
  // Runs what is due without moving the clock.
  void run() { device_->runUntilIdle(); }
  void advance(double seconds) { device_->advanceBy(seconds); }

  // The answer to call `id`, if it came (the latest, should a faulty bridge send two).
  std::optional<nlohmann::json> answer(const std::string& id) const;
  std::size_t answerCount(const std::string& id) const;
  // The resolved data of `id` ({} when resolved without data); fails the test otherwise.
  nlohmann::json resolved(const std::string& id) const;
  // The rejection message of `id`; fails the test when not rejected.
  std::string rejected(const std::string& id) const;

  // Adds a listener through the wire; returns its id.
  std::string addListener(const std::string& plugin, const std::string& event);
  // Payloads of every event line received for plugin/event, in order.
  std::vector<nlohmann::json> events(const std::string& plugin, const std::string& event) const;

  // Every line the page has received, parsed, in order.
  const std::vector<nlohmann::json>& received() const { return received_; }
  std::vector<std::string> logLines;

 private:
  std::unique_ptr<platform::SimDevice> device_;
  std::shared_ptr<runtime::Bridge> bridge_;
  std::vector<nlohmann::json> received_;
  int nextId_ = 1;
};

}  // namespace tv::testing
