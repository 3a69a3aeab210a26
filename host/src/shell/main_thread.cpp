/*
 * Hands closures to GLib's default main context as one-shot sources; once posting stops, later
 * closures are dropped.
 */
#include "shell/main_thread.hpp"

#include <glib.h>

#include <atomic>

namespace trovek::shell {
namespace {

std::atomic<bool> g_posting{true};

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main(std::function<void()> fn) {
  if (!g_posting.load()) return;
  // On the thread owning the context GLib runs fn at once; destroy frees the copy either way.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once,
                             new std::function<void()>(std::move(fn)), destroy);
}

void stop_main_posting() { g_posting.store(false); }

}  // namespace trovek::shell
