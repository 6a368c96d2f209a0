// The bridge between the web application and the native plug-ins.
//
// Threads:
//   - Wire messages from the page arrive on any thread (`receive`); each is decoded and
//     its plug-in method runs on the device's call queue, one call at a time, in arrival
//     order. So a plug-in's methods never run concurrently with one another.
//   - Everything sent to the page (answers, events) is handed to `Config::send` on the
//     main queue, in the order it was produced.
//   - Registration (`registerPlugin`) and the load steps run on the registering thread,
//     the main queue.
//   - Listener and kept-call bookkeeping is guarded by a mutex: any thread may use it.
//     Adding or removing a listener costs O(log n) in the number of listeners.
//
// Events kept for want of a listener: at most kMaxKeptEvents per plug-in event; past
// that the oldest is dropped, and the number dropped is reported once, on standard
// error, when a listener takes the rest. Each kept event then goes out as a line of
// its own, as it would have with a listener present.
//
// A line that is refused is reported on standard error by what was wrong and its id,
// never by its content (options may hold a token).
//
// A hello starts a new document in the page: the document before it is gone, and the
// calls it left waiting are not answered (their ids are its own); each plug-in's
// `pageDidChange` runs.
//
// Ownership: the bridge holds its plug-ins for its whole life; plug-ins, the view
// controller and the web view are referred to weakly where they refer back.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/task_runner.h"
#include "platform/core/value.h"
#include "runtime/bridge_plugin.h"
#include "runtime/push_router.h"
#include "runtime/wire.h"

namespace tv::platform {
class ViewController;
class WebView;
}  // namespace tv::platform

namespace tv::runtime {

enum class DateFormatting { kOff, kOn };

class Bridge : public std::enable_shared_from_this<Bridge> {
 public:
  struct Config {
    std::weak_ptr<platform::ViewController> viewController;
    std::weak_ptr<platform::WebView> webView;
    // Native → page, one wire message per call; runs on the main queue.
    std::function<void(std::string_view line)> send;
    // Where bridgeLog writes; default standard error.
    std::function<void(std::string_view text)> log;
  };

  // Uses the installed device's main and call queues; the device outlives the bridge.
  static std::shared_ptr<Bridge> Create(Config config);
  ~Bridge();

  // Connects the plug-in to this bridge, keeps it, and runs its load step once. A
  // second plug-in with the same JavaScript name is refused (and reported).
  void registerPlugin(std::shared_ptr<BridgePlugin> plugin);
  std::shared_ptr<BridgePlugin> plugin(std::string_view jsName) const;

  std::shared_ptr<platform::ViewController> viewController() const;
  std::shared_ptr<platform::WebView> webView() const;

  static constexpr std::size_t kMaxKeptEvents = 10000;

  // Page → native: one wire message. Any thread. `handled` (when given) runs on the
  // call queue once the message has been handled (a call's method has returned), also
  // when the bridge is gone by then.
  void receive(std::string_view line, platform::Task handled = nullptr);
  // The same for a message its carrier has already decoded (the headless shell, which
  // must look at each line to find its control lines, so parses it only once).
  void receive(wire::Decoded message);
  // Decodes and runs one message on the calling thread (the call queue's task body;
  // also used by benchmarks to measure a call without queue hops).
  void handleMessage(std::string_view line);
  void handleDecoded(wire::Decoded message);

  // Keeps a call the plug-in will settle later, found again by its callId.
  void retainCall(CallPtr call);
  CallPtr retainedCall(const std::string& callId) const;
  void dropCall(const PluginCall& call);

  PushRouter& pushRouter() { return pushRouter_; }

  // Writes the items joined by `separator` and followed by `terminator` to the log.
  void bridgeLog(const std::vector<std::string>& items,
                 std::string_view separator = " ",
                 std::string_view terminator = "\n") const;

  // A property-list dictionary as a result object; absent when a value has no JSON
  // form (a non-finite number). Data becomes base64 text; dates become milliseconds
  // since 1970 with formatting off and ISO 8601 text with it on.
  static std::optional<JSObject> convertToJSObject(const platform::Dictionary& dictionary,
                                                   DateFormatting dates = DateFormatting::kOff);

  // Sends `data` to the listeners of `plugin`'s `event`, or keeps it until the first
  // listener is added when `retain` says so. Any thread.
  void emitEvent(const std::string& plugin,
                 const std::string& event,
                 JSObject data,
                 RetainUntilConsumed retain);

  // {jsName: {method: "promise" | "none"}} of every registered plug-in.
  nlohmann::json methodTables() const;

  // Number of listeners for an event; for tests and diagnostics.
  std::size_t listenerCount(const std::string& plugin, const std::string& event) const;

 private:
  struct Registered {
    std::shared_ptr<BridgePlugin> plugin;
    std::unordered_map<std::string, PluginMethod> methods;
  };
  using EventKey = std::pair<std::string, std::string>;
  using ListenerId = std::uint64_t;
  struct Kept {
    std::deque<JSObject> events;
    std::uint64_t dropped = 0;  // oldest events let go since a listener last took them
  };

  explicit Bridge(Config config);
  void send(std::string line);
  void dispatch(wire::CallMessage message);
  // Reports a message that is refused: what was wrong and its id, never its content.
  void reportRefused(std::string_view why, const std::optional<wire::MessageId>& id) const;
  bool handleBuiltIn(const wire::CallMessage& message, const CallPtr& call);

  Config config_;
  platform::TaskRunner& mainQueue_;
  platform::TaskRunner& callQueue_;
  PushRouter pushRouter_;

  mutable std::mutex mutex_;
  std::map<std::string, Registered, std::less<>> plugins_;
  std::unordered_map<std::string, CallPtr> retained_;
  std::map<EventKey, std::set<ListenerId>> listeners_;
  std::unordered_map<ListenerId, EventKey> listenerEvents_;
  std::map<EventKey, Kept> keptEvents_;
  ListenerId nextListenerId_ = 1;
  // The document showing, counted by hellos: a call is answered only while the
  // document that made it shows. Written on the call queue; read by any settling thread.
  std::atomic<std::uint64_t> page_ = 0;
};

}  // namespace tv::runtime
