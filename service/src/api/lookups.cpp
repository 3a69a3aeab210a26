/*
 * Turns the optional results of the `find_*` lookups into records or 404 errors. It also checks
 * that a folder belongs to a given Space, and removes the stored files of deleted documents. Each
 * `require_*` passes its lookup to `required` with the label used in the 404 message.
 */
#include "api/lookups.hpp"

#include "http/message.hpp"

namespace trovek::service {

namespace {

// Moves the record out when present. An empty optional throws 404 with the label, e.g. "Note not
// found".
json required(std::optional<json> record, const char* what) {
  if (!record) throw ApiError(404, std::string(what) + " not found");
  return std::move(*record);
}

}  // namespace

json require_space(Connection& c, const std::string& account, const std::string& id) {
  return required(find_space(c, account, id), "Space");
}

json require_note(Connection& c, const std::string& account, const std::string& id) {
  return required(find_note(c, account, id), "Note");
}

json require_folder(Connection& c, const std::string& account, const std::string& id) {
  return required(find_folder(c, account, id), "Folder");
}

json require_document(Connection& c, const std::string& account, const std::string& id) {
  return required(find_document(c, account, id), "Document");
}

void require_folder_in_space(Connection& c, const std::string& account,
                             const std::optional<std::string>& folder_id,
                             const std::string& space_id) {
  // An absent folder id stands for the top level and passes without any query.
  if (!folder_id) return;
  auto folder = find_folder(c, account, *folder_id);
  // A folder that exists but lies in another Space answers the same 404 as a missing one.
  if (!folder || (*folder)["space_id"] != space_id) {
    throw ApiError(404, "Folder not found in this Space");
  }
}

void forget_document_files(const Storage& storage, const std::string& account,
                           const std::vector<std::string>& document_ids) {
  // Each id is removed from both storage areas: the document's bytes and its thumbnail.
  for (const auto& id : document_ids) {
    storage.remove(StorageArea::documents, account, id);
    storage.remove(StorageArea::thumbnails, account, id);
  }
}

}  // namespace trovek::service
