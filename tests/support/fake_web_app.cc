/*
 * Implements FakeWebApp. The bridge it creates hands each outgoing line to received_ as parsed
 * JSON, and each log text to logLines. Calls go in through sendLine, which runs the device's due
 * work so that answers arrive before the call returns. The lookup helpers then search received_,
 * by call id for answers or by plug-in and event for events.
 */
#include "support/fake_web_app.h"

#include <gtest/gtest.h>

namespace tv::testing {

FakeWebApp::FakeWebApp(Options options) : device_(std::make_unique<platform::SimDevice>()) {
  bridge_ = runtime::Bridge::Create(runtime::Bridge::Config{
      options.viewController,
      options.webView,
      [this](std::string_view line) {
        // Parsing with exceptions off gives a discarded value on bad JSON. That fails the test,
        // and the value is still stored.
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << line;
        received_.push_back(std::move(parsed));
      },
      [this](std::string_view text) { logLines.emplace_back(text); },
  });
}

FakeWebApp::~FakeWebApp() {
  // Resetting the bridge here ends its callbacks before received_ is destroyed; received_ is
  // declared last, so by default it would be destroyed first.
  bridge_.reset();
  device_.reset();
}

std::string FakeWebApp::call(const std::string& plugin,
                             const std::string& method,
                             nlohmann::json options) {
  // Ids run "c1", "c2", … per instance.
  std::string id = "c" + std::to_string(nextId_++);
  nlohmann::json message = {{"id", id}, {"plugin", plugin}, {"method", method}};
  // Only a null options value drops the key; the default empty object is still sent.
  if (!options.is_null())
    message["options"] = std::move(options);
  sendLine(message.dump());
  return id;
}

void FakeWebApp::sendLine(const std::string& line) {
  bridge_->receive(line);
  run();
}

std::optional<nlohmann::json> FakeWebApp::answer(const std::string& id) const {
  // Scanned from the newest line, so a repeated answer yields the latest one.
  for (auto it = received_.rbegin(); it != received_.rend(); ++it)
    if (it->contains("id") && (*it)["id"] == id)
      return *it;
  return std::nullopt;
}

std::size_t FakeWebApp::answerCount(const std::string& id) const {
  std::size_t n = 0;
  for (const auto& m : received_)
    if (m.contains("id") && m["id"] == id)
      ++n;
  return n;
}

nlohmann::json FakeWebApp::resolved(const std::string& id) const {
  auto a = answer(id);
  if (!a) {
    ADD_FAILURE() << "call " << id << " has no answer";
    return nullptr;
  }
  if (!(*a)["ok"].get<bool>()) {
    ADD_FAILURE() << "call " << id << " was rejected: " << a->dump();
    return nullptr;
  }
  // A resolution without data gives an empty object, so callers can use value() on it.
  return a->contains("data") ? (*a)["data"] : nlohmann::json::object();
}

std::string FakeWebApp::rejected(const std::string& id) const {
  auto a = answer(id);
  if (!a) {
    ADD_FAILURE() << "call " << id << " has no answer";
    return {};
  }
  if ((*a)["ok"].get<bool>()) {
    ADD_FAILURE() << "call " << id << " was resolved: " << a->dump();
    return {};
  }
  return (*a)["error"]["message"].get<std::string>();
}

std::string FakeWebApp::addListener(const std::string& plugin, const std::string& event) {
  auto id = call(plugin, "addListener", {{"eventName", event}});
  return resolved(id).value("listenerId", "");
}

std::vector<nlohmann::json> FakeWebApp::events(const std::string& plugin,
                                               const std::string& event) const {
  std::vector<nlohmann::json> out;
  for (const auto& m : received_)
    if (m.value("plugin", "") == plugin && m.value("event", "") == event && !m.contains("id"))
      out.push_back(m["data"]);
  return out;
}

}  // namespace tv::testing
