#pragma once
// Runs closures on the GTK main thread from any thread.

#include <functional>

namespace trovek::shell {

// Queues `fn` on the default main context. Safe from any thread; after the event loop has
// stopped for good (see stop_main_posting) the closure is dropped, as a post to a gone loop is.
void post_to_main(std::function<void()> fn);
void stop_main_posting();

}  // namespace trovek::shell
