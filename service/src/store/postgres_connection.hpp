#pragma once
// The PostgreSQL backend (libpq): one server database that several service instances share.

#include <libpq-fe.h>

#include <cstdint>
#include <string>

#include "store/store.hpp"

namespace trovek::service {

// A failure the database reported, with its SQLSTATE code.
class PostgresError : public std::runtime_error {
 public:
  PostgresError(std::string state, const std::string& message)
      : std::runtime_error(message), state_(std::move(state)) {}
  const std::string& state() const { return state_; }

 private:
  std::string state_;
};

class PostgresConnection : public Connection {
 public:
  // Connects to the database the URL names; StoreUnavailable when it cannot.
  explicit PostgresConnection(const std::string& url);
  ~PostgresConnection() override;

  std::int64_t changes() const override { return changes_; }
  void exec(std::string_view script) override;
  void begin(Access access) override;
  void commit() override { exec("COMMIT"); }
  void rollback() noexcept override;
  void lock_account(const std::string& account) override;
  bool broken() const override;

  PGconn* handle() const { return conn_; }
  // Throws the error of a failed result (and frees it), or answers it.
  PGresult* checked(PGresult* result);
  void set_changes(std::int64_t rows) { changes_ = rows; }
  // A name for the next server-side prepared statement.
  std::string next_statement_name() { return "s" + std::to_string(++statements_); }

 protected:
  std::unique_ptr<Statement> prepare(const char* text) override;

 private:
  PGconn* conn_ = nullptr;
  std::int64_t changes_ = 0;
  std::uint64_t statements_ = 0;
};

// The statement text with PostgreSQL's $1, $2… for ?1, ?2… outside quoted text.
std::string postgres_parameters(std::string_view text);

}  // namespace trovek::service
