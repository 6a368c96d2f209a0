// One nesting bound for all JSON from outside the shell (the wire, the app's files,
// values read back from a store), so that no code that walks a value recursively can
// exhaust the stack, whatever the input.
#pragma once

#include <istream>
#include <string>

#include <nlohmann/json.hpp>

namespace tv::platform {

// Arrays and objects, each one level; the outermost value is level 1.
inline constexpr int kMaxJsonDepth = 128;

// "nested deeper than 128 levels": why such a document is refused.
std::string NestedTooDeeplyReason();

struct BoundedJson {
  enum class Fault { kNone, kNotJson, kTooDeep };
  nlohmann::json value;  // discarded unless `fault` is kNone
  Fault fault = Fault::kNone;
};

// Parses a whole document, refusing one nested more than kMaxJsonDepth levels: what
// lies deeper is never built. Throws only what the stream throws.
BoundedJson ParseBoundedJson(std::istream& in);

}  // namespace tv::platform
