// The web authentication session on the desktop: a window of our own, over the app's
// active window, with its own WebKitGTK view that loads the session's page. It shares
// the app's web context (and so its cookies) unless the session is ephemeral. The
// session ends with the callback URL as soon as a navigation reaches the callback
// scheme (that navigation is not loaded), and as the user's cancel when the window is
// closed or its Cancel button pressed. `cancel()` closes the window without a
// completion.
//
// The window's header names the host of the page on screen and whether its connection
// is secure, so the user sees where credentials go; it follows the page as it
// navigates. A host too long for the header gives way at its start, never at its end:
// the site that owns it stays whole, and a host can spell another site only before
// that. A page that cannot be loaded is replaced by a page of our own naming its
// host and the reason.
//
// The window shell installs this maker on the Linux device in place of the service's
// own Linux face, which cannot show a page.
//
// Main thread only. A running session keeps itself alive until it ends.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/web_authentication_session/web_authentication_session.h"
#include "platform/web_view/webkit/web_view_webkit.h"

namespace tv::platform {

// Secure only for an https page with a certificate the engine found no fault in
// (`certificateErrors` are its GTlsCertificateFlags).
enum class SignInConnection { kSecure, kNotSecure };
SignInConnection SignInConnectionOf(std::string_view uri,
                                    bool hasCertificate,
                                    unsigned certificateErrors);

// What the header names: the URI's host in lower case, or its scheme and ":" when it
// has none (about:blank, data:).
std::string SignInHostOf(std::string_view uri);

// A host as the header names it: the site that owns it, shown whole, and the rest
// before it, which the header cuts first (at its start) when the host is too long.
struct SignInSite {
  std::string rest;  // with the dot that ends it; empty when the host is all site
  std::string site;
  bool operator==(const SignInSite&) const = default;
};
// The site is the host's registrable domain as the public suffix list (the engine's
// HTTP library's) has it; under a suffix the list does not know, its last two labels.
// The whole host is the site when it is an address, a single label or a public suffix
// itself.
SignInSite SignInSiteOf(std::string_view host);

// The page shown in place of one that failed to load: the host and the reason,
// escaped, in colours of its own.
std::string SignInErrorPage(std::string_view host, std::string_view reason);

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
