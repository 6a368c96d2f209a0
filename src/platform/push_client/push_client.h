// The push-messaging client and its app-services core. The core is configured once per
// process from the options file that the app's resources carry; the client then takes
// the device token for remote notifications, registers (answering once, with an error
// or with nothing), tells its delegate the registration identifier, and records the
// delivery of each received message.
//
// Faces: the simulated face holds registrations until the test (or a control line)
// answers them, delivers registration identifiers on request and records every message
// and token it is given. Linux has no push-messaging service: the Linux face answers
// every registration with an error that says so.
//
// Threads: any method from any thread. The delegate is called on the main thread; a
// registration's completion runs where the client answers it (the simulated face: the
// thread that answers; the Linux face: the main thread).
//
// Ownership: the client holds its delegate weakly and a registration's completion
// until it has run.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/error.h"
#include "platform/core/value.h"

namespace tv::platform {

class PushClient;

class PushClientDelegate {
 public:
  virtual ~PushClientDelegate() = default;
  // The client's registration identifier (its installation identifier), which may be
  // absent. Main thread.
  virtual void registrationReceived(PushClient& client, std::optional<std::string> identifier) = 0;
};

inline constexpr char kPushClientErrorDomain[] = "PushClientErrorDomain";

class PushClient : public Service {
 public:
  using RegisterCompletion = std::function<void(std::optional<Error> error)>;

  static PushClient& shared();
  static std::unique_ptr<PushClient> Create(Device& device);

  // The app-services core: whether it has a default configuration, and configuring it
  // from the options file (a JSON object with a text "projectID"). A core that is
  // configured already is left as it is; a file that cannot be read leaves it
  // unconfigured and says why on standard error.
  bool isConfigured() const;
  void configure();
  // Where configure() reads; the app's resources by default.
  void setOptionsFile(std::string path);

  void setDelegate(std::weak_ptr<PushClientDelegate> delegate);
  void setAutoInitEnabled(bool enabled);
  bool isAutoInitEnabled() const;
  // The device token for remote notifications, as the system delivered it.
  void setDeviceToken(Data token);
  std::optional<Data> deviceToken() const;

  // Registers the app; `completion` runs exactly once.
  virtual void registerClient(RegisterCompletion completion) = 0;
  // Records the delivery of a received message (a notification's payload).
  virtual void appDidReceiveMessage(const Dictionary& message) = 0;

 protected:
  explicit PushClient(Device& device) : device_(device) {}
  // Runs when an unconfigured core is about to read its options file.
  virtual void willConfigure() {}
  // Hands the identifier to the delegate on the main queue.
  void deliverIdentifier(std::optional<std::string> identifier);
  Device& device() { return device_; }

 private:
  Device& device_;
  mutable std::mutex mutex_;
  std::string optionsFile_;
  bool configured_ = false;
  bool autoInit_ = false;
  std::optional<Data> deviceToken_;
  std::weak_ptr<PushClientDelegate> delegate_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>();
};

class SimPushClient final : public PushClient {
 public:
  using Interface = PushClient;
  explicit SimPushClient(Device& device) : PushClient(device) {}

  void registerClient(RegisterCompletion completion) override;
  void appDidReceiveMessage(const Dictionary& message) override;

  // How many times configure() was called on an unconfigured core.
  int configurations() const;
  std::size_t pendingRegistrations() const;
  // Answers the oldest waiting registration on the calling thread; false when none waits.
  bool answerRegistration(std::optional<Error> error);
  // The client learns its registration identifier: the delegate is told on the main queue.
  void deliverRegistrationIdentifier(std::optional<std::string> identifier);
  // Every message recorded, oldest first.
  std::vector<Dictionary> receivedMessages() const;

 private:
  void willConfigure() override;

  mutable std::mutex mutex_;
  int configurations_ = 0;
  std::deque<RegisterCompletion> waiting_;
  std::vector<Dictionary> messages_;
};

}  // namespace tv::platform
