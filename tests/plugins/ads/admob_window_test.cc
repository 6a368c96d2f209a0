// The banner in the real window: a page asks for it through the bridge, the Linux kit
// fails the load, and the banner's empty area is laid out above the page, pinned to the
// bottom centre, at the frame "sizeChanged" reports.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/linux_device/linux_device.h"
#include "platform/web_view/webkit/web_view_webkit.h"
#include "plugins/ads/admob_plugin.h"
#include "runtime/bridge_view_controller.h"
#include "support/main_loop.h"

namespace tv::plugins {
namespace {

using nlohmann::json;

// A page-facing plug-in named "Report" with one promise method. The page in window_app calls it
// with what it saw, and the test reads that back. The mutex guards report_ between the call-queue
// thread and the test's main thread.
class ReportPlugin : public runtime::BridgePlugin {
 public:
  ReportPlugin() : BridgePlugin("ReportPlugin", "Report") {}
  std::vector<runtime::PluginMethod> pluginMethods() const override {
    return {method("report", runtime::ReturnType::kPromise, &ReportPlugin::report)};
  }
  void report(runtime::CallPtr call) {
    std::lock_guard lock(mutex_);
    // Each call overwrites the previous report before resolving.
    report_ = call->options();
    call->resolve();
  }
  std::optional<json> received() {
    std::lock_guard lock(mutex_);
    return report_;
  }

 private:
  std::mutex mutex_;
  std::optional<json> report_;
};

class BannerPageController final : public runtime::BridgeViewController {
 public:
  std::shared_ptr<AdMobPlugin> admob = std::make_shared<AdMobPlugin>();
  std::shared_ptr<ReportPlugin> report = std::make_shared<ReportPlugin>();

 protected:
  // Both plug-ins are registered when the bridge loads, before the page can call either of them.
  void bridgeDidLoad() override {
    bridge()->registerPlugin(admob);
    bridge()->registerPlugin(report);
  }
};

// Where the widget lies in its top-level window (an overlay child has a window of its
// own, so its allocation alone is relative to that).
GdkRectangle allocationOf(GtkWidget* widget) {
  GdkRectangle r{0, 0, gtk_widget_get_allocated_width(widget),
                 gtk_widget_get_allocated_height(widget)};
  gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &r.x, &r.y);
  return r;
}

bool sameRect(const GdkRectangle& a, const GdkRectangle& b) {
  return gdk_rectangle_equal(&a, &b);
}

class AdMobWindowTest : public ::testing::Test {
 protected:
  AdMobWindowTest() {
    // Each process gets its own data directory named by its pid. It is exported as
    // TESSAVINE_DATA_DIR before the device is created, and removed in the destructor.
    dataDir_ = std::filesystem::temp_directory_path() / ("tv_ads_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dataDir_);
    setenv("TESSAVINE_DATA_DIR", dataDir_.c_str(), 1);
    device_ = std::make_unique<platform::LinuxDevice>();
    platform::WebKitViewProvider::Options options;
    options.folder =
        platform::AppFolder::Open(std::string(TV_SOURCE_DIR) + "/tests/plugins/ads/window_app");
    // The WebKit provider loads the page from the tests' window_app folder.
    device_->set<platform::WebViewProvider>(
        std::make_unique<platform::WebKitViewProvider>(std::move(options)));
    controller_ = std::make_shared<BannerPageController>();
    view_ = std::static_pointer_cast<platform::WebKitView>(controller_->view());
    view_->showInWindow("banner", 640, 480);
  }
  ~AdMobWindowTest() override {
    // Teardown order matters: the view and controller are released before the device they were
    // built on, and the data directory is removed last.
    view_.reset();
    controller_.reset();
    device_.reset();
    std::filesystem::remove_all(dataDir_);
  }

  std::filesystem::path dataDir_;
  std::unique_ptr<platform::LinuxDevice> device_;
  std::shared_ptr<BannerPageController> controller_;
  std::shared_ptr<platform::WebKitView> view_;
};

TEST_F(AdMobWindowTest, TheEmptyBannerIsLaidOutAtTheBottomCentreAndLoadsFailClearly) {
  view_->loadApp();
  std::optional<json> report;
  // received() returns nullopt until the page calls report, so the loop spins until the page has
  // finished.
  ASSERT_TRUE(testing::spinMainLoopUntil(
      [&] { return (report = controller_->report->received()).has_value(); }));
  EXPECT_EQ((*report)["consent"], (json{{"canRequestAds", false}}));
  // The last two entries of "seen" each report the 468 × 60 frame, after the zero size and the
  // failure from the failed load.
  const json frame = json::array({"sizeChanged", {{"width", 468}, {"height", 60}}});
  EXPECT_EQ(
      (*report)["seen"],
      json::array({json::array({"sizeChanged", {{"width", 0}, {"height", 0}}}),
                   json::array({"failedToLoad",
                                {{"code", 0}, {"message", "No ad network on this platform"}}}),
                   frame, frame}));

  auto banner = controller_->admob->bannerExecutor().bannerView();
  ASSERT_TRUE(banner);
  auto* widget = static_cast<GtkWidget*>(banner->nativeWidget());
  ASSERT_TRUE(widget);
  // 640 × 480: centred, on the bottom edge (a window has no unsafe area).
  EXPECT_EQ(banner->frame, (platform::Rect{86, 420, 468, 60}));
  // GTK maps and allocates the widget asynchronously, so the check waits on the main loop, with a
  // limit of 5 passed as the second argument.
  EXPECT_TRUE(testing::spinMainLoopUntil(
      [&] {
        return gtk_widget_get_mapped(widget) &&
               sameRect(allocationOf(widget), GdkRectangle{86, 420, 468, 60});
      },
      5))
      << "placed at " << allocationOf(widget).x << "," << allocationOf(widget).y;

  // When TV_ADS_SCREENSHOT names a path, the window's 640 × 480 content is saved there as a PNG.
  if (const char* path = std::getenv("TV_ADS_SCREENSHOT")) {
    GdkWindow* window = gtk_widget_get_window(view_->gtkWindow());
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, 640, 480);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(gdk_pixbuf_save(shot, path, "png", nullptr, nullptr));
    g_object_unref(shot);
  }

  // The banner stays pinned when the window changes size.
  gtk_window_resize(GTK_WINDOW(view_->gtkWindow()), 800, 600);
  // At 800 × 600 the frame becomes x = (800 − 468) / 2 = 166 and y = 600 − 60 = 540.
  EXPECT_TRUE(testing::spinMainLoopUntil([&] {
    return sameRect(allocationOf(widget), GdkRectangle{166, 540, 468, 60});
  }));
  EXPECT_EQ(banner->frame, (platform::Rect{166, 540, 468, 60}));

  // The hide goes straight into the bridge, and the widget is hidden later on the main loop.
  controller_->bridge()->receive(R"({"id":"h","plugin":"AdMob","method":"hideBanner"})");
  EXPECT_TRUE(testing::spinMainLoopUntil([&] { return !gtk_widget_get_visible(widget); }));
}

}  // namespace
}  // namespace tv::plugins
