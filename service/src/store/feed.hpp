#pragma once
// The per-account change log behind /sync/changes. Every write records the records it touched
// in the same transaction; the log's sequence number is the feed cursor.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "store/store.hpp"

namespace trovek::service {

// Marks a record as changed at `at_ms`: it moves to the end of the account's feed.
void record_change(Connection& c, const std::string& account, const char* kind,
                   const std::string& id, const std::string& origin, std::int64_t at_ms);
// Marks a record as deleted, with the tombstone the feed reports for it.
void record_deletion(Connection& c, const std::string& account, const char* kind,
                     const std::string& id, const nlohmann::json& tombstone,
                     const std::string& origin, std::int64_t at_ms);

// The page (JSON text) of at most `limit` changes after `since`: `cursor`, `more` and every
// list, present even when empty. Nothing when `since` lies below the retention horizon or
// beyond the newest change: the client must start again from 0.
std::optional<std::string> feed_page(Connection& c, const std::string& account, std::int64_t since,
                                     std::size_t limit);

// Forgets tombstones older than `cutoff_ms` and raises each account's horizon past them.
// Returns how many were removed.
std::int64_t purge_tombstones(Connection& c, std::int64_t cutoff_ms);

// The newest change time stored (0 when none), so that stamps handed out after a restart
// stay above every stored one.
std::int64_t newest_change_ms(Connection& c);

}  // namespace trovek::service
