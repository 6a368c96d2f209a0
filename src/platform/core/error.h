// An error reported by a platform service or kit: domain, code and the localised
// description that rejections pass on to the web application.
#pragma once

#include <cstdint>
#include <string>

namespace tv::platform {

struct Error {
  std::string domain;
  std::int64_t code = 0;
  std::string localizedDescription;

  // How the log prints an error value.
  std::string description() const;
  bool operator==(const Error&) const = default;
};

}  // namespace tv::platform
