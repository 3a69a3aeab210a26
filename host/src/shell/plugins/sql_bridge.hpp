#pragma once
// SQLite for the page: databases named "sqlite:<file>" inside one folder, statements with
// positional JSON values, rows as objects keyed by column name. Values bind as: null → NULL,
// boolean → 1/0, object/array → its JSON text, number and string → themselves. BLOB columns come
// back as arrays of byte values (the page writes them by binding hex text to unhex(?)).

#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

struct sqlite3_stmt;

namespace trovek::sqlite {
class Database;
}

namespace trovek::shell {

class SqlBridge {
 public:
  explicit SqlBridge(std::filesystem::path folder);
  ~SqlBridge();

  // Opens (creating when absent) the named database; answers the handle later calls pass as `db`.
  std::string load(const std::string& db);
  // Runs every statement of `query` (values bind to a query of one statement only); answers
  // {"rowsAffected", "lastInsertId"}.
  nlohmann::json execute(const std::string& db, const std::string& query,
                         const nlohmann::json& values);
  // Runs one statement and answers its rows.
  nlohmann::json select(const std::string& db, const std::string& query,
                        const nlohmann::json& values);
  // Runs each of `statements` ({"query", "values", optional "select"}) in order as execute, or
  // with "select": true as select, does; answers their answers. The first that fails stops the
  // batch with its error, the ones before it having run.
  nlohmann::json batch(const std::string& db, const nlohmann::json& statements);

 private:
  // Statements of one query, kept compiled for the next time the same query text comes.
  struct Kept {
    std::list<std::string>::iterator use;
    std::shared_ptr<sqlite3_stmt> statement;
  };
  struct Open {
    std::unique_ptr<sqlite::Database> database;
    std::unordered_map<std::string, Kept> kept;
    std::list<std::string> uses;  // most recently used first
  };

  Open& open(const std::string& db);
  // The query's one statement, compiled once and kept; null when the query has several.
  std::shared_ptr<sqlite3_stmt> kept_statement(Open& open, const std::string& query);

  std::filesystem::path folder_;
  std::map<std::string, Open> open_;
};

}  // namespace trovek::shell
