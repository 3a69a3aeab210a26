#pragma once
// Loading the caller's records for a handler: a record of another account, or none, answers
// 404 exactly like a record that never existed.

#include <optional>
#include <string>
#include <vector>

#include "storage/storage.hpp"
#include "store/records.hpp"

namespace trovek::service {

json require_space(Connection& c, const std::string& account, const std::string& id);
json require_note(Connection& c, const std::string& account, const std::string& id);
json require_folder(Connection& c, const std::string& account, const std::string& id);
json require_document(Connection& c, const std::string& account, const std::string& id);

// A folder that a record of `space_id` may be placed in: one of the caller's folders in that
// Space (404 otherwise). Nothing stands for the top level.
void require_folder_in_space(Connection& c, const std::string& account,
                             const std::optional<std::string>& folder_id,
                             const std::string& space_id);

// Removes the stored bytes and thumbnails of documents whose records were deleted (after the
// deletion committed: a failed deletion keeps its files).
void forget_document_files(const Storage& storage, const std::string& account,
                           const std::vector<std::string>& document_ids);

}  // namespace trovek::service
