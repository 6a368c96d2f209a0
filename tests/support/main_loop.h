// Turns the GLib default main context (the Linux device's main queue) on the calling
// thread until `done` holds. Gives up after `limitSeconds`, so a lost task fails the
// test instead of hanging it. For tests that link GLib.
#pragma once

#include <glib.h>

#include <functional>

namespace tv::testing {

inline bool spinMainLoopUntil(const std::function<bool()>& done, double limitSeconds = 30) {
  bool expired = false;
  guint timer = g_timeout_add(
      static_cast<guint>(limitSeconds * 1000),
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired)
    g_main_context_iteration(nullptr, TRUE);
  if (!expired)
    g_source_remove(timer);
  return done();
}

}  // namespace tv::testing
