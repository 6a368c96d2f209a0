#include "platform/core/json_depth.h"

namespace tv::platform {

std::string NestedTooDeeplyReason() {
  return "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

BoundedJson ParseBoundedJson(std::istream& in) {
  using Json = nlohmann::json;
  bool tooDeep = false;
  // The parser itself keeps its nesting on the heap; the callback keeps it from
  // building the levels below the bound (a value the callback refuses is dropped).
  Json::parser_callback_t bound = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth) {
      tooDeep = true;
      return false;
    }
    return !tooDeep;
  };
  BoundedJson out;
  out.value = Json::parse(in, bound, /*allow_exceptions=*/false);
  if (out.value.is_discarded())
    out.fault = BoundedJson::Fault::kNotJson;
  if (tooDeep) {
    out.value = Json(Json::value_t::discarded);
    out.fault = BoundedJson::Fault::kTooDeep;
  }
  return out;
}

}  // namespace tv::platform
