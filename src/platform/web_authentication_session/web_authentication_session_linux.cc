#include "platform/web_authentication_session/web_authentication_session.h"

namespace tv::platform {
namespace {

// No browser sheet exists on this face yet: every session refuses to start, so the
// caller reports the failure instead of waiting for a sheet that never appears.
class LinuxWebAuthenticationSession final : public WebAuthenticationSession {
 public:
  LinuxWebAuthenticationSession(std::string url, std::string scheme, Completion completion)
      : WebAuthenticationSession(std::move(url), std::move(scheme), std::move(completion)) {}
  bool start() override { return false; }
  void cancel() override {}
};

class LinuxWebAuthenticationSessions final : public WebAuthenticationSessions {
 public:
  std::shared_ptr<WebAuthenticationSession> makeSession(
      std::string url,
      std::string callbackURLScheme,
      WebAuthenticationSession::Completion completion) override {
    return std::make_shared<LinuxWebAuthenticationSession>(
        std::move(url), std::move(callbackURLScheme), std::move(completion));
  }
};

}  // namespace

std::unique_ptr<WebAuthenticationSessions> MakeLinuxWebAuthenticationSessions() {
  return std::make_unique<LinuxWebAuthenticationSessions>();
}

}  // namespace tv::platform
