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

[[noreturn]] void fail(sqlite3* db) { throw CommandError(sqlite3_errmsg(db)); }

// The file name inside the folder: a plain name, so a page can never reach another folder.
std::string file_name(const std::string& db) {
  if (!db.starts_with(kPrefix)) throw CommandError("database names start with \"sqlite:\": " + db);
  const std::string name = db.substr(kPrefix.size());
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    throw CommandError("invalid database name: " + db);
  }
  return name;
}

void bind(sqlite3* db, sqlite3_stmt* stmt, const Json& values) {
  if (!values.is_array()) throw CommandError("values must be an array");
  const int expected = sqlite3_bind_parameter_count(stmt);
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
        rc = sqlite3_bind_text64(stmt, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
    }
    if (rc != SQLITE_OK) fail(db);
  }
}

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
    sql.remove_prefix(static_cast<std::size_t>(tail - sql.data()));
    if (stmt != nullptr) return {stmt, sqlite3_finalize};
    if (sql.empty()) return {nullptr, sqlite3_finalize};
    // Only whitespace or a comment was consumed; go on.
  }
}

// Refuses a query with more statements after the first, before anything runs.
void require_single(sqlite3* db, std::string_view rest) {
  bool more = false;
  try {
    more = next_statement(db, rest) != nullptr;
  } catch (const CommandError&) {
    more = true;
  }
  if (more) throw CommandError("values bind to a query of one statement; send the others apart");
}

}  // namespace

SqlBridge::SqlBridge(std::filesystem::path folder) : folder_(std::move(folder)) {}
SqlBridge::~SqlBridge() = default;

sqlite::Database& SqlBridge::open(const std::string& db) {
  auto it = open_.find(db);
  if (it == open_.end()) throw CommandError("database " + db + " is not loaded");
  return *it->second;
}

std::string SqlBridge::load(const std::string& db) {
  const std::string name = file_name(db);
  if (!open_.contains(db)) {
    std::filesystem::create_directories(folder_);
    try {
      auto database = std::make_unique<sqlite::Database>((folder_ / name).string());
      sqlite::register_unhex_if_missing(database->handle());
      open_.emplace(db, std::move(database));
    } catch (const sqlite::Error& e) {
      throw CommandError("couldn't open " + db + ": " + e.what());
    }
  }
  return db;
}

Json SqlBridge::execute(const std::string& db, const std::string& query, const Json& values) {
  sqlite3* handle = open(db).handle();
  std::string_view rest = query;
  StatementPtr stmt = next_statement(handle, rest);
  if (!stmt) throw CommandError("the query has no statement");
  bind(handle, stmt.get(), values);
  if (!values.empty()) require_single(handle, rest);
  std::int64_t affected = 0;
  while (stmt) {
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) fail(handle);
    affected = sqlite3_changes64(handle);
    stmt = next_statement(handle, rest);
  }
  return {{"rowsAffected", affected}, {"lastInsertId", sqlite3_last_insert_rowid(handle)}};
}

Json SqlBridge::select(const std::string& db, const std::string& query, const Json& values) {
  sqlite3* handle = open(db).handle();
  std::string_view rest = query;
  StatementPtr stmt = next_statement(handle, rest);
  if (!stmt) throw CommandError("the query has no statement");
  require_single(handle, rest);
  bind(handle, stmt.get(), values);
  const int columns = sqlite3_column_count(stmt.get());
  Json rows = Json::array();
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    Json row = Json::object();
    for (int i = 0; i < columns; ++i)
      row[sqlite3_column_name(stmt.get(), i)] = column(stmt.get(), i);
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) fail(handle);
  return rows;
}

}  // namespace trovek::shell
