#pragma once
// The database a service under test keeps its records in: by default its own SQLite file in
// its data folder; with TROVEK_TEST_POSTGRES set (the handle folder of the test cluster that
// support/postgres-cluster started) a new database in that cluster, dropped afterwards.

#include <string>

namespace trovek::service::testing {

class TestDatabase {
 public:
  TestDatabase();
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // The --database URL; empty for the data folder's SQLite file.
  const std::string& url() const { return url_; }
  // Ends every connection to this PostgreSQL database, as a restart of its server would.
  void end_connections() const;

 private:
  std::string name_;
  std::string url_;
};

// Whether this run is on PostgreSQL.
bool testing_postgresql();

}  // namespace trovek::service::testing
