#define LIBFEEDBACK_USE_UNSTABLE_API
#include <libfeedback.h>

#include <iostream>

#include "platform/core/text.h"
#include "platform/haptics/haptics.h"

namespace tv::platform {
namespace {

constexpr char kAppId[] = "tessavine";

// feedbackd's events nearest to each feedback; the desktop's feedback theme decides
// what each one plays (a vibration, a sound, an LED).
const char* eventName(const Feedback& feedback) {
  switch (feedback.kind) {
    case Feedback::Kind::kSelection:
      return "button-released";
    case Feedback::Kind::kImpact:
      return feedback.value == static_cast<int>(ImpactFeedbackStyle::kLight) ||
                     feedback.value == static_cast<int>(ImpactFeedbackStyle::kSoft)
                 ? "button-pressed"
                 : "window-close";
    case Feedback::Kind::kNotification:
      if (feedback.value == static_cast<int>(NotificationFeedbackType::kSuccess))
        return "complete";
      return feedback.value == static_cast<int>(NotificationFeedbackType::kWarning)
                 ? "dialog-warning"
                 : "dialog-error";
  }
  return "button-pressed";
}

// Haptics through feedbackd on the session bus. The capability is read once, when the
// face is made: feedbackd answers on the bus then, or the device has no haptics.
class FeedbackdHaptics final : public Haptics {
 public:
  FeedbackdHaptics() {
    GError* error = nullptr;
    if (!lfb_init(kAppId, &error)) {
      std::cerr << "tessavine: haptics not supported: " << BoundedForLog(error->message) << "\n";
      g_error_free(error);
      return;
    }
    gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(lfb_get_proxy()));
    supports_ = owner != nullptr;
    g_free(owner);
    if (!supports_)
      std::cerr << "tessavine: haptics not supported: feedbackd is not running\n";
  }
  ~FeedbackdHaptics() override {
    if (lfb_is_initted())
      lfb_uninit();
  }

  bool supportsHaptics() const override { return supports_; }

  void play(const Feedback& feedback) override {
    if (!supports_)
      return;
    LfbEvent* event = lfb_event_new(eventName(feedback));
    lfb_event_trigger_feedback_async(
        event, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer) {
          GError* error = nullptr;
          if (!lfb_event_trigger_feedback_finish(LFB_EVENT(source), result, &error)) {
            std::cerr << "tessavine: feedback not played: " << BoundedForLog(error->message)
                      << "\n";
            g_error_free(error);
          }
          g_object_unref(source);
        },
        nullptr);
  }

 private:
  bool supports_ = false;
};

}  // namespace

std::unique_ptr<Haptics> Haptics::CreateLinux(Device&) {
  return std::make_unique<FeedbackdHaptics>();
}

}  // namespace tv::platform
