#pragma once
// The pending reminders on disk, so they outlive the process: one JSON file in the data folder,
// replaced whole and atomically on every change.

#include <filesystem>

#include "alerts/pending.hpp"

namespace trovek::alerts {

// The set kept in `file`; empty when there is none. A file that cannot be read as one (cut short
// by a crash, edited by hand) is set aside beside it, renamed with ".unreadable-<now>", and
// logged, so the reminders it held can still be recovered by hand and the host starts anyway.
PendingSet load_pending(const std::filesystem::path& file, std::int64_t now);

// Replaces `file` whole (files::replace_file, private to the user): a crash leaves either the old
// set or the new one. Throws std::system_error with the reason on failure.
void save_pending(const std::filesystem::path& file, const PendingSet& set);

}  // namespace trovek::alerts
