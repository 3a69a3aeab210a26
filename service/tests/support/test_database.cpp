#include "support/test_database.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "store/postgres_connection.hpp"
#include "util/crypto.hpp"

namespace trovek::service::testing {

namespace {

const char* cluster_handle() { return std::getenv("TROVEK_TEST_POSTGRES"); }

// The handle links to the cluster's folder under /tmp, whose short path keeps the socket's
// within the length a Unix socket address allows, wherever the build folder is.
std::string cluster_url(const std::string& database) {
  return "postgresql:///" + database +
         "?host=" + std::filesystem::canonical(cluster_handle()).string() + "&user=trovek";
}

// A run on PostgreSQL where its server is not installed skips, and says why.
class ClusterCheck : public ::testing::Environment {
 public:
  void SetUp() override {
    if (testing_postgresql() &&
        std::filesystem::exists(std::filesystem::path(cluster_handle()) / "missing")) {
      GTEST_SKIP() << "PostgreSQL's server binaries are missing: install postgresql-15";
    }
  }
};

[[maybe_unused]] const auto* cluster_check = ::testing::AddGlobalTestEnvironment(new ClusterCheck);

}  // namespace

bool testing_postgresql() {
  const char* handle = cluster_handle();
  return handle != nullptr && handle[0] != '\0';
}

TestDatabase::TestDatabase() {
  if (!testing_postgresql()) return;
  name_ = "test_" + random_hex(8);
  PostgresConnection admin(cluster_url("postgres"));
  admin.exec("CREATE DATABASE " + name_);
  url_ = cluster_url(name_);
}

void TestDatabase::end_connections() const {
  PostgresConnection admin(cluster_url("postgres"));
  admin.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + name_ +
             "'");
}

TestDatabase::~TestDatabase() {
  if (name_.empty()) return;
  try {
    PostgresConnection admin(cluster_url("postgres"));
    admin.exec("DROP DATABASE " + name_ + " WITH (FORCE)");
  } catch (const std::exception& e) {
    ADD_FAILURE() << "dropping the test database " << name_ << ": " << e.what();
  }
}

}  // namespace trovek::service::testing
