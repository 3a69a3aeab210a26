/*
 * Registers the plugin:sql commands as deferred handlers. Each reads its arguments at once, then
 * queues work on a strand of the shell's thread pool. That work calls the shared SqlBridge and
 * answers through the reply from a pool thread.
 */
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "shell/plugins/plugins.hpp"
#include "shell/plugins/sql_bridge.hpp"
#include "shell/shell.hpp"

namespace trovek::shell {

void register_sql_plugin(Shell& shell, const std::filesystem::path& folder) {
  // One serial queue for every SQL call keeps them in the order the page sent them and keeps
  // each connection on one thread at a time, without blocking the main thread.
  struct State {
    State(const std::filesystem::path& f, boost::asio::thread_pool& pool)
        : bridge(f), queue(boost::asio::make_strand(pool.get_executor())) {}
    SqlBridge bridge;
    boost::asio::strand<boost::asio::thread_pool::executor_type> queue;
  };
  // Shared with each queued task, so the bridge and strand live as long as any handler or pending
  // work holds them.
  auto state = std::make_shared<State>(folder, shell.pool());

  auto on_queue = [state](Reply reply, std::function<Json(SqlBridge&)> work) {
    boost::asio::post(state->queue, [state, reply = std::move(reply), work = std::move(work)] {
      try {
        reply(work(state->bridge));
      } catch (const std::exception& e) {
        // Any exception from the bridge, CommandError included, is answered as a Failure with its
        // text instead of escaping the pool thread.
        reply(Failure{e.what()});
      }
    });
  };

  auto& plugins = shell.router().plugins();
  plugins.add_deferred("plugin:sql|load", [on_queue](const Args& args, Reply reply) {
    on_queue(std::move(reply), [db = args.string("db")](SqlBridge& b) { return Json(b.load(db)); });
  });
  plugins.add_deferred("plugin:sql|execute", [on_queue](const Args& args, Reply reply) {
    // Arguments are read before posting, so a missing or mistyped one throws here and nothing is
    // queued; the captures are copies, so the work needs nothing from the call afterwards.
    on_queue(std::move(reply),
             [db = args.string("db"), query = args.string("query"), values = args.array("values")](
                 SqlBridge& b) { return b.execute(db, query, values); });
  });
  plugins.add_deferred("plugin:sql|select", [on_queue](const Args& args, Reply reply) {
    on_queue(std::move(reply),
             [db = args.string("db"), query = args.string("query"),
              values = args.array("values")](SqlBridge& b) { return b.select(db, query, values); });
  });
  plugins.add_deferred("plugin:sql|batch", [on_queue](const Args& args, Reply reply) {
    on_queue(std::move(reply),
             [db = args.string("db"), statements = args.array("statements")](SqlBridge& b) {
               return b.batch(db, statements);
             });
  });
}

}  // namespace trovek::shell
