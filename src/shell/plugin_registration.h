// The one place that names the plug-ins together: creates one instance of each, in
// registration order, and registers them with a bridge.
#pragma once

#include <memory>
#include <vector>

#include "runtime/bridge.h"

namespace tv::shell {

// Every plug-in instance, in registration order; all are created before any is
// registered.
std::vector<std::shared_ptr<runtime::BridgePlugin>> makePlugins();
void registerPlugins(runtime::Bridge& bridge);

}  // namespace tv::shell
