#pragma once
// The dispatch rule: a name the catalogue does not declare is rejected, and so is a call from a
// window the catalogue does not list for it; otherwise the call goes to the application's command
// table by exact name, then to the shell's plugin commands; a declared command that neither
// holds answers that it is not available in this build.
// Sync commands run on the calling (main) thread; async commands check their arguments on the
// calling thread, then do their work elsewhere, and every answer is delivered on the main thread.

#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <string>
#include <unordered_map>

#include "shell/catalogue.hpp"
#include "shell/command.hpp"

namespace trovek::shell {

// Runs a closure on the main thread; does nothing once the event loop is gone.
using MainPoster = std::function<void(std::function<void()>)>;

class CommandTable {
 public:
  explicit CommandTable(const Catalogue& catalogue) : catalogue_(catalogue) {}

  using SyncHandler = std::function<Outcome(const Args&)>;
  // Reads its arguments (throwing rejects the call before any work), then returns the work that
  // runs on the async runtime.
  using AsyncHandler = std::function<std::function<Outcome()>(const Args&)>;
  // Reads its arguments, then answers through the reply from any thread when its work is done
  // (for commands that schedule work themselves, such as serial queues).
  using DeferredHandler = std::function<void(const Args&, Reply)>;

  // Each throws std::logic_error for a name the catalogue does not declare or one already added.
  void add_sync(std::string name, SyncHandler handler);
  void add_async(std::string name, AsyncHandler handler);
  void add_deferred(std::string name, DeferredHandler handler);
  bool has(const std::string& name) const { return handlers_.contains(name); }

 private:
  friend class Router;
  struct Entry {
    SyncHandler sync = {};
    AsyncHandler async = {};
    DeferredHandler deferred = {};
  };
  void add(std::string name, Entry entry);
  const Catalogue& catalogue_;
  std::unordered_map<std::string, Entry> handlers_;
};

class Router {
 public:
  Router(const Catalogue& catalogue, boost::asio::thread_pool& pool, MainPoster post_main)
      : catalogue_(catalogue),
        pool_(pool),
        post_main_(std::move(post_main)),
        app_(catalogue),
        plugins_(catalogue) {}

  CommandTable& app() { return app_; }
  CommandTable& plugins() { return plugins_; }

  // The catalogue as JSON: an array of {name, family, windows, registered}, in declared order.
  nlohmann::ordered_json describe() const;

  // Called on the main thread; `reply` is called exactly once, on the main thread, and what it
  // holds is let go there as well, whichever thread did the work.
  void dispatch(const Call& call, Reply reply);

 private:
  const CommandTable::Entry* find(const std::string& name) const;

  const Catalogue& catalogue_;
  boost::asio::thread_pool& pool_;
  MainPoster post_main_;
  CommandTable app_;
  CommandTable plugins_;
};

}  // namespace trovek::shell
