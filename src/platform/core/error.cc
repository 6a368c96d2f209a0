/*
 * Formats an error for logs; for example, domain "X", code 3 and no description give "Error
 * Domain=X Code=3".
 */
#include "platform/core/error.h"

namespace tv::platform {

std::string Error::description() const {
  std::string out = "Error Domain=" + domain + " Code=" + std::to_string(code);
  if (!localizedDescription.empty())
    out += " \"" + localizedDescription + "\"";
  return out;
}

}  // namespace tv::platform
