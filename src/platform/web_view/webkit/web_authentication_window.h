// The web authentication session on the desktop: a window of our own, over the app's
// active window, with its own WebKitGTK view that loads the session's page. It shares
// the app's web context (and so its cookies) unless the session is ephemeral. The
// session ends with the callback URL as soon as a navigation reaches the callback
// scheme (that navigation is not loaded), and as the user's cancel when the window is
// closed. `cancel()` closes the window without a completion.
//
// The window shell installs this maker on the Linux device in place of the service's
// own Linux face, which cannot show a page.
//
// Main thread only. A running session keeps itself alive until it ends.
#pragma once

#include <memory>
#include <string>

#include "platform/web_authentication_session/web_authentication_session.h"
#include "platform/web_view/webkit/web_view_webkit.h"

namespace tv::platform {

class WebKitAuthenticationSessions final : public WebAuthenticationSessions {
 public:
  // `provider` (the app's web context) outlives this maker and its sessions.
  explicit WebKitAuthenticationSessions(WebKitViewProvider& provider) : provider_(provider) {}

  std::shared_ptr<WebAuthenticationSession> makeSession(
      std::string url,
      std::string callbackURLScheme,
      WebAuthenticationSession::Completion completion) override;

 private:
  WebKitViewProvider& provider_;
};

}  // namespace tv::platform
