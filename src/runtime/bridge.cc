/*
 * Routes page messages to plug-in methods and carries answers and events back. receive posts each
 * message to the call queue, where handleDecoded sorts it into bad lines, control lines, hellos
 * and calls. dispatch finds the plug-in and method under the mutex, builds a PluginCall whose
 * responder sends the settlement, and either runs a listener built-in or invokes the table entry.
 * Outgoing lines go through send, which hops to the main queue. The mutex guards the plug-in
 * table, listeners, kept events and retained calls, and page_ counts hellos so that answers meant
 * for an earlier document are not sent.
 */
#include "runtime/bridge.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/core/device.h"
#include "platform/core/text.h"
#include "platform/ui/ui.h"
#include "platform/web_view/web_view.h"

namespace tv::runtime {

std::shared_ptr<Bridge> Bridge::Create(Config config) {
  // The constructor is private, so make_shared cannot reach it; a shared_ptr must own the bridge
  // before weak_from_this can work.
  std::shared_ptr<Bridge> bridge(new Bridge(std::move(config)));
  // The centre refers to the router for as long as this bridge lives.
  platform::UserNotificationCenter::current().setDelegate(
      std::shared_ptr<platform::UserNotificationCenterDelegate>(bridge, &bridge->pushRouter_));
  return bridge;
}

Bridge::Bridge(Config config)
    : config_(std::move(config)),
      mainQueue_(platform::Device::current().mainQueue()),
      callQueue_(platform::Device::current().callQueue()) {}

Bridge::~Bridge() = default;

void Bridge::registerPlugin(std::shared_ptr<BridgePlugin> plugin) {
  if (!plugin)
    return;
  Registered entry{plugin, {}};
  // The table is built before the lock is taken, so pluginMethods runs without the mutex; for a
  // repeated method name emplace keeps the first entry.
  for (auto& m : plugin->pluginMethods())
    entry.methods.emplace(m.name, std::move(m));
  {
    std::lock_guard lock(mutex_);
    // On a duplicate name the new plug-in is neither kept nor connected, and its pluginDidLoad
    // never runs.
    if (plugins_.count(plugin->jsName())) {
      std::fprintf(stderr, "tessavine: a plugin named \"%s\" is already registered\n",
                   plugin->jsName().c_str());
      return;
    }
    plugins_.emplace(plugin->jsName(), std::move(entry));
  }
  // Set outside the lock, so pluginDidLoad already sees its bridge and may call back into it, for
  // example plugin(), without blocking on the non-recursive mutex.
  plugin->bridge_ = weak_from_this();
  plugin->pluginDidLoad();
}

std::shared_ptr<BridgePlugin> Bridge::plugin(std::string_view jsName) const {
  std::lock_guard lock(mutex_);
  // Found by string_view without building a string, through the transparent std::less<> of
  // plugins_.
  auto it = plugins_.find(jsName);
  return it == plugins_.end() ? nullptr : it->second.plugin;
}

std::shared_ptr<platform::ViewController> Bridge::viewController() const {
  return config_.viewController.lock();
}

std::shared_ptr<platform::WebView> Bridge::webView() const {
  return config_.webView.lock();
}

void Bridge::receive(std::string_view line, platform::Task handled) {
  // The line is copied because the caller's view need not outlive the task; if the bridge is gone
  // by then the message is skipped but handled still runs.
  callQueue_.postTask(
      [weak = weak_from_this(), line = std::string(line), handled = std::move(handled)] {
        if (auto self = weak.lock())
          self->handleMessage(line);
        if (handled)
          handled();
      });
}

void Bridge::receive(wire::Decoded message) {
  callQueue_.postTask([weak = weak_from_this(), message = std::move(message)]() mutable {
    if (auto self = weak.lock())
      self->handleDecoded(std::move(message));
  });
}

void Bridge::handleMessage(std::string_view line) {
  handleDecoded(wire::decodeCall(line));
}

void Bridge::handleDecoded(wire::Decoded decoded) {
  if (auto* bad = std::get_if<wire::BadMessage>(&decoded)) {
    // A bad message with an id is also answered with a rejection, so the page's promise settles;
    // without an id it is only logged.
    reportRefused(bad->message, bad->id);
    if (bad->id)
      send(wire::encodeRejection(*bad->id, bad->message));
    return;
  }
  if (std::holds_alternative<wire::ControlMessage>(decoded)) {
    reportRefused("a control line, which only the headless shell takes", std::nullopt);
    return;
  }
  if (std::holds_alternative<wire::HelloMessage>(decoded)) {
    // A new document: the listeners of the one before it are gone with it, and so are
    // its waiting calls. Events kept for want of a listener stay kept for the new one.
    std::vector<std::shared_ptr<BridgePlugin>> plugins;
    {
      std::lock_guard lock(mutex_);
      // The old document's listener ids are forgotten, while keptEvents_ and retained_ are left as
      // they are.
      listeners_.clear();
      listenerEvents_.clear();
      for (const auto& [name, entry] : plugins_)
        plugins.push_back(entry.plugin);
    }
    // Bumped before the plug-ins hear of the change, so anything they settle in pageDidChange
    // already counts as the old page's and is not sent.
    page_.fetch_add(1);
    for (const auto& plugin : plugins)
      plugin->pageDidChange();
    // The reply to a hello is every plug-in's method table, so the page learns which methods
    // answer.
    send(wire::encodePluginTables(methodTables()));
    return;
  }
  dispatch(std::move(std::get<wire::CallMessage>(decoded)));
}

nlohmann::json Bridge::methodTables() const {
  nlohmann::json tables = nlohmann::json::object();
  std::lock_guard lock(mutex_);
  for (const auto& [name, entry] : plugins_) {
    auto& table = tables[name] = nlohmann::json::object();
    for (const auto& [method, m] : entry.methods)
      table[method] = m.returnType == ReturnType::kNone ? "none" : "promise";
  }
  return tables;
}

void Bridge::reportRefused(std::string_view why, const std::optional<wire::MessageId>& id) const {
  if (!id) {
    // %.*s prints exactly why.size() bytes, since a string_view need not end in a null byte.
    std::fprintf(stderr, "tessavine: dropped message (%.*s)\n", static_cast<int>(why.size()),
                 why.data());
    return;
  }
  // An id is the page's own counter; a huge one is cut, not printed whole.
  std::string shown = platform::BoundedForLog(id->json);
  std::fprintf(stderr, "tessavine: refused call %s (%.*s)\n", shown.c_str(),
               static_cast<int>(why.size()), why.data());
}

void Bridge::dispatch(wire::CallMessage message) {
  std::shared_ptr<BridgePlugin> target;
  // Stays null for a method name not in the table; dispatch still goes on, because the listener
  // built-ins are not in any table.
  const PluginMethod* method = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto it = plugins_.find(message.plugin);
    if (it != plugins_.end()) {
      target = it->second.plugin;
      auto m = it->second.methods.find(message.method);
      if (m != it->second.methods.end())
        method = &m->second;
    }
  }
  if (!target) {
    send(wire::encodeRejection(message.id, "Unknown plugin \"" + message.plugin + "\""));
    return;
  }
  // An unknown method is treated as promise-returning, so that its rejection reaches the page.
  ReturnType style = method ? method->returnType : ReturnType::kPromise;
  if (!message.options.is_object()) {
    // A kNone method's page side waits for no answer, so bad options such as an array are only
    // logged; any other call is rejected.
    if (style == ReturnType::kNone)
      reportRefused("Options must be an object", message.id);
    else
      send(wire::encodeRejection(message.id, "Options must be an object"));
    return;
  }
  // An answer for a document that is gone would reach the next one under an id of its
  // own choosing.
  auto responder = [weak = weak_from_this(), id = message.id, page = page_.load()](
                       const PluginCall&, Settlement s) {
    if (auto self = weak.lock(); self && self->page_.load() == page)
      self->send(wire::encodeSettlement(id, s));
  };
  // The id as written, so that ids of different types (5 and "5") stay two calls.
  auto call = std::make_shared<PluginCall>(message.id.json, message.plugin, message.method,
                                           std::move(message.options), style, std::move(responder));
  // Built-ins are tried before the table, so addListener, removeListener and removeAllListeners
  // work on every plug-in, and a table entry of those names is never reached.
  if (handleBuiltIn(message, call))
    return;
  if (!method) {
    call->reject("Unknown method \"" + message.method + "\" of plugin \"" + message.plugin + "\"");
    return;
  }
  // Method tables are fixed at registration and the plug-in lives as long as the
  // bridge, so the entry stays valid outside the lock.
  try {
    method->invoke(*target, call);
  } catch (const std::exception& e) {
    // A plug-in fault must not take the call queue down with it.
    std::fprintf(stderr, "tessavine: %s.%s failed: %s\n", message.plugin.c_str(),
                 message.method.c_str(), platform::BoundedForLog(e.what()).c_str());
    // The page sees only "Internal error"; the exception text goes to standard error, bounded.
    call->reject("Internal error");
  }
}

// True when the method was a built-in and its call is settled; false lets dispatch look in the
// plug-in's table.
bool Bridge::handleBuiltIn(const wire::CallMessage& message, const CallPtr& call) {
  if (message.method == "addListener") {
    auto eventName = call->getString("eventName");
    if (!eventName) {
      call->reject("Missing eventName");
      return true;
    }
    EventKey key{message.plugin, *eventName};
    ListenerId listenerId;
    Kept kept;
    {
      std::lock_guard lock(mutex_);
      // Ids start at 1 and only grow, so none is reused during the bridge's life; the page gets it
      // as decimal text.
      listenerId = nextListenerId_++;
      listeners_[key].insert(listenerId);
      listenerEvents_.emplace(listenerId, key);
      // The first listener of an event takes all of its kept events, and the entry is erased so
      // later listeners do not get them again.
      if (auto it = keptEvents_.find(key); it != keptEvents_.end()) {
        kept = std::move(it->second);
        keptEvents_.erase(it);
      }
    }
    // Resolved before the kept events are sent, so the answer with the listener id goes out ahead
    // of the replayed events.
    call->resolve({{"listenerId", std::to_string(listenerId)}});
    if (kept.dropped)
      std::fprintf(stderr,
                   "tessavine: %llu \"%s\" events of %s were dropped while no listener took them "
                   "(only the latest %zu are kept)\n",
                   static_cast<unsigned long long>(kept.dropped),
                   platform::BoundedForLog(key.second).c_str(), key.first.c_str(), kMaxKeptEvents);
    // One line per event, as they would have come with a listener present.
    for (auto& data : kept.events)
      send(wire::encodeEvent(key.first, key.second, data));
    return true;
  }
  if (message.method == "removeListener") {
    auto listenerText = call->getString("listenerId");
    if (!listenerText) {
      call->reject("Missing listenerId");
      return true;
    }
    ListenerId listenerId = 0;
    const char* end = listenerText->data() + listenerText->size();
    auto [ptr, ec] = std::from_chars(listenerText->data(), end, listenerId);
    // Text that is not wholly decimal, such as "12a" or "-1", or an unknown id, changes nothing,
    // yet the call still resolves, so removing twice does no harm.
    if (ec == std::errc() && ptr == end) {
      std::lock_guard lock(mutex_);
      if (auto it = listenerEvents_.find(listenerId); it != listenerEvents_.end()) {
        // Every id in listenerEvents_ has its key in listeners_, because every path changes both
        // maps together, so ids is not end here.
        auto ids = listeners_.find(it->second);
        ids->second.erase(listenerId);
        if (ids->second.empty())
          listeners_.erase(ids);
        listenerEvents_.erase(it);
      }
    }
    call->resolve();
    return true;
  }
  if (message.method == "removeAllListeners") {
    {
      std::lock_guard lock(mutex_);
      // Keys order by plug-in first, so lower_bound with an empty event name lands on this
      // plug-in's first key and the loop walks only its events.
      auto it = listeners_.lower_bound({message.plugin, std::string()});
      while (it != listeners_.end() && it->first.first == message.plugin) {
        for (ListenerId id : it->second)
          listenerEvents_.erase(id);
        it = listeners_.erase(it);
      }
    }
    call->resolve();
    return true;
  }
  return false;
}

void Bridge::emitEvent(const std::string& plugin,
                       const std::string& event,
                       JSObject data,
                       RetainUntilConsumed retain) {
  // A payload that is not an object is replaced by an empty object.
  if (!data.is_object())
    data = JSObject::object();
  EventKey key{plugin, event};
  {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(key);
    // An event whose id set is empty also counts as having no listener.
    if (it == listeners_.end() || it->second.empty()) {
      if (retain == RetainUntilConsumed::kYes) {
        Kept& kept = keptEvents_[key];
        kept.events.push_back(std::move(data));
        // Example: with kMaxKeptEvents at 10000, the 10001st retained event pushes out the oldest,
        // leaving 10000 kept and dropped at 1.
        if (kept.events.size() > kMaxKeptEvents) {
          kept.events.pop_front();
          ++kept.dropped;
        }
      }
      // Without retain, an event that has no listener is discarded.
      return;
    }
  }
  // Encoded and sent outside the lock.
  send(wire::encodeEvent(plugin, event, data));
}

std::size_t Bridge::listenerCount(const std::string& plugin, const std::string& event) const {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find({plugin, event});
  return it == listeners_.end() ? 0 : it->second.size();
}

void Bridge::send(std::string line) {
  // With no send function configured, every outgoing line is discarded.
  if (!config_.send)
    return;
  mainQueue_.postTask([weak = weak_from_this(), line = std::move(line)] {
    if (auto self = weak.lock())
      self->config_.send(line);
  });
}

void Bridge::retainCall(CallPtr call) {
  if (!call)
    return;
  std::lock_guard lock(mutex_);
  // A second call with the same callId replaces the first.
  retained_[call->callId()] = std::move(call);
}

CallPtr Bridge::retainedCall(const std::string& callId) const {
  std::lock_guard lock(mutex_);
  auto it = retained_.find(callId);
  return it == retained_.end() ? nullptr : it->second;
}

void Bridge::dropCall(const PluginCall& call) {
  std::lock_guard lock(mutex_);
  auto it = retained_.find(call.callId());
  // Erases only when the stored pointer is this very call, so dropping a call that a newer one
  // with the same callId replaced leaves the newer one kept.
  if (it != retained_.end() && it->second.get() == &call)
    retained_.erase(it);
}

void Bridge::bridgeLog(const std::vector<std::string>& items,
                       std::string_view separator,
                       std::string_view terminator) const {
  // Example: items {"a","b"} with the defaults give "a b\n"; no items give only the terminator.
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i)
      text += separator;
    text += items[i];
  }
  text += terminator;
  if (config_.log) {
    config_.log(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

namespace {

// Converts one value recursively; a non-finite number anywhere inside makes the whole result
// absent.
std::optional<nlohmann::json> toJS(const platform::Value& v, DateFormatting dates) {
  using K = platform::Value::Kind;
  switch (v.kind()) {
    case K::kReal:
      if (!std::isfinite(*v.asReal()))
        return std::nullopt;
      return *v.asReal();
    case K::kDate: {
      // Example: 1.5 seconds gives 1500 with formatting off, and "1970-01-01T00:00:01.500Z" with
      // it on.
      double s = v.asDate()->secondsSince1970;
      if (!std::isfinite(s))
        return std::nullopt;
      if (dates == DateFormatting::kOff)
        return s * 1000.0;
      std::time_t t = static_cast<std::time_t>(std::floor(s));
      std::tm tm{};
      gmtime_r(&t, &tm);
      char buf[32];
      std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
      char out[48];
      // The fraction times 1000 is cut rather than rounded, so the milliseconds stay within 0 to
      // 999.
      std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>((s - std::floor(s)) * 1000));
      return std::string(out);
    }
    case K::kArray: {
      auto out = nlohmann::json::array();
      for (const auto& e : *v.asArray()) {
        auto j = toJS(e, dates);
        if (!j)
          return std::nullopt;
        out.push_back(std::move(*j));
      }
      return out;
    }
    case K::kDictionary: {
      auto out = nlohmann::json::object();
      for (const auto& [k, e] : *v.asDictionary()) {
        auto j = toJS(e, dates);
        if (!j)
          return std::nullopt;
        out[k] = std::move(*j);
      }
      return out;
    }
    default:
      // Other kinds use the value's own JSON form.
      return v.toJson();
  }
}

}  // namespace

std::optional<JSObject> Bridge::convertToJSObject(const platform::Dictionary& dictionary,
                                                  DateFormatting dates) {
  // The dictionary is wrapped as a Value so that toJS's dictionary case does the work.
  return toJS(platform::Value(dictionary), dates);
}

}  // namespace tv::runtime
