// Every WebKit test process gets its own X server, started before the first test and
// stopped after the last.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "support/xvfb.h"

namespace {

class XvfbEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string error = server_.start();
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  void TearDown() override { server_.stop(); }

 private:
  tv::testing::XvfbServer server_;
};

[[maybe_unused]] ::testing::Environment* const kXvfb =
    ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

}  // namespace
