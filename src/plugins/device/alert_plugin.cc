/*
 * Presents the "Alert" plug-in's native alert. `present` looks up the view controller and reads
 * the texts on the call queue, then hands both to the main queue. There `presentAlert` builds the
 * buttons, and each button's handler settles the call with its action name.
 */
#include "plugins/device/alert_plugin.h"

#include "platform/core/dispatch.h"
#include "platform/url/url_components.h"
#include "platform/url_opener/url_opener.h"
#include "plugins/device/presenting.h"

namespace tv::plugins {

using platform::AlertAction;
using platform::AlertController;
using runtime::CallPtr;
using runtime::ReturnType;

namespace {

// The texts are copied into the main-queue task, so they outlive the call queue's work.
struct AlertTexts {
  std::string title;
  std::string message;
  std::string supportButtonTitle;
  std::string supportURL;
  std::string otherButtonTitle;
  std::string okButtonTitle;
};

// Hands the support page to the system when it can be opened; the call resolves
// "support" whether or not it could, without waiting for the page to open.
void openSupportURL(const std::string& supportURL, runtime::PluginCall& call) {
  auto& opener = platform::URLOpener::current();
  // An empty URL, one that fails to parse or one the system can't open is skipped, and the call
  // still resolves "support".
  if (!supportURL.empty() && platform::URLComponents::Parse(supportURL) &&
      opener.canOpenURL(supportURL))
    opener.open(supportURL);
  call.resolve({{"action", "support"}});
}

void resolveAlertAction(runtime::PluginCall& call, const char* action) {
  call.resolve({{"action", action}});
}

void presentAlert(const AlertTexts& texts,
                  const CallPtr& call,
                  const std::shared_ptr<platform::ViewController>& viewController) {
  auto alert = std::make_shared<AlertController>(texts.title, texts.message);
  // The support button needs both a title and a URL. It takes precedence, so the "other" button
  // appears only when there is no support button.
  if (!texts.supportButtonTitle.empty() && !texts.supportURL.empty()) {
    alert->addAction(AlertAction{texts.supportButtonTitle, platform::AlertActionStyle::kDefault,
                                 [url = texts.supportURL, call] { openSupportURL(url, *call); }});
  } else if (!texts.otherButtonTitle.empty()) {
    alert->addAction(AlertAction{texts.otherButtonTitle, platform::AlertActionStyle::kDefault,
                                 [call] { resolveAlertAction(*call, "other"); }});
  }
  // OK is always added last. Its title defaults to "OK" when the page sends none.
  alert->addAction(AlertAction{texts.okButtonTitle, platform::AlertActionStyle::kDefault,
                               [call] { resolveAlertAction(*call, "ok"); }});
  // The alert and the call are handed to `presentAlertOrReject` together.
  presentAlertOrReject(*viewController, std::move(alert), *call);
}

}  // namespace

AlertPlugin::AlertPlugin() : BridgePlugin("AlertPlugin", "Alert") {}

std::vector<runtime::PluginMethod> AlertPlugin::pluginMethods() const {
  return {method("present", ReturnType::kPromise, &AlertPlugin::present)};
}

void AlertPlugin::present(CallPtr call) {
  // The view controller is checked before the hop to the main queue, so a missing view rejects at
  // once.
  auto viewController = viewControllerToPresentFrom(*this);
  if (!viewController)
    return call->reject(kNoViewMessage);
  // A text that is absent becomes empty, and an empty title or URL removes its button.
  AlertTexts texts{
      call->getString("title", ""),
      call->getString("message", ""),
      call->getString("supportButtonTitle", ""),
      call->getString("supportURL", ""),
      call->getString("otherButtonTitle", ""),
      call->getString("okButtonTitle", "OK"),
  };
  platform::DispatchQueue::main().async([texts = std::move(texts), call, viewController] {
    presentAlert(texts, call, viewController);
  });
}

}  // namespace tv::plugins
