#include "host/info_dictionary.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/bundle/bundle.h"
#include "platform/core/text.h"
#include "platform/core/value.h"

namespace tv::host {

void loadInfoDictionary(const std::string& file, std::ostream& err) {
  std::ifstream in(file);
  auto info = nlohmann::json::parse(in, nullptr, false);
  if (!info.is_object()) {
    err << "tessavine: cannot read the information dictionary " << platform::BoundedForLog(file)
        << "\n";
    return;
  }
  platform::Bundle::main().setInfoDictionary(*platform::Value::FromJson(info).asDictionary());
}

}  // namespace tv::host
