// The SQL bridge's values, as a page sends them (the JSON text of a call's `values`): each binds
// to a statement and must come back as the documented binding makes it (null → NULL, boolean →
// 1/0, object/array → its JSON text, number and string → themselves); hex text goes through
// unhex(), as the page writes BLOBs.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <unistd.h>

#include "shell/command.hpp"
#include "shell/plugins/sql_bridge.hpp"

namespace {

using trovek::shell::CommandError;
using trovek::shell::Json;
using trovek::shell::SqlBridge;

constexpr const char* db = "sqlite:fuzz.db";
constexpr std::size_t most_values = 64;

[[noreturn]] void fail(const std::string& what, const Json& value, const Json& got) {
  std::fprintf(stderr, "%s: sent %s, got %s\n", what.c_str(), value.dump().c_str(),
               got.dump().c_str());
  std::abort();
}

// What a bound value reads back as.
Json expected_back(const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean:
      return v.get<bool>() ? 1 : 0;
    case Json::value_t::number_unsigned:
      if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return v.get<double>();
      return v.get<std::int64_t>();
    case Json::value_t::object:
    case Json::value_t::array:
      return v.dump();
    default:
      return v;
  }
}

struct Folder {
  std::filesystem::path path;
  SqlBridge bridge;
  explicit Folder(std::filesystem::path p) : path(std::move(p)), bridge(path) {
    bridge.load(db);
    bridge.execute(db, "CREATE TABLE IF NOT EXISTS kept (v)", Json::array());
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::filesystem::path fresh_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "trovek-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Folder folder(fresh_folder());
  SqlBridge& bridge = folder.bridge;
  const Json values =
      Json::parse(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size,
                  nullptr, false);
  if (values.is_discarded()) return 0;
  if (!values.is_array() || values.size() > most_values) {
    try {
      bridge.select(db, "SELECT ? AS v", values);
      if (!values.is_array()) fail("values that are not an array were taken", values, nullptr);
    } catch (const CommandError&) {
    }
    return 0;
  }

  std::string columns;
  std::string placeholders;
  for (std::size_t i = 0; i < values.size(); ++i) {
    columns += (i == 0 ? "SELECT ? AS c" : ", ? AS c") + std::to_string(i);
    placeholders += i == 0 ? "?" : ", ?";
  }
  if (!values.empty()) {
    const Json rows = bridge.select(db, columns, values);
    if (rows.size() != 1) fail("one row expected", values, rows);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const Json& got = rows[0]["c" + std::to_string(i)];
      if (got != expected_back(values[i])) fail("value " + std::to_string(i), values[i], got);
    }
    // The same values through execute, stored and read back.
    bridge.execute(db, "DELETE FROM kept", Json::array());
    for (const Json& value : values) {
      bridge.execute(db, "INSERT INTO kept (v) VALUES (?)", Json::array({value}));
    }
    const Json kept = bridge.select(db, "SELECT v FROM kept ORDER BY rowid", Json::array());
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (kept[i]["v"] != expected_back(values[i])) fail("kept value", values[i], kept[i]["v"]);
    }
  }
  // One value too many is refused before anything runs.
  Json too_many = values;
  too_many.push_back(nullptr);
  try {
    bridge.execute(db, "DELETE FROM kept WHERE v IN (" + placeholders + ")", too_many);
    fail("a value too many was taken", too_many, nullptr);
  } catch (const CommandError&) {
  }
  for (const Json& value : values) {
    if (!value.is_string()) continue;
    const Json blob = bridge.select(db, "SELECT unhex(?) AS b", Json::array({value}))[0]["b"];
    if (!blob.is_null() && blob.size() * 2 > value.get_ref<const std::string&>().size())
      fail("unhex made more bytes than the text holds", value, blob);
  }
  return 0;
}
