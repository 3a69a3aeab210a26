/*
 * Gives pages SQLite access. load checks a "sqlite:" name and opens that file in the folder once,
 * keyed by the name. execute, select and batch look up the connection, compile the query, bind
 * positional JSON values, step it and turn results into JSON. A single-statement query is compiled
 * once and cached per connection with least-recently-used eviction, while a multi-statement one is
 * compiled piece by piece and only execute runs it. SQLite errors are thrown as CommandError with
 * SQLite's message.
 */
#include "shell/plugins/sql_bridge.hpp"

#include <memory>
#include <string_view>

#include "shell/command.hpp"
#include "sqlite/database.hpp"

namespace trovek::shell {
namespace {

using Json = nlohmann::json;
using StatementPtr = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

constexpr std::string_view kPrefix = "sqlite:";
// Rejection text for values sent with a multi-statement query, or for select given such a query.
constexpr std::string_view kSingle = "values bind to a query of one statement; send the others apart";
// Statements kept compiled per database: the store sends a few dozen query texts again and again.
constexpr std::size_t kKeptStatements = 200;

[[noreturn]] void fail(sqlite3* db) { throw CommandError(sqlite3_errmsg(db)); }

// The file name inside the folder: a plain name, so a page can never reach another folder.
std::string file_name(const std::string& db) {
  if (!db.starts_with(kPrefix)) throw CommandError("database names start with \"sqlite:\": " + db);
  const std::string name = db.substr(kPrefix.size());
  // E.g. "sqlite:app.db" gives "app.db", while "sqlite:../app.db" is refused for its slash and
  // "sqlite:" for being empty.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    throw CommandError("invalid database name: " + db);
  }
  return name;
}

void bind(sqlite3* db, sqlite3_stmt* stmt, const Json& values) {
  if (!values.is_array()) throw CommandError("values must be an array");
  const int expected = sqlite3_bind_parameter_count(stmt);
  // A count mismatch is refused before anything binds; e.g. "?, ?" with [1] reports 2 values
  // taken, 1 given.
  if (static_cast<int>(values.size()) != expected) {
    throw CommandError("the statement takes " + std::to_string(expected) + " values, " +
                       std::to_string(values.size()) + " given");
  }
  int i = 0;
  for (const Json& v : values) {
    ++i;
    int rc = SQLITE_OK;
    switch (v.type()) {
      case Json::value_t::null:
        rc = sqlite3_bind_null(stmt, i);
        break;
      case Json::value_t::boolean:
        rc = sqlite3_bind_int64(stmt, i, v.get<bool>() ? 1 : 0);
        break;
      case Json::value_t::number_integer:
        rc = sqlite3_bind_int64(stmt, i, v.get<std::int64_t>());
        break;
      case Json::value_t::number_unsigned:
        // Values above INT64_MAX cannot be an SQLite integer, so they bind as the nearest double;
        // e.g. 18446744073709551615 becomes about 1.8e19.
        if (v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
          rc = sqlite3_bind_int64(stmt, i, v.get<std::int64_t>());
        } else {
          rc = sqlite3_bind_double(stmt, i, v.get<double>());
        }
        break;
      case Json::value_t::number_float:
        rc = sqlite3_bind_double(stmt, i, v.get<double>());
        break;
      case Json::value_t::string: {
        const auto& s = v.get_ref<const std::string&>();
        rc = sqlite3_bind_text64(stmt, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
      default: {
        const std::string text = v.dump();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, as `text` ends with this case.
        rc = sqlite3_bind_text64(stmt, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
    }
    if (rc != SQLITE_OK) fail(db);
  }
}

// SQLite NULL falls to the default and becomes null; a BLOB holding bytes 0x01 0xff becomes [1,
// 255].
Json column(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt, i);
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, i);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
      Json out = Json::array();
      for (std::size_t k = 0; k < size; ++k) out.push_back(bytes[k]);
      return out;
    }
    default:
      return nullptr;
  }
}

// Prepares the next statement of `sql`, advancing it past that statement. Null at the end.
StatementPtr next_statement(sqlite3* db, std::string_view& sql) {
  while (true) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, &tail) !=
        SQLITE_OK) {
      fail(db);
    }
    // tail points just past the compiled statement, so dropping up to it leaves the rest of the
    // text for the next call.
    sql.remove_prefix(static_cast<std::size_t>(tail - sql.data()));
    if (stmt != nullptr) return {stmt, sqlite3_finalize};
    // An empty text ends here on the first turn, so the loop cannot spin.
    if (sql.empty()) return {nullptr, sqlite3_finalize};
    // Only whitespace or a comment was consumed; go on.
  }
}

// Whether statements follow in `rest` (a statement that fails to compile counts as one).
bool more_statements(sqlite3* db, std::string_view rest) {
  try {
    return next_statement(db, rest) != nullptr;
  } catch (const CommandError&) {
    // A failing tail still means the query is not kept: select refuses it, and execute runs its
    // first statement before reporting the tail's error.
    return true;
  }
}

// Leaves a statement reset and unbound when its run ends, however it ends, ready for the next.
class Resetting {
 public:
  explicit Resetting(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Resetting() {
    // Runs on every exit, throwing ones too, so a kept statement never begins its next use
    // mid-step or with the last values bound.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Resetting(const Resetting&) = delete;
  Resetting& operator=(const Resetting&) = delete;

 private:
  sqlite3_stmt* stmt_;
};

void run_through(sqlite3* db, sqlite3_stmt* stmt) {
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  // Rows are discarded; any code but SQLITE_DONE is reported with the connection's message.
  if (rc != SQLITE_DONE) fail(db);
}

Json totals(sqlite3* db) {
  // sqlite3_changes64 counts rows of the most recent INSERT, UPDATE or DELETE, and the insert id
  // is the connection's latest, which an earlier call may have set.
  return {{"rowsAffected", sqlite3_changes64(db)}, {"lastInsertId", sqlite3_last_insert_rowid(db)}};
}

const Json* member(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

SqlBridge::SqlBridge(std::filesystem::path folder) : folder_(std::move(folder)) {}
// Defined here, where sqlite::Database is a complete type, as unique_ptr's deleter needs it.
SqlBridge::~SqlBridge() = default;

SqlBridge::Open& SqlBridge::open(const std::string& db) {
  auto it = open_.find(db);
  // Every command but load needs a name passed to an earlier load.
  if (it == open_.end()) throw CommandError("database " + db + " is not loaded");
  return it->second;
}

std::string SqlBridge::load(const std::string& db) {
  const std::string name = file_name(db);
  // Loading a name already open keeps its connection and kept statements and answers the same
  // name.
  if (!open_.contains(db)) {
    std::filesystem::create_directories(folder_);
    try {
      auto database = std::make_unique<sqlite::Database>((folder_ / name).string());
      sqlite::register_unhex_if_missing(database->handle());
      open_[db].database = std::move(database);
    } catch (const sqlite::Error& e) {
      throw CommandError("couldn't open " + db + ": " + e.what());
    }
  }
  return db;
}

// Kept statements need no care when the schema changes: SQLite compiles a statement again by
// itself when the schema it was compiled for has changed, so rows are named after running.
std::shared_ptr<sqlite3_stmt> SqlBridge::kept_statement(Open& open, const std::string& query) {
  if (auto it = open.kept.find(query); it != open.kept.end()) {
    // splice moves the hit to the front of uses without invalidating the iterator stored in Kept.
    open.uses.splice(open.uses.begin(), open.uses, it->second.use);
    return it->second.statement;
  }
  sqlite3* handle = open.database->handle();
  std::string_view rest = query;
  StatementPtr first = next_statement(handle, rest);
  if (!first) throw CommandError("the query has no statement");
  // A query of several statements answers null, and `first` is finalized on return; only
  // single-statement texts are kept.
  if (more_statements(handle, rest)) return nullptr;
  if (open.kept.size() >= kKeptStatements) {
    // At 200 kept, the least recently used one at the back of uses is dropped; a caller still
    // holding its shared_ptr keeps that statement alive until done.
    open.kept.erase(open.uses.back());
    open.uses.pop_back();
  }
  open.uses.push_front(query);
  std::shared_ptr<sqlite3_stmt> statement(first.release(), sqlite3_finalize);
  open.kept.emplace(query, Kept{open.uses.begin(), statement});
  return statement;
}

Json SqlBridge::execute(const std::string& db, const std::string& query, const Json& values) {
  Open& database = open(db);
  sqlite3* handle = database.database->handle();
  if (const auto kept = kept_statement(database, query)) {
    const Resetting resetting(kept.get());
    bind(handle, kept.get(), values);
    run_through(handle, kept.get());
    return totals(handle);
  }
  // Several statements (migrations, mostly): compiled as they come and not kept.
  std::string_view rest = query;
  StatementPtr stmt = next_statement(handle, rest);
  bind(handle, stmt.get(), values);
  // Non-empty values are refused before anything runs, either by bind's count check or here.
  if (!values.empty()) throw CommandError(std::string(kSingle));
  // Statements run to completion in order; one that fails throws, leaving those before it applied.
  while (stmt) {
    run_through(handle, stmt.get());
    stmt = next_statement(handle, rest);
  }
  return totals(handle);
}

Json SqlBridge::select(const std::string& db, const std::string& query, const Json& values) {
  Open& database = open(db);
  sqlite3* handle = database.database->handle();
  const auto stmt = kept_statement(database, query);
  if (!stmt) throw CommandError(std::string(kSingle));
  const Resetting resetting(stmt.get());
  bind(handle, stmt.get(), values);
  Json rows = Json::array();
  std::vector<std::string> names;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    // Named after the first step, which compiles the statement again if the schema changed.
    if (names.empty()) {
      // A query returning no rows answers an empty array without naming any column.
      const int columns = sqlite3_column_count(stmt.get());
      for (int i = 0; i < columns; ++i) names.emplace_back(sqlite3_column_name(stmt.get(), i));
    }
    Json row = Json::object();
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Two columns of one name share a key, the later value replacing the earlier.
      row[names[i]] = column(stmt.get(), static_cast<int>(i));
    }
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) fail(handle);
  return rows;
}

Json SqlBridge::batch(const std::string& db, const Json& statements) {
  // Every item is checked before any runs, so a malformed one at any index rejects the whole batch
  // untouched; e.g. {"query": "x", "values": {}} fails as statement i.
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const Json& item = statements[i];
    const Json* query = item.is_object() ? member(item, "query") : nullptr;
    const Json* values = item.is_object() ? member(item, "values") : nullptr;
    const Json* rows = item.is_object() ? member(item, "select") : nullptr;
    if (query == nullptr || !query->is_string() || values == nullptr || !values->is_array() ||
        (rows != nullptr && !rows->is_boolean())) {
      throw CommandError("statement " + std::to_string(i) +
                         " of the batch: expected an object with a string `query`, an array "
                         "`values` and an optional boolean `select`");
    }
  }
  // Confirms the database is loaded before the first statement runs.
  open(db);
  Json answers = Json::array();
  for (const Json& item : statements) {
    const auto& query = item["query"].get_ref<const std::string&>();
    const bool rows = item.value("select", false);
    answers.push_back(rows ? select(db, query, item["values"]) : execute(db, query, item["values"]));
  }
  return answers;
}

}  // namespace trovek::shell
