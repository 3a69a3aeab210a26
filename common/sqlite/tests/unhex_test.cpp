#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sqlite/database.hpp"

namespace {

using trovek::sqlite::Database;
using trovek::sqlite::StepResult;

// hex() of unhex(expression), or nullopt when unhex gave NULL.
std::optional<std::string> decode(Database& db, const std::string& arguments) {
  auto stmt = db.prepare("SELECT unhex(" + arguments + ") IS NULL, hex(unhex(" + arguments + "))");
  EXPECT_EQ(stmt.step(), StepResult::Row);
  if (stmt.column_int64(0) != 0) return std::nullopt;
  return stmt.column_text(1);
}

TEST(Unhex, RegistersOnlyWhereTheLibraryLacksIt) {
  Database db(":memory:");
  bool library_has_it = sqlite3_libversion_number() >= 3041000;
  EXPECT_EQ(trovek::sqlite::register_unhex_if_missing(db.handle()), !library_has_it);
  // Once present, a second call leaves the function alone.
  EXPECT_FALSE(trovek::sqlite::register_unhex_if_missing(db.handle()));
}

TEST(Unhex, DecodesLikeSqlite341) {
  struct Case {
    const char* arguments;
    std::optional<std::string> hex;
  };
  const Case cases[] = {
      {"'0aFf10'", "0AFF10"},
      {"''", ""},
      {"NULL", std::nullopt},
      {"'abc'", std::nullopt},    // odd number of digits
      {"'zz'", std::nullopt},     // not hex
      {"'12 34'", std::nullopt},  // space not in the ignore set
      {"'12 34', ' '", "1234"},
      {"'12-34:56', '-:'", "123456"},
      {"'1 234', ' '", std::nullopt},  // a pair split by an ignored character
      {"'12é34', 'é'", "1234"},        // a multi-byte ignore character
      {"'12é34', 'è'", std::nullopt},  // shares a lead byte with é but is another character
      {"'1234', NULL", std::nullopt},
      {"'a1b2', 'ab'", "A1B2"},  // hex digits in Y still decode
      {"1234", "1234"},          // a number is read as its text
  };
  Database db(":memory:");
  trovek::sqlite::register_unhex_if_missing(db.handle());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(decode(db, c.arguments), c.hex);
  }
}

TEST(Unhex, ResultIsABlob) {
  Database db(":memory:");
  trovek::sqlite::register_unhex_if_missing(db.handle());
  auto stmt = db.prepare("SELECT typeof(unhex('')), unhex('00ff')");
  ASSERT_EQ(stmt.step(), StepResult::Row);
  EXPECT_EQ(stmt.column_text(0), "blob");
  EXPECT_EQ(stmt.column_blob(1), (std::vector<std::uint8_t>{0x00, 0xff}));
}

}  // namespace
