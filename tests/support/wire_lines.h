// Parses what a shell wrote to its output: one wire message per line.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tv::testing {

inline std::vector<nlohmann::json> parseLines(const std::string& text) {
  std::vector<nlohmann::json> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << "not a wire message on stdout: " << line;
    out.push_back(j);
  }
  return out;
}

}  // namespace tv::testing
