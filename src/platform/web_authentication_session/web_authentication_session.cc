/*
 * Routes session creation through the device's session maker, chosen by the device's face, and
 * implements the base session's window lookup and its run-once completion.
 */
#include "platform/web_authentication_session/web_authentication_session.h"

namespace tv::platform {

std::unique_ptr<WebAuthenticationSessions> MakeLinuxWebAuthenticationSessions();

std::shared_ptr<WebAuthenticationSession> WebAuthenticationSession::Create(
    std::string url,
    std::string callbackURLScheme,
    Completion completion) {
  return WebAuthenticationSessions::shared().makeSession(
      std::move(url), std::move(callbackURLScheme), std::move(completion));
}

std::shared_ptr<Window> WebAuthenticationSession::askForAnchor() const {
  auto provider = provider_.lock();
  // A provider that has gone counts as no provider and gives no window.
  return provider ? provider->presentationAnchor(*this) : nullptr;
}

bool WebAuthenticationSession::complete(std::optional<std::string> callbackURL,
                                        std::optional<Error> error) {
  if (!completion_)
    return false;
  // Released before it runs: the completion may drop the last owner of this session.
  Completion completion = std::move(completion_);
  // A moved-from std::function is left valid but unspecified, so it is cleared explicitly for the
  // empty check above to refuse a second run.
  completion_ = nullptr;
  completion(std::move(callbackURL), std::move(error));
  return true;
}

WebAuthenticationSessions& WebAuthenticationSessions::shared() {
  return Device::current().get<WebAuthenticationSessions>();
}

std::unique_ptr<WebAuthenticationSessions> WebAuthenticationSessions::Create(Device& device) {
  if (device.face() == Device::Face::kSimulated)
    return std::make_unique<SimWebAuthenticationSessions>();
  return MakeLinuxWebAuthenticationSessions();
}

}  // namespace tv::platform
