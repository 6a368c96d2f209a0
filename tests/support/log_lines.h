// Checks what a run wrote to its log when it was given a huge outside text: every line
// stays short, and the cut text is named with its whole size.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
#include <sstream>
#include <string>

namespace tv::testing {

// Two cut texts and the line's own words fit in this many bytes.
inline constexpr std::size_t kLogLineBound = 1024;

// Whether every line of `log` is at most kLogLineBound bytes and one names a cut text of
// at least `bytes` bytes ("… (N bytes)").
inline ::testing::AssertionResult LogLinesBounded(const std::string& log, std::size_t bytes) {
  static const std::regex kCut("\u2026 \\((\\d+) bytes\\)");
  bool named = false;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > kLogLineBound)
      return ::testing::AssertionFailure()
             << "a log line of " << line.size() << " bytes: " << line.substr(0, 300);
    std::smatch match;
    if (std::regex_search(line, match, kCut) && std::stoull(match[1]) >= bytes)
      named = true;
  }
  if (!named)
    return ::testing::AssertionFailure()
           << "no log line names a cut text of " << bytes << " bytes: " << log.substr(0, 600);
  return ::testing::AssertionSuccess();
}

}  // namespace tv::testing
