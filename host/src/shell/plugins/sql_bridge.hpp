#pragma once
// SQLite for the page: databases named "sqlite:<file>" inside one folder, statements with
// positional JSON values, rows as objects keyed by column name. Values bind as: null → NULL,
// boolean → 1/0, object/array → its JSON text, number and string → themselves. BLOB columns come
// back as arrays of byte values (the page writes them by binding hex text to unhex(?)).

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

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

 private:
  sqlite::Database& open(const std::string& db);

  std::filesystem::path folder_;
  std::map<std::string, std::unique_ptr<sqlite::Database>> open_;
};

}  // namespace trovek::shell
