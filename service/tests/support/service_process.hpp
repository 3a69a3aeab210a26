#pragma once
// Starts the real trovek-service binary on a free loopback port with a fresh data folder, and
// stops it (and removes the folder) when the object goes away.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/http_client.hpp"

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
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  std::uint16_t port() const { return port_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::string anon_key() const;
  // What it logged so far (with ProcessSetting::log_to_file).
  std::string log() const;
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  HttpResponse request(const std::string& method, const std::string& target,
                       const std::string& body = "", const Headers& headers = {}) const {
    return http_request(port_, method, target, body, headers);
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path data_dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace trovek::service::testing
