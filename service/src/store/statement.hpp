#pragma once
// A prepared statement of either database, as the handlers use it: 1-based binds, rows
// stepped through, 0-based column reads.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace trovek::service {

enum class StepResult { Row, Done };

class Statement {
 public:
  virtual ~Statement() = default;

  virtual Statement& bind_null(int index) = 0;
  virtual Statement& bind(int index, std::int64_t value) = 0;
  virtual Statement& bind(int index, std::string_view text) = 0;
  virtual int parameter_count() const = 0;

  // The first step runs the statement; each step after it moves to the next row.
  virtual StepResult step() = 0;
  // Rewinds for another run and clears the bindings.
  virtual void reset() = 0;

  virtual bool is_null(int index) const = 0;
  // Integers; a truth value reads as 1 or 0.
  virtual std::int64_t column_int64(int index) const = 0;
  virtual std::string column_text(int index) const = 0;
};

// A cached statement in use; resets it when done, so that no half-read statement keeps an
// old snapshot open on the connection.
class Query {
 public:
  explicit Query(Statement& statement) : statement_(&statement) {}
  ~Query() {
    if (statement_ != nullptr) statement_->reset();
  }
  Query(Query&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  Query& operator=(Query&&) = delete;

  Statement* operator->() const { return statement_; }
  Statement& operator*() const { return *statement_; }

 private:
  Statement* statement_;
};

}  // namespace trovek::service
