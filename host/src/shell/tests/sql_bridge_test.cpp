/*
 * Checks SqlBridge, which opens SQLite files inside one folder and runs queries with values bound
 * from JSON. load takes a sqlite: name and must come before execute, select or batch on that name.
 * execute returns rowsAffected and lastInsertId, select returns rows as objects keyed by column
 * name, and failures surface as CommandError. Each test gets its own folder, named from the
 * process id and the test name and cleared before and after.
 */
#include "shell/plugins/sql_bridge.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "shell/command.hpp"

namespace trovek::shell {
namespace {

using Json = nlohmann::json;

class SqlBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("trovek-sql-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::filesystem::path folder;
};

// load creates the file under the folder and returns the name it was given, which later calls use
// as the handle. A second load of the same name is accepted.
TEST_F(SqlBridgeTest, LoadCreatesTheFileInsideTheFolder) {
  SqlBridge bridge(folder);
  EXPECT_EQ(bridge.load("sqlite:local-test.db"), "sqlite:local-test.db");
  EXPECT_TRUE(std::filesystem::exists(folder / "local-test.db"));
  EXPECT_EQ(bridge.load("sqlite:local-test.db"), "sqlite:local-test.db") << "loading twice is fine";
}

TEST_F(SqlBridgeTest, RefusesNamesOutsideTheFolder) {
  SqlBridge bridge(folder);
  // Only sqlite: followed by a bare file name is accepted. An empty name, a parent reference, a
  // subfolder, an absolute path and another prefix all throw.
  for (const char* name : {"local.db", "sqlite:", "sqlite:../escape.db", "sqlite:a/b.db",
                           "sqlite:/etc/passwd", "sqlite:..", "file:x.db"}) {
    EXPECT_THROW(bridge.load(name), CommandError) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "escape.db"));
  // Using a name that was never loaded also throws, even for a plain select.
  EXPECT_THROW(bridge.select("sqlite:never-loaded.db", "SELECT 1", Json::array()), CommandError);
}

TEST_F(SqlBridgeTest, BindingAndReadingConventions) {
  SqlBridge bridge(folder);
  const std::string db = bridge.load("sqlite:t.db");
  bridge.execute(db, "CREATE TABLE t (v)", Json::array());
  struct Case {
    std::string name;
    std::string insert;  // statement with one placeholder
    Json bound;
    Json read_back;
  };
  // The cases show how values are bound. Booleans are stored as 1 and 0, and this integer, past
  // 2^53 where a double would round it, comes back exact. Objects and arrays are stored as their
  // compact JSON text, and a blob reads back as an array of byte values.
  const std::vector<Case> cases = {
      {"null", "INSERT INTO t VALUES (?)", nullptr, nullptr},
      {"true", "INSERT INTO t VALUES (?)", true, 1},
      {"false", "INSERT INTO t VALUES (?)", false, 0},
      {"integer", "INSERT INTO t VALUES (?)", 9007199254740993LL, 9007199254740993LL},
      {"negative", "INSERT INTO t VALUES (?)", -42, -42},
      {"real", "INSERT INTO t VALUES (?)", 2.5, 2.5},
      {"string", "INSERT INTO t VALUES (?)", "héllo ✓", "héllo ✓"},
      {"object", "INSERT INTO t VALUES (?)", Json{{"a", 1}}, "{\"a\":1}"},
      {"array", "INSERT INTO t VALUES (?)", Json::array({1, "x"}), "[1,\"x\"]"},
      {"blob via unhex", "INSERT INTO t VALUES (unhex(?))", "00ff7f80",
       Json::array({0, 255, 127, 128})},
      {"empty blob", "INSERT INTO t VALUES (unhex(?))", "", Json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is emptied before each case so select sees exactly the one row just inserted.
    bridge.execute(db, "DELETE FROM t", Json::array());
    const Json result = bridge.execute(db, c.insert, Json::array({c.bound}));
    EXPECT_EQ(result["rowsAffected"], 1);
    const Json rows = bridge.select(db, "SELECT v FROM t", Json::array());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["v"], c.read_back);
  }
}

TEST_F(SqlBridgeTest, RowsAffectedLastInsertIdAndRowsKeyedByColumn) {
  SqlBridge bridge(folder);
  const std::string db = bridge.load("sqlite:t.db");
  // With an empty values array, execute runs a whole script of several statements, including a
  // comment between them.
  bridge.execute(db,
                 "CREATE TABLE notes (id INTEGER PRIMARY KEY, title TEXT);"
                 "-- a comment between statements\n"
                 "INSERT INTO notes (title) VALUES ('a'), ('b'), ('c');",
                 Json::array());
  const Json inserted = bridge.execute(db, "INSERT INTO notes (title) VALUES (?)", {"d"});
  // Three rows went in first, so this fourth insert reports lastInsertId 4.
  EXPECT_EQ(inserted["lastInsertId"], 4);
  const Json updated =
      bridge.execute(db, "UPDATE notes SET title = upper(title) WHERE id <= ?", {3});
  EXPECT_EQ(updated["rowsAffected"], 3);
  const Json rows = bridge.select(
      db, "SELECT id, title AS name FROM notes ORDER BY id DESC LIMIT 2", Json::array());
  EXPECT_EQ(rows, Json::parse(R"([{"id":4,"name":"d"},{"id":3,"name":"C"}])"));
}

TEST_F(SqlBridgeTest, FullTextSearch) {
  SqlBridge bridge(folder);
  const std::string db = bridge.load("sqlite:t.db");
  bridge.execute(db,
                 "CREATE VIRTUAL TABLE note_text USING fts5(note_id UNINDEXED, title, body,"
                 " tokenize = 'unicode61 remove_diacritics 2')",
                 Json::array());
  for (const auto& [id, title, body] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"n1", "Apples", "crème brûlée recipe"},
           {"n2", "Pears", "a pear tart"},
           {"n3", "Figs", "apple and fig"}}) {
    bridge.execute(db, "INSERT INTO note_text VALUES (?, ?, ?)", {id, title, body});
  }
  // FTS5 with remove_diacritics folds crème to creme, so the plain query finds n1, and pear* finds
  // n2 by prefix. The ids are compared as a set, so rank order doesn't matter.
  const Json hits =
      bridge.select(db, "SELECT note_id FROM note_text WHERE note_text MATCH ? ORDER BY rank",
                    {"creme OR pear*"});
  std::set<std::string> ids;
  for (const Json& row : hits) ids.insert(row["note_id"].get<std::string>());
  EXPECT_EQ(ids, (std::set<std::string>{"n1", "n2"}));
}

TEST_F(SqlBridgeTest, ErrorsAreClearAndChangeNothing) {
  SqlBridge bridge(folder);
  const std::string db = bridge.load("sqlite:t.db");
  bridge.execute(db, "CREATE TABLE t (v NOT NULL)", Json::array());
  struct Case {
    std::string query;
    Json values;
    std::string fragment;
  };
  // A wrong number of values, a second statement after bound values, an unknown table, a
  // constraint failure and an empty query each throw CommandError with a telling fragment.
  const std::vector<Case> cases = {
      {"INSERT INTO t VALUES (?)", Json::array(), "takes 1 values, 0 given"},
      {"INSERT INTO t VALUES (?)", Json::array({1, 2}), "takes 1 values, 2 given"},
      {"INSERT INTO t VALUES (?); INSERT INTO t VALUES (5)", Json::array({1}), "one statement"},
      {"INSERT INTO nowhere VALUES (1)", Json::array(), "no such table"},
      {"INSERT INTO t VALUES (?)", Json::array({nullptr}), "NOT NULL"},
      {"", Json::array(), "no statement"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    try {
      bridge.execute(db, c.query, c.values);
      ADD_FAILURE() << "expected a rejection";
    } catch (const CommandError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
  // The table must still be empty, so none of the failed calls inserted a row.
  EXPECT_EQ(bridge.select(db, "SELECT count(*) AS n FROM t", Json::array())[0]["n"], 0);
  // select accepts a single statement only, even with no values.
  EXPECT_THROW(bridge.select(db, "SELECT 1; SELECT 2", Json::array()), CommandError);
}

// Statements are kept compiled between calls: each must come back reset, unbound and reading the
// schema as it is now, however its last run ended and however many others were kept since.
TEST_F(SqlBridgeTest, KeptStatementsStartCleanEachTime) {
  SqlBridge bridge(folder);
  const std::string db = bridge.load("sqlite:t.db");
  const Json none = Json::array();
  bridge.execute(db, "CREATE TABLE k (id PRIMARY KEY, v)", none);
  const std::string insert = "INSERT INTO k VALUES (?, ?)";
  const std::string read = "SELECT * FROM k ORDER BY id";
  bridge.execute(db, insert, {1, "a"});
  // A duplicate primary key fails; the same kept statement must then run again with new values.
  EXPECT_THROW(bridge.execute(db, insert, {1, "again"}), CommandError);
  EXPECT_EQ(bridge.execute(db, insert, {2, "b"})["rowsAffected"], 1) << "usable after failing";

  EXPECT_EQ(bridge.select(db, read, none).size(), 2u);
  // A statement left stepping would hold the table and refuse the drop.
  bridge.execute(db, "DROP TABLE k", none);
  bridge.execute(db, "CREATE TABLE k (id PRIMARY KEY, w, x)", none);
  // After the schema change, the kept two-placeholder insert must fail against the three columns
  // instead of running on its old form.
  EXPECT_THROW(bridge.execute(db, insert, {3, "c"}), CommandError) << "three columns now";
  bridge.execute(db, "INSERT INTO k VALUES (?, ?, ?)", {3, "c", "d"});
  EXPECT_EQ(bridge.select(db, read, none), Json::parse(R"([{"id":3,"w":"c","x":"d"}])"));

  // Three hundred distinct queries are kept after the read; the read below must come back compiled
  // again after being let go.
  for (int i = 0; i < 300; ++i) {
    bridge.select(db, "SELECT " + std::to_string(i) + " AS n", none);
  }
  EXPECT_EQ(bridge.select(db, read, none).size(), 1u) << "compiled again after being let go";
  // batch takes an array of entries with query, values and an optional select flag. It returns
  // their results in order: rows for an entry marked select, otherwise the rowsAffected and
  // lastInsertId object.
  const Json batch = bridge.batch(
      db, Json::parse(R"([{"query":"SELECT count(*) AS n FROM k","values":[],"select":true},
                          {"query":"DELETE FROM k","values":[]}])"));
  EXPECT_EQ(batch, Json::parse(R"([[{"n":1}],{"rowsAffected":1,"lastInsertId":1}])"));
}

}  // namespace
}  // namespace trovek::shell
