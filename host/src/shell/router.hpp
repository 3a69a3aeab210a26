#pragma once
// The dispatch rule: a call goes to the application's command table by exact name; a name the
// application does not handle is passed to the shell's plugin commands; anything else is rejected.
// Sync commands run on the calling (main) thread; async commands check their arguments on the
// calling thread, then do their work elsewhere, and every answer is delivered on the main thread.

#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <string>
#include <unordered_map>

#include "shell/command.hpp"

namespace trovek::shell {

// Runs a closure on the main thread; does nothing once the event loop is gone.
using MainPoster = std::function<void(std::function<void()>)>;

class CommandTable {
 public:
  using SyncHandler = std::function<Outcome(const Args&)>;
  // Reads its arguments (throwing rejects the call before any work), then returns the work that
  // runs on the async runtime.
  using AsyncHandler = std::function<std::function<Outcome()>(const Args&)>;
  // Reads its arguments, then answers through the reply from any thread when its work is done
  // (for commands that schedule work themselves, such as serial queues).
  using DeferredHandler = std::function<void(const Args&, Reply)>;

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
  std::unordered_map<std::string, Entry> handlers_;
};

class Router {
 public:
  Router(boost::asio::thread_pool& pool, MainPoster post_main)
      : pool_(pool), post_main_(std::move(post_main)) {}

  CommandTable& app() { return app_; }
  CommandTable& plugins() { return plugins_; }

  // Called on the main thread; `reply` is called exactly once, on the main thread.
  void dispatch(const Call& call, Reply reply);

 private:
  boost::asio::thread_pool& pool_;
  MainPoster post_main_;
  CommandTable app_;
  CommandTable plugins_;
};

}  // namespace trovek::shell
