// Live fan-out and upload throughput of a running trovek-service, on loopback.
//
//   trovek_service_live_bench PORT TOKEN SPACE_ID [SOCKETS] [UPLOAD_MIB]
//
// Fan-out: SOCKETS live sockets of one account (each read by its own thread, which stamps
// every event as it arrives); one note's text is changed over and over. Latency: one change
// at a time, from sending the PATCH until each socket has its event (p50, p99 over every
// socket and change). Rate: changes sent back to back by four writers, events delivered per
// second across all sockets. Upload: a file of UPLOAD_MIB MiB streamed from disk to a signed upload
// address. Prints the figures as one JSON object.

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

tcp::endpoint service_at(std::uint16_t port) { return {net::ip::make_address("127.0.0.1"), port}; }

// One keep-alive HTTP connection to the service's API.
class Api {
 public:
  // Connects in the constructor, so a refused port throws before any request. Each Api owns its
  // own io_context, so writer threads that each build one share nothing.
  Api(std::uint16_t port, std::string token) : stream_(io_), token_(std::move(token)) {
    stream_.connect(service_at(port));
  }
  // Sends one JSON request with the bearer token, then blocks for the reply on the same
  // connection, so calls on one Api run strictly one after another. Any status of 300 or more
  // throws with the target, status and body; otherwise the body must parse as JSON or json::parse
  // throws.
  json call(http::verb method, const std::string& target, const json& body) {
    http::request<http::string_body> request(method, target, 11);
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::authorization, "Bearer " + token_);
    request.set(http::field::content_type, "application/json");
    request.body() = body.dump();
    // Sets Content-Length from the dumped body, so the request's end is marked on the kept-alive
    // connection.
    request.prepare_payload();
    http::write(stream_, request);
    http::response<http::string_body> response;
    // buffer_ is a member, so bytes read past one response stay for the next call.
    http::read(stream_, buffer_, response);
    if (response.result_int() >= 300) {
      throw std::runtime_error(target + " answered " + std::to_string(response.result_int()) +
                               ": " + response.body());
    }
    return json::parse(response.body());
  }

 private:
  net::io_context io_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::string token_;
};

// Arrival stamps of change n's event at every socket.
class Arrivals {
 public:
  // One stamp slot is kept for each change and socket, and one arrival counter for each change,
  // all sized up front and never grown. Listener threads can therefore write their own cells
  // without a lock. A change number at or past `changes` would index out of range.
  Arrivals(std::size_t sockets, std::size_t changes)
      : sockets_(sockets),
        stamps_(changes, std::vector<Clock::time_point>(sockets)),
        counts_(changes) {}

  // Each listener writes only its own column, so the stamp needs no lock. The atomic increment
  // lets exactly one caller, the one whose arrival completes the change, bump complete_: with 100
  // sockets, the 100th arrival of change 7 takes counts_[7] to 100.
  void arrived(std::size_t socket, std::size_t change) {
    stamps_[change][socket] = Clock::now();
    if (++counts_[change] == sockets_) {
      std::lock_guard lock(mutex_);
      ++complete_;
      done_.notify_all();
    }
  }
  // Waits until `changes` changes have reached every socket.
  void wait_for(std::size_t changes) {
    // complete_ counts finished changes whatever their numbers, so wait_for(n) means n changes are
    // done, not that change n-1 is. The timed loop gets that equivalence only by sending one
    // change at a time.
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return complete_ >= changes; });
  }
  // The stamps are complete only after wait_for has seen the change finish; until then, sockets
  // not yet reached hold default time_points.
  const std::vector<Clock::time_point>& of(std::size_t change) const { return stamps_[change]; }

 private:
  std::size_t sockets_;
  std::vector<std::vector<Clock::time_point>> stamps_;
  // Atomics cannot be copied or moved, so this vector is built at its final size and never
  // resized.
  std::vector<std::atomic<std::size_t>> counts_;
  std::mutex mutex_;
  std::condition_variable done_;
  // Changed under mutex_, so the wait predicate cannot miss an increment and lose its wake-up.
  std::size_t complete_ = 0;
};

// A live socket read by its own thread: every `note` event whose title is "change N" is
// stamped as change N.
class Listener {
 public:
  // Connect, handshake and greeting all run on the constructing thread, so a failure throws from
  // fan_out before the reading thread exists.
  Listener(std::uint16_t port, const std::string& token, std::size_t index, Arrivals& arrivals)
      : ws_(io_), index_(index), arrivals_(arrivals) {
    beast::get_lowest_layer(ws_).connect(service_at(port));
    // The token goes in the Sec-WebSocket-Protocol header, after "trovek.bearer".
    ws_.set_option(websocket::stream_base::decorator([token](websocket::request_type& request) {
      request.set(http::field::sec_websocket_protocol, "trovek.bearer, " + token);
    }));
    // Each socket gets its own origin in the query: bench-0, bench-1, and so on.
    ws_.handshake("127.0.0.1", "/live?origin=bench-" + std::to_string(index));
    beast::flat_buffer greeting;
    // The first message is read before the thread starts, so listen never treats it as an event.
    ws_.read(greeting);  // `latest`
    // Started last, once ws_ is ready; listen runs until a read fails.
    thread_ = std::thread([this] { listen(); });
  }
  // Shutting the socket down makes the blocking read in listen fail, so the loop returns and join
  // can finish. Joining first would wait on a read that never ends.
  ~Listener() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    thread_.join();
  }

 private:
  // Only note events whose fields.title starts with "change " count: "change 42" stamps change 42
  // for this socket.
  void listen() {
    beast::flat_buffer buffer;
    beast::error_code ec;
    while (!ec) {
      ws_.read(buffer, ec);
      if (ec) return;
      // The false argument turns off parse exceptions, so a frame that is not JSON becomes a
      // discarded value and is skipped by the object check.
      json event = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
      // Cleared each time; otherwise the next read would append to this frame.
      buffer.clear();
      if (!event.is_object() || event.value("type", "") != "note") continue;
      std::string title = event.value("fields", json::object()).value("title", "");
      if (title.rfind("change ", 0) == 0) arrivals_.arrived(index_, std::stoul(title.substr(7)));
    }
  }

  net::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
  std::size_t index_;
  Arrivals& arrivals_;
  std::thread thread_;
};

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the values by copy, so sorting leaves the caller's vector alone, then picks the nearest
// rank. With 20000 values and p = 0.99, 0.99 × 19999 + 0.5 = 19799.51, which truncates to index
// 19799.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  std::size_t at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

json fan_out(std::uint16_t port, const std::string& token, const std::string& space_id,
             std::size_t sockets) {
  // 200 timed changes, then 1000 burst changes from 4 writers; Arrivals is sized for all 1200,
  // numbered 0 to 1199.
  const std::size_t timed = 200, burst = 1000, burst_writers = 4;
  Arrivals arrivals(sockets, timed + burst);
  // Every listener has connected and read its greeting before the note exists, so no socket can
  // miss an early change.
  std::vector<std::unique_ptr<Listener>> listeners;
  for (std::size_t i = 0; i < sockets; ++i) {
    listeners.push_back(std::make_unique<Listener>(port, token, i, arrivals));
  }
  Api api(port, token);
  // Creates one note in the space; its id is the target of every PATCH.
  std::string note = api.call(http::verb::post, "/notes", {{"space_id", space_id}})["id"];
  std::string target = "/notes/" + note;
  // The title carries the change number that listeners parse back.
  auto change = [&target](Api& writer, std::size_t n) {
    writer.call(http::verb::patch, target,
                {{"title", "change " + std::to_string(n)}, {"origin", "writer"}});
  };

  std::vector<double> latencies;
  // Sends one change, waits until every socket has it, then records each socket's delay from the
  // send. latencies ends with timed × sockets values, for example 200 × 100 = 20000.
  for (std::size_t n = 0; n < timed; ++n) {
    auto sent = Clock::now();
    change(api, n);
    arrivals.wait_for(n + 1);
    for (auto arrived : arrivals.of(n)) latencies.push_back(milliseconds(arrived - sent));
  }

  // The burst comes from several writers at once, as from several devices.
  auto started = Clock::now();
  // Writer w sends n = 200 + w, 204 + w, and so on, so the four writers cover 200 to 1199 once
  // each: writer 0 sends 200, 204, … 1196, and writer 3 sends 203, … 1199.
  std::vector<std::thread> writers;
  for (std::size_t w = 0; w < burst_writers; ++w) {
    writers.emplace_back([&, w] {
      Api writer(port, token);
      for (std::size_t n = timed + w; n < timed + burst; n += burst_writers) change(writer, n);
    });
  }
  for (auto& writer : writers) writer.join();
  // Joining shows only that the PATCHes were answered; waiting on arrivals also covers delivery.
  // The target of 1200 includes the 200 timed changes.
  arrivals.wait_for(timed + burst);
  // The rate's span runs from the burst start to the latest stamp of any burst change at any
  // socket.
  Clock::time_point last = started;
  for (std::size_t n = timed; n < timed + burst; ++n) {
    for (auto arrived : arrivals.of(n)) last = std::max(last, arrived);
  }
  // For example, 1000 × 100 events delivered over 2 s gives 50000 events per second.
  double seconds = milliseconds(last - started) / 1000;
  return {{"sockets", sockets},
          {"latency_changes", timed},
          {"p50_ms", percentile(latencies, 0.50)},
          {"p99_ms", percentile(latencies, 0.99)},
          {"burst_changes", burst},
          {"burst_writers", burst_writers},
          {"events_per_second", static_cast<double>(burst * sockets) / seconds}};
}

json upload(std::uint16_t port, const std::string& token, const std::string& space_id,
            std::uint64_t mib) {
  // For example, 256 MiB is 268435456 bytes.
  std::uint64_t size = mib * 1024 * 1024;
  auto path = std::filesystem::temp_directory_path() / "trovek-upload-bench.bin";
  {
    std::ofstream out(path, std::ios::binary);
    std::string chunk(1024 * 1024, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 % 251);
    // Every chunk is the same, so the file is mib copies of one MiB.
    for (std::uint64_t i = 0; i < mib; ++i)
      out.write(chunk.data(), static_cast<long>(chunk.size()));
  }
  Api api(port, token);
  // Asks for an upload target for one file of that name and size; the first element of the answer
  // carries url and doc_id.
  json target = api.call(http::verb::post, "/spaces/" + space_id + "/documents/uploads",
                         {{"files", {{{"name", "bench.bin"}, {"size", size}}}}})[0];
  std::string url = target["url"];
  // Keeps only the path from "/storage/" on, so the PUT goes to this same loopback port whatever
  // host the url names. If "/storage/" is absent, find gives npos and substr throws.
  std::string local = url.substr(url.find("/storage/"));

  net::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(service_at(port));
  // file_body streams the file from disk as it writes, instead of holding it in memory.
  http::request<http::file_body> request(http::verb::put, local, 11);
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/octet-stream");
  beast::error_code ec;
  request.body().open(path.c_str(), beast::file_mode::scan, ec);
  if (ec) throw std::runtime_error("cannot read " + path.string());
  request.prepare_payload();
  // The timed span covers the write and reading the response, not connecting or opening the file.
  auto started = Clock::now();
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  double seconds = milliseconds(Clock::now() - started) / 1000;
  // Removed before the status check, so a rejected upload still deletes the file.
  std::filesystem::remove(path);
  if (response.result_int() != 200)
    throw std::runtime_error("the upload answered " + response.body());
  // Marks the upload complete with the doc_id from the first answer; this call is outside the
  // timed span.
  api.call(http::verb::post, "/spaces/" + space_id + "/documents/uploads/complete",
           {{"files", {{{"doc_id", target["doc_id"]}, {"name", "bench.bin"}, {"size", size}}}}});
  return {{"bytes", size},
          {"seconds", seconds},
          {"mb_per_second", static_cast<double>(size) / 1e6 / seconds}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: trovek_service_live_bench PORT TOKEN SPACE_ID [SOCKETS] [UPLOAD_MIB]\n";
    // Exit code 2 means a usage error, and 1 means a thrown error.
    return 2;
  }
  try {
    auto port = static_cast<std::uint16_t>(std::stoi(argv[1]));
    std::string token = argv[2], space_id = argv[3];
    // Defaults are 100 sockets and 256 MiB.
    std::size_t sockets = argc > 4 ? std::stoul(argv[4]) : 100;
    std::uint64_t mib = argc > 5 ? std::stoull(argv[5]) : 256;
    // The elements of a braced list are evaluated left to right, so fan_out finishes, listeners
    // and all, before upload starts.
    json results = {{"fan_out", fan_out(port, token, space_id, sockets)},
                    {"upload", upload(port, token, space_id, mib)}};
    std::cout << results.dump(2) << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "trovek_service_live_bench: " << e.what() << "\n";
    return 1;
  }
}
