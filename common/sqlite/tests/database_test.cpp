/*
 * Tests the SQLite wrapper against real connections, mostly in memory, and uses files in a
 * temporary folder where persistence or locking matters. The cases cover round-tripping every bind
 * type, parameter and column metadata, and reset clearing bindings. They also check that a failed
 * step leaves its statement reusable, that Error carries codes and messages, and that transactions
 * commit or roll back. The last cases check the immediate write lock, FTS5 availability and
 * moved-from handles.
 */
#include "sqlite/database.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using trovek::sqlite::ColumnType;
using trovek::sqlite::Database;
using trovek::sqlite::Error;
using trovek::sqlite::StepResult;
using trovek::sqlite::Transaction;

// Makes a uniquely named folder, and removes it with everything inside when it goes, so file-based
// tests leave nothing behind.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "trovek-sqlite-XXXXXX").string();
    // mkdtemp replaces the trailing X's in place and creates the folder, which is why the pattern
    // is a mutable string.
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::filesystem::path path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// count(*) always yields exactly one row; the test fails if it does not.
std::int64_t count_rows(Database& db, const char* table) {
  auto stmt = db.prepare(std::string("SELECT count(*) FROM ") + table);
  EXPECT_EQ(stmt.step(), StepResult::Row);
  return stmt.column_int64(0);
}

TEST(Database, CreatesTheFileAndKeepsDataAcrossConnections) {
  TempDir dir;
  auto path = (dir.path() / "store.db").string();
  {
    Database db(path);
    db.exec("CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('kept');");
  }
  ASSERT_TRUE(std::filesystem::exists(path));
  Database again(path);
  auto stmt = again.prepare("SELECT v FROM t");
  ASSERT_EQ(stmt.step(), StepResult::Row);
  EXPECT_EQ(stmt.column_text(0), "kept");
  EXPECT_EQ(stmt.step(), StepResult::Done);
}

// SQLite does not create missing folders, so opening fails with SQLITE_CANTOPEN; the constructor
// appends the path to the message.
TEST(Database, OpeningInAMissingFolderThrowsWithThePath) {
  TempDir dir;
  auto path = (dir.path() / "absent" / "store.db").string();
  try {
    Database db(path);
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), SQLITE_CANTOPEN);
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
  }
}

// Each value goes in through one bind overload and must come back with the same type and bytes.
struct RoundTrip {
  const char* name;
  // Binds one value to parameter 1 of the insert.
  void (*bind)(trovek::sqlite::Statement&);
  ColumnType type;
  // Only the optional that matches `type` is set; unset ones skip their check.
  std::optional<std::int64_t> integer;
  std::optional<double> real;
  std::optional<std::string> text;
  std::optional<std::vector<std::uint8_t>> blob;
};

TEST(Statement, BindsAndReadsEveryType) {
  // "empty text" binds a default string_view with null data, and "empty blob" an empty span; both
  // must read back as their own type, not Null. "int64 max" checks that nothing narrows.
  const std::vector<RoundTrip> cases = {
      {"null", [](auto& s) { s.bind_null(1); }, ColumnType::Null, {}, {}, {}, {}},
      {"int64 max",
       [](auto& s) { s.bind(1, INT64_MAX); },
       ColumnType::Integer,
       INT64_MAX,
       {},
       {},
       {}},
      {"negative",
       [](auto& s) { s.bind(1, std::int64_t{-42}); },
       ColumnType::Integer,
       -42,
       {},
       {},
       {}},
      {"double", [](auto& s) { s.bind(1, 2.5); }, ColumnType::Float, {}, 2.5, {}, {}},
      {"text",
       [](auto& s) { s.bind(1, std::string_view("héllo")); },
       ColumnType::Text,
       {},
       {},
       "héllo",
       {}},
      {"text with NUL",
       [](auto& s) { s.bind(1, std::string_view("a\0b", 3)); },
       ColumnType::Text,
       {},
       {},
       std::string("a\0b", 3),
       {}},
      {"empty text",
       [](auto& s) { s.bind(1, std::string_view()); },
       ColumnType::Text,
       {},
       {},
       "",
       {}},
      {"blob",
       [](auto& s) {
         // The vector ends right after the bind, which works because SQLite copies blobs.
         std::vector<std::uint8_t> b{0, 1, 0xff};
         s.bind_blob(1, b);
       },
       ColumnType::Blob,
       {},
       {},
       {},
       std::vector<std::uint8_t>{0, 1, 0xff}},
      {"empty blob",
       [](auto& s) { s.bind_blob(1, {}); },
       ColumnType::Blob,
       {},
       {},
       {},
       std::vector<std::uint8_t>{}},
  };
  Database db(":memory:");
  // The column has no declared type, so each value keeps its own storage class.
  db.exec("CREATE TABLE t(v)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One table is reused, and it is emptied for each case so the select sees only this case's
    // row.
    db.exec("DELETE FROM t");
    auto insert = db.prepare("INSERT INTO t VALUES (?)");
    c.bind(insert);
    EXPECT_EQ(insert.step(), StepResult::Done);
    auto select = db.prepare("SELECT v FROM t");
    ASSERT_EQ(select.step(), StepResult::Row);
    EXPECT_EQ(select.column_type(0), c.type);
    EXPECT_EQ(select.is_null(0), c.type == ColumnType::Null);
    if (c.integer) {
      EXPECT_EQ(select.column_int64(0), *c.integer);
    }
    if (c.real) {
      EXPECT_DOUBLE_EQ(select.column_double(0), *c.real);
    }
    if (c.text) {
      EXPECT_EQ(select.column_text(0), *c.text);
    }
    if (c.blob) {
      EXPECT_EQ(select.column_blob(0), *c.blob);
    }
  }
}

TEST(Statement, ReportsColumnsAndNamedParameters) {
  Database db(":memory:");
  auto stmt = db.prepare("SELECT :a AS first, 7 AS second");
  // ":a" is parameter 1, and a name that is not present gives 0.
  EXPECT_EQ(stmt.parameter_count(), 1);
  EXPECT_EQ(stmt.parameter_index(":a"), 1);
  EXPECT_EQ(stmt.parameter_index(":missing"), 0);
  stmt.bind(1, std::string_view("x"));
  ASSERT_EQ(stmt.step(), StepResult::Row);
  ASSERT_EQ(stmt.column_count(), 2);
  EXPECT_EQ(stmt.column_name(0), "first");
  EXPECT_EQ(stmt.column_name(1), "second");
  EXPECT_EQ(stmt.column_text(0), "x");
  EXPECT_EQ(stmt.column_int64(1), 7);
}

TEST(Statement, ResetRerunsWithFreshBindings) {
  Database db(":memory:");
  db.exec("CREATE TABLE t(v INTEGER)");
  auto insert = db.prepare("INSERT INTO t VALUES (?)");
  insert.bind(1, std::int64_t{1});
  insert.step();
  EXPECT_EQ(db.changes(), 1);
  EXPECT_EQ(db.last_insert_rowid(), 1);
  // After reset the binding is NULL, so the second step inserts NULL as rowid 2.
  insert.reset();
  insert.step();  // the binding was cleared: NULL goes in
  EXPECT_EQ(db.last_insert_rowid(), 2);
  auto nulls = db.prepare("SELECT count(*) FROM t WHERE v IS NULL");
  nulls.step();
  EXPECT_EQ(nulls.column_int64(0), 1);
}

TEST(Statement, FailedStepThrowsAndLeavesTheStatementUsable) {
  Database db(":memory:");
  db.exec("CREATE TABLE t(v INTEGER UNIQUE)");
  auto insert = db.prepare("INSERT INTO t VALUES (?)");
  // The first 5 goes in, so binding 5 again breaks UNIQUE. step throws with the masked primary
  // code and resets itself, so the statement can then be rebound with 6.
  insert.bind(1, std::int64_t{5}).step();
  insert.reset();
  insert.bind(1, std::int64_t{5});
  try {
    insert.step();
    FAIL() << "expected a constraint error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
    EXPECT_NE(std::string(e.what()).find("UNIQUE"), std::string::npos);
  }
  insert.reset();
  insert.bind(1, std::int64_t{6});
  EXPECT_EQ(insert.step(), StepResult::Done);
  // The rows are 5 and 6; the failed insert added nothing.
  EXPECT_EQ(count_rows(db, "t"), 2);
}

TEST(Database, ErrorsCarrySqliteMessages) {
  Database db(":memory:");
  struct Case {
    const char* sql;
    const char* fragment;
  };
  // Each bad statement must fail both through prepare and through exec.
  for (const Case& c :
       {Case{"SELEC 1", "syntax error"}, Case{"SELECT * FROM nowhere", "no such table"}}) {
    SCOPED_TRACE(c.sql);
    try {
      db.prepare(c.sql);
      FAIL() << "prepare should throw";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
    EXPECT_THROW(db.exec(c.sql), Error);
  }
  // Whitespace compiles to no statement, which the wrapper rejects.
  EXPECT_THROW(db.prepare("   "), Error);
}

TEST(Transaction, CommitsOrRollsBack) {
  Database db(":memory:");
  db.exec("CREATE TABLE t(v)");
  {
    Transaction tx(db);
    db.exec("INSERT INTO t VALUES (1)");
    tx.commit();
  }
  EXPECT_EQ(count_rows(db, "t"), 1);
  // The exception ends tx before commit, so its destructor rolls back the insert of 2 and the
  // count stays 1.
  try {
    Transaction tx(db);
    db.exec("INSERT INTO t VALUES (2)");
    throw std::runtime_error("abandoned");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(count_rows(db, "t"), 1);
  // A new transaction can start: the abandoned one is gone.
  Transaction again(db, Transaction::Mode::Deferred);
  again.commit();
}

TEST(Transaction, ImmediateTakesTheWriteLockUpFront) {
  TempDir dir;
  auto path = (dir.path() / "lock.db").string();
  Database first(path);
  first.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(v)");
  // A busy timeout of 0 makes BEGIN IMMEDIATE fail at once instead of waiting out the default 5000
  // ms.
  Database second(path, 0);
  // The immediate transaction on the first connection holds the write lock until the test ends.
  Transaction holding(first);
  EXPECT_THROW(Transaction blocked(second), Error);
}

TEST(Database, Fts5IsAvailable) {
  Database db(":memory:");
  db.exec(
      "CREATE VIRTUAL TABLE notes USING fts5(title, body);"
      "INSERT INTO notes VALUES ('Groceries', 'apples and pears');"
      "INSERT INTO notes VALUES ('Plans', 'visit the harbour');");
  // "pear*" is a prefix query and matches "pears" in the first row only.
  auto stmt = db.prepare("SELECT title FROM notes WHERE notes MATCH ?");
  stmt.bind(1, std::string_view("pear*"));
  ASSERT_EQ(stmt.step(), StepResult::Row);
  EXPECT_EQ(stmt.column_text(0), "Groceries");
  EXPECT_EQ(stmt.step(), StepResult::Done);
}

TEST(Database, MovedFromObjectsReleaseNothingTwice) {
  Database a(":memory:");
  a.exec("CREATE TABLE t(v)");
  Database b(std::move(a));
  // Moved-from handles are null, so their destructors close or finalize nothing.
  EXPECT_EQ(a.handle(), nullptr);
  auto stmt = b.prepare("SELECT count(*) FROM t");
  auto moved = std::move(stmt);
  EXPECT_EQ(stmt.handle(), nullptr);
  EXPECT_EQ(moved.step(), StepResult::Row);
}

}  // namespace
