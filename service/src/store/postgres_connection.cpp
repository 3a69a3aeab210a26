/*
 * Runs the store's SQL against a PostgreSQL server through libpq. Statements are written with ?N
 * placeholders. prepare rewrites them to $N and wraps them in a PostgresStatement, which prepares
 * them on the server lazily, once per combination of bound parameter types, and executes on its
 * first step. Every libpq result passes through checked, which turns a failed result into
 * StoreBusy, StoreUnavailable or PostgresError. Each execution records its affected-row count on
 * the connection for changes(), and exec resets that count to zero.
 */
#include "store/postgres_connection.hpp"

#include <charconv>
#include <map>
#include <optional>
#include <vector>

namespace trovek::service {

namespace {

// Oid of PostgreSQL's 64-bit integer type, declared for parameters bound with an int64 so the
// server need not infer their type.
constexpr Oid int8_type = 20;
constexpr Oid inferred_type = 0;  // the server infers it from where the parameter stands

// Lets Result own a PGresult so PQclear runs whenever a result is replaced or goes out of scope.
struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

class PostgresStatement : public Statement {
 public:
  // count_ becomes the highest $N number in the text, not the number of placeholders: "$1 … $3"
  // gives 3. A '$' not followed by digits leaves index at 0 and changes nothing. Every slot starts
  // unbound (null) with an inferred type.
  PostgresStatement(PostgresConnection& connection, std::string text)
      : connection_(connection), text_(std::move(text)) {
    for (std::size_t at = text_.find('$'); at != std::string::npos; at = text_.find('$', at + 1)) {
      int index = 0;
      std::from_chars(text_.data() + at + 1, text_.data() + text_.size(), index);
      count_ = std::max(count_, index);
    }
    values_.resize(static_cast<std::size_t>(count_));
    types_.assign(static_cast<std::size_t>(count_), inferred_type);
  }

  Statement& bind_null(int index) override {
    slot(index) = std::nullopt;
    types_[static_cast<std::size_t>(index - 1)] = inferred_type;
    return *this;
  }
  // The value is sent as decimal text but typed int8, so 7 goes as "7" with type 20, and that
  // position's type signature differs from a text or null binding.
  Statement& bind(int index, std::int64_t value) override {
    slot(index) = std::to_string(value);
    types_[static_cast<std::size_t>(index - 1)] = int8_type;
    return *this;
  }
  Statement& bind(int index, std::string_view text) override {
    slot(index) = std::string(text);
    types_[static_cast<std::size_t>(index - 1)] = inferred_type;
    return *this;
  }
  int parameter_count() const override { return count_; }

  // The first step after construction or reset executes the statement and sits on row 0, and later
  // steps advance one row. Done comes once the row index reaches the row count, so a statement
  // with no result rows answers Done at once.
  StepResult step() override {
    if (!result_) {
      run();
      row_ = 0;
    } else {
      ++row_;
    }
    return row_ < PQntuples(result_.get()) ? StepResult::Row : StepResult::Done;
  }

  // Drops the result and every binding, so the next step executes afresh; the server statements
  // cached in prepared_ stay.
  void reset() override {
    result_.reset();
    for (auto& value : values_) value.reset();
    types_.assign(types_.size(), inferred_type);
  }

  bool is_null(int index) const override { return PQgetisnull(result_.get(), row_, index) != 0; }
  std::int64_t column_int64(int index) const override {
    const char* text = PQgetvalue(result_.get(), row_, index);
    // Text-format booleans arrive as "t" or "f" and read as 1 or 0. Anything else is parsed as a
    // decimal, so "42" gives 42, and text that does not parse leaves 0.
    if (text[0] == 't' || text[0] == 'f') return text[0] == 't' ? 1 : 0;
    std::int64_t value = 0;
    std::from_chars(text, text + PQgetlength(result_.get(), row_, index), value);
    return value;
  }
  std::string column_text(int index) const override {
    return std::string(PQgetvalue(result_.get(), row_, index),
                       static_cast<std::size_t>(PQgetlength(result_.get(), row_, index)));
  }

 private:
  // Placeholders are numbered from 1, so ?1 maps to values_[0]; an index outside 1..count_ throws
  // with the statement text.
  std::optional<std::string>& slot(int index) {
    if (index < 1 || index > count_) {
      throw std::out_of_range("no parameter ?" + std::to_string(index) + " in: " + text_);
    }
    return values_[static_cast<std::size_t>(index - 1)];
  }

  // Prepared once per combination of parameter types (a parameter bound to an integer once
  // and to null another time makes two).
  const std::string& prepared_name() {
    // One character per parameter Oid, so the types of all parameters together key the cache.
    std::string signature(types_.begin(), types_.end());
    auto it = prepared_.find(signature);
    if (it != prepared_.end()) return it->second;
    std::string name = connection_.next_statement_name();
    // The temporary Result frees the prepare's result at once. checked throws if preparing failed,
    // and then no name is cached.
    Result(connection_.checked(
        PQprepare(connection_.handle(), name.c_str(), text_.c_str(), count_, types_.data())));
    return prepared_.emplace(std::move(signature), std::move(name)).first->second;
  }

  void run() {
    const std::string& name = prepared_name();
    std::vector<const char*> values;
    values.reserve(values_.size());
    // An unbound or null slot goes as a null pointer, which libpq sends as SQL NULL; all values go
    // in text format.
    for (const auto& value : values_) values.push_back(value ? value->c_str() : nullptr);
    result_.reset(connection_.checked(PQexecPrepared(connection_.handle(), name.c_str(), count_,
                                                     values.data(), nullptr, nullptr, 0)));
    // PQcmdTuples gives an empty string for commands without a row count, recorded as 0 changes.
    const char* rows = PQcmdTuples(result_.get());
    connection_.set_changes(rows[0] == '\0' ? 0 : std::stoll(rows));
  }

  PostgresConnection& connection_;
  std::string text_;
  int count_ = 0;
  std::vector<std::optional<std::string>> values_;
  std::vector<Oid> types_;
  std::map<std::string, std::string> prepared_;
  Result result_;
  int row_ = 0;
};

}  // namespace

// A single quote toggles quoted, so a doubled '' inside a literal toggles twice and stays inside.
// Only the '?' is replaced and the digits are copied: "a = ?1 AND b = '?2'" becomes "a = $1 AND b
// = '?2'", and a '?' without a digit after it stays.
std::string postgres_parameters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\'') quoted = !quoted;
    bool parameter =
        !quoted && c == '?' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
    out.push_back(parameter ? '$' : c);
  }
  return out;
}

PostgresConnection::PostgresConnection(const std::string& url)
    : Connection(Dialect::postgresql), conn_(PQconnectdb(url.c_str())) {
  // PQconnectdb answers null only when it cannot allocate; otherwise a failed connection still
  // needs PQfinish, done before throwing.
  if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
    std::string message = conn_ != nullptr ? PQerrorMessage(conn_) : "out of memory";
    PQfinish(conn_);
    throw StoreUnavailable("cannot reach the PostgreSQL database: " + message);
  }
  // The server's notices (an IF NOT EXISTS that found something) are not worth a log line.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  // Sets the client encoding so text comes back as UTF-8 whatever the server's default.
  exec("SET client_encoding = 'UTF8'");
}

PostgresConnection::~PostgresConnection() { PQfinish(conn_); }

bool PostgresConnection::broken() const { return PQstatus(conn_) != CONNECTION_OK; }

PGresult* PostgresConnection::checked(PGresult* result) {
  // A null result counts as a fatal error, and its message is then taken from the connection.
  ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  const char* field = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  std::string state = field != nullptr ? field : "";
  std::string message = result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(conn_);
  PQclear(result);
  while (!message.empty() && message.back() == '\n') message.pop_back();
  // 40001 serialization failure, 40P01 deadlock: another writer won, a retry may not.
  if (state == "40001" || state == "40P01") throw StoreBusy(message);
  // Class 08 (connection), 57P0x (the server shutting down or starting): the database is gone.
  if (broken() || state.rfind("08", 0) == 0 || state.rfind("57P0", 0) == 0) {
    throw StoreUnavailable(message);
  }
  throw PostgresError(state, message);
}

void PostgresConnection::exec(std::string_view script) {
  std::string text(script);
  Result(checked(PQexec(conn_, text.c_str())));
  // exec's commands do not report a row count, so changes() reads 0 after it.
  changes_ = 0;
}

void PostgresConnection::begin(Access access) {
  // A read is one snapshot, like SQLite's. Writes run at READ COMMITTED under their account's
  // lock, so each statement sees what the account's earlier writers committed.
  exec(access == Access::read ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
}

// Does nothing on a lost connection and ignores the result, so it can run from cleanup paths
// without throwing.
void PostgresConnection::rollback() noexcept {
  if (broken()) return;
  PQclear(PQexec(conn_, "ROLLBACK"));
}

// Takes a transaction-scoped advisory lock keyed by a 64-bit hash of the account, so writers of
// one account queue behind each other until commit or rollback. Accounts whose hashes collide also
// wait on each other. Outside a transaction the lock ends with the statement.
void PostgresConnection::lock_account(const std::string& account) {
  auto q = sql("SELECT pg_advisory_xact_lock(hashtextextended(?1, 0))");
  q->bind(1, account);
  q->step();
}

// The ?N placeholders are rewritten before the statement counts its parameters.
std::unique_ptr<Statement> PostgresConnection::prepare(const char* text) {
  return std::make_unique<PostgresStatement>(*this, postgres_parameters(text));
}

}  // namespace trovek::service
