/*
 * Implements the push client's shared core and its two faces. Create picks the simulated or the
 * Linux face from the device's face and points it at PushClient-Options.json in the app's
 * resources. configure reads that file and marks the core configured only when the file holds an
 * object with a non-empty text "projectID". The options path, configured flag, token, delegate and
 * auto-init setting are all read and written under the base class's mutex. Registration
 * identifiers reach the delegate through the main queue. The simulated face queues registrations
 * and records messages for tests to inspect and answer.
 */
#include "platform/push_client/push_client.h"

#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "platform/bundle/bundle.h"
#include "platform/core/json_depth.h"
#include "platform/core/text.h"

namespace tv::platform {
namespace {

// No push-messaging service reaches a Linux desktop: registrations fail, on the main
// queue, with an error that says so.
class LinuxPushClient final : public PushClient {
 public:
  explicit LinuxPushClient(Device& device) : PushClient(device) {}
  void registerClient(RegisterCompletion completion) override {
    // The completion is posted rather than called inline, so it runs on the main queue after
    // registerClient has returned, even when the caller is already on the main thread.
    device().mainQueue().postTask([completion = std::move(completion)] {
      completion(
          Error{kPushClientErrorDomain, 1, "Push messaging is not available on this system"});
    });
  }
  void appDidReceiveMessage(const Dictionary&) override {}
};

}  // namespace

PushClient& PushClient::shared() {
  return Device::current().get<PushClient>();
}

std::unique_ptr<PushClient> PushClient::Create(Device& device) {
  std::unique_ptr<PushClient> client;
  if (device.face() == Device::Face::kSimulated)
    client = std::make_unique<SimPushClient>(device);
  else
    client = std::make_unique<LinuxPushClient>(device);
  client->setOptionsFile((Bundle::ResourceFolder() / "PushClient-Options.json").string());
  return client;
}

bool PushClient::isConfigured() const {
  std::lock_guard lock(mutex_);
  return configured_;
}

void PushClient::configure() {
  // The path is copied under the lock, and the lock is released before willConfigure and the file
  // read, so slow I/O never holds the mutex. Two threads that both find the core unconfigured may
  // therefore both read the file.
  std::string path;
  {
    std::lock_guard lock(mutex_);
    if (configured_)
      return;
    path = optionsFile_;
  }
  willConfigure();
  std::ifstream in(path);
  auto parsed = ParseBoundedJson(in);
  const nlohmann::json& options = parsed.value;
  // A top level that is not an object, such as ["x"] or 42, falls back to options.end(), so the
  // check below treats it the same as a missing "projectID".
  auto project = options.is_object() ? options.find("projectID") : options.end();
  if (!in || project == options.end() || !project->is_string() ||
      project->get<std::string>().empty()) {
    std::cerr << "tessavine: push messaging is not configured: " << BoundedForLog(path)
              << (parsed.fault == BoundedJson::Fault::kTooDeep
                      ? " is " + NestedTooDeeplyReason()
                      : std::string(" is not a JSON object with a text \"projectID\""))
              << "\n";
    return;
  }
  std::lock_guard lock(mutex_);
  configured_ = true;
}

void PushClient::setOptionsFile(std::string path) {
  std::lock_guard lock(mutex_);
  optionsFile_ = std::move(path);
}

void PushClient::setDelegate(std::weak_ptr<PushClientDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

void PushClient::setAutoInitEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  autoInit_ = enabled;
}

bool PushClient::isAutoInitEnabled() const {
  std::lock_guard lock(mutex_);
  return autoInit_;
}

void PushClient::setDeviceToken(Data token) {
  std::lock_guard lock(mutex_);
  deviceToken_ = std::move(token);
}

std::optional<Data> PushClient::deviceToken() const {
  std::lock_guard lock(mutex_);
  return deviceToken_;
}

void PushClient::deliverIdentifier(std::optional<std::string> identifier) {
  device_.mainQueue().postTask(
      [this, alive = std::weak_ptr<bool>(alive_), identifier = std::move(identifier)]() mutable {
        if (!alive.lock())
          return;
        std::shared_ptr<PushClientDelegate> receiver;
        {
          std::lock_guard lock(mutex_);
          receiver = delegate_.lock();
        }
        // The delegate is locked under the mutex but called outside it, so the delegate may call
        // back into the client without deadlocking.
        if (receiver)
          receiver->registrationReceived(*this, std::move(identifier));
      });
}

void SimPushClient::willConfigure() {
  // This mutex_ is the simulated face's own member, distinct from the base class's private one.
  std::lock_guard lock(mutex_);
  ++configurations_;
}

void SimPushClient::registerClient(RegisterCompletion completion) {
  std::lock_guard lock(mutex_);
  waiting_.push_back(std::move(completion));
}

void SimPushClient::appDidReceiveMessage(const Dictionary& message) {
  std::lock_guard lock(mutex_);
  messages_.push_back(message);
}

int SimPushClient::configurations() const {
  std::lock_guard lock(mutex_);
  return configurations_;
}

std::size_t SimPushClient::pendingRegistrations() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

bool SimPushClient::answerRegistration(std::optional<Error> error) {
  // Completions are answered oldest first. Each is moved out under the lock and run after the lock
  // is released, so a completion can register again without deadlocking.
  RegisterCompletion completion;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty())
      return false;
    completion = std::move(waiting_.front());
    waiting_.pop_front();
  }
  completion(std::move(error));
  return true;
}

void SimPushClient::deliverRegistrationIdentifier(std::optional<std::string> identifier) {
  deliverIdentifier(std::move(identifier));
}

std::vector<Dictionary> SimPushClient::receivedMessages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

}  // namespace tv::platform
