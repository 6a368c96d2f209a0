// Variables of the environment that a test sets, restored when it ends.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tv::testing {

class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::string> names) {
    for (auto& name : names) {
      const char* value = std::getenv(name.c_str());
      saved_.emplace_back(std::move(name),
                          value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_)
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  // The variables in the order they were named; nullptr unsets one.
  void set(const std::vector<const char*>& values) {
    for (std::size_t i = 0; i < values.size() && i < saved_.size(); ++i)
      values[i] ? setenv(saved_[i].first.c_str(), values[i], 1) : unsetenv(saved_[i].first.c_str());
  }
  // "NAME=value NAME=(unset) ...", for a test's trace.
  std::string describe() const {
    std::string out;
    for (const auto& [name, value] : saved_) {
      const char* now = std::getenv(name.c_str());
      out += name + "=" + (now ? now : "(unset)") + " ";
    }
    return out;
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tv::testing
