#include "platform/core/value_archive.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/core/json_depth.h"
#include "support/temp_dir.h"

namespace tv::platform {
namespace {

// A value of `levels` arrays and dictionaries, alternating, as an archive writes it.
std::string archivedNested(int levels) {
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    open += i % 2 ? R"({"array":[)" : R"({"dict":{"k":)";
    close.insert(0, i % 2 ? "]}" : "}}");
  }
  return open + R"({"int":1})" + close;
}

// A store holds only what the wire let in; a value nested deeper is damage, refused
// without exhausting the stack, as a read from the store or from an older file.
TEST(ValueArchiveTest, AValueNestedDeeperThanTheWireAllowsIsRefused) {
  struct Case {
    int levels;
    bool read;
  } cases[] = {{kMaxJsonDepth, true}, {kMaxJsonDepth + 1, false}, {50'000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels);
    auto text = archivedNested(c.levels);
    auto value = UnarchiveValue(nlohmann::json::parse(text));
    EXPECT_EQ(value.has_value(), c.read);
    if (value) {
      EXPECT_EQ(ArchiveValue(*value), nlohmann::json::parse(text));
    }

    tv::testing::TempDir dir;
    auto file = dir.path() / "store.json";
    std::ofstream(file) << R"({"dict":{"key":)" << text << "}}";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ReadArchive(file).has_value(), c.levels < kMaxJsonDepth);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::filesystem::exists(file.string() + ".damaged"), c.levels >= kMaxJsonDepth)
        << err;
  }
}

}  // namespace
}  // namespace tv::platform
