#pragma once
// Starts the real trovek-service binary on a free loopback port with a fresh data folder and
// database (see TestDatabase), and stops it (and removes both) when the object goes away.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/http_client.hpp"
#include "support/test_database.hpp"

namespace trovek::service::testing {

// How the process runs, beyond its flags.
struct ProcessSetting {
  // Open descriptors the process may have (its soft and hard limit); 0 leaves them as they are.
  unsigned descriptor_limit = 0;
  // Whether it logs warnings (TROVEK_LOG=warn) into a file that log() reads; else its stderr
  // is the test's.
  bool log_to_file = false;
};

class ServiceProcess {
 public:
  explicit ServiceProcess(std::vector<std::string> extra_args = {}, ProcessSetting setting = {});
  // Another instance beside `peer`, on its data folder (its secrets and stored files) and its
  // database, as instances behind one load balancer are.
  ServiceProcess(const ServiceProcess& peer, std::vector<std::string> extra_args);
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  std::uint16_t port() const { return port_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  // What it was given as --database, or its SQLite file.
  std::string database() const {
    return database_->url().empty() ? (data_dir_ / "service.db").string() : database_->url();
  }
  pid_t pid() const { return pid_; }
  const TestDatabase& test_database() const { return *database_; }
  std::string anon_key() const;
  // What it logged so far (with ProcessSetting::log_to_file).
  std::string log() const;
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  HttpResponse request(const std::string& method, const std::string& target,
                       const std::string& body = "", const Headers& headers = {}) const {
    return http_request(port_, method, target, body, headers);
  }

 private:
  void start(std::vector<std::string> extra_args, ProcessSetting setting);

  std::shared_ptr<TestDatabase> database_;
  bool owns_root_ = true;
  std::filesystem::path root_;
  std::filesystem::path data_dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace trovek::service::testing
