#include "shell/router.hpp"

#include <boost/asio/post.hpp>
#include <memory>
#include <utility>

namespace trovek::shell {
namespace {

template <typename F>
Outcome guarded(F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    return Failure{e.what()};
  }
}

}  // namespace

void CommandTable::add(std::string name, Entry entry) {
  if (catalogue_.find(name) == nullptr) {
    throw std::logic_error("command " + name + " is not in the catalogue");
  }
  if (!handlers_.emplace(name, std::move(entry)).second) {
    throw std::logic_error("command registered twice: " + name);
  }
}

void CommandTable::add_sync(std::string name, SyncHandler handler) {
  add(std::move(name), Entry{.sync = std::move(handler)});
}

void CommandTable::add_async(std::string name, AsyncHandler handler) {
  add(std::move(name), Entry{.async = std::move(handler)});
}

void CommandTable::add_deferred(std::string name, DeferredHandler handler) {
  add(std::move(name), Entry{.deferred = std::move(handler)});
}

const CommandTable::Entry* Router::find(const std::string& name) const {
  for (const CommandTable* table : {&app_, &plugins_}) {
    if (auto it = table->handlers_.find(name); it != table->handlers_.end()) return &it->second;
  }
  return nullptr;
}

nlohmann::ordered_json Router::describe() const {
  auto out = nlohmann::ordered_json::array();
  for (const CommandDecl& c : catalogue_.commands()) {
    out.push_back({{"name", c.name},
                   {"family", c.family},
                   {"windows", c.windows},
                   {"registered", find(c.name) != nullptr}});
  }
  return out;
}

void Router::dispatch(const Call& call, Reply reply) {
  const CommandDecl* declared = catalogue_.find(call.command);
  if (declared == nullptr) {
    reply(Failure{"command " + call.command + " not found"});
    return;
  }
  if (!declared->allows(call.window)) {
    reply(Failure{call.command + " is not allowed from the " + call.window + " window"});
    return;
  }
  const CommandTable::Entry* entry = find(call.command);
  if (entry == nullptr) {
    reply(Failure{call.command + " is not available in this build"});
    return;
  }

  const Args args(call);
  if (entry->sync) {
    reply(guarded([&] { return entry->sync(args); }));
    return;
  }

  // From here the answer may come from another thread: hop back to the main thread. What the
  // reply holds (a page's pending answer and its script context) belongs to the main thread, so
  // the reply is taken out and let go there too, never by whichever thread drops the last copy
  // of `on_main` (the one that answered may keep its copy a while longer). Only the main thread
  // touches `held`.
  auto held = std::make_shared<Reply>(std::move(reply));
  auto answer = [held](Outcome outcome) {
    const Reply once = std::exchange(*held, nullptr);
    if (once) once(std::move(outcome));
  };
  Reply on_main = [post = post_main_, answer](Outcome outcome) {
    post([answer, outcome = std::move(outcome)]() mutable { answer(std::move(outcome)); });
  };

  if (entry->deferred) {
    try {
      entry->deferred(args, on_main);
    } catch (const std::exception& e) {
      answer(Failure{e.what()});
    }
    return;
  }

  std::function<Outcome()> work;
  try {
    work = entry->async(args);
  } catch (const std::exception& e) {
    answer(Failure{e.what()});
    return;
  }
  boost::asio::post(
      pool_, [work = std::move(work), on_main = std::move(on_main)] { on_main(guarded(work)); });
}

}  // namespace trovek::shell
